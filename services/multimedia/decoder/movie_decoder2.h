#pragma once
// The decoder of sound and video files. A read thread of its own demultiplexes
// the file into a video and an audio packet queue; frames are decoded on the
// caller's thread when asked for, within the range set last. Every blocking
// call into the media library is bounded by an interrupt deadline, so a
// damaged or stalled input ends reading instead of hanging it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/input_stream.h"
#include "services/multimedia/decoder/packet_queue.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/file_part_input.h"
#include "services/multimedia/media/timestamp_joins.h"
#include "services/multimedia/media/work_deadline.h"

struct AVPacket;
struct AVInputFormat;
struct AVStream;

namespace mev::svc::multimedia {

class Joined_Places;

class CMovieDecoder2 : public CDecoder {
 public:
  // Read-ahead bounds: bytes over both queues, and packets per queue.
  static constexpr int64_t MAX_QUEUED_BYTES = 15 * 1024 * 1024;
  static constexpr int MIN_QUEUED_PACKETS = 5;
  // How long a frame read waits for its stream's next packet before it
  // answers DECODER_AGAIN (the read thread normally brings it sooner).
  static constexpr std::chrono::milliseconds PACKET_WAIT{100};
  // The read thread's wait for room in full queues: consumers and a stop
  // wake it; the bound only guards against a wake that never comes.
  static constexpr std::chrono::milliseconds ROOM_WAIT{1000};
  // The pause before asking an input that had nothing ready again.
  static constexpr std::chrono::milliseconds INPUT_AGAIN_PAUSE{1};
  // Most work (processor time of the calling thread) of a single call into
  // the demuxer (open and stream analysis, one packet read, one seek)
  // before it is interrupted: a damaged input gives up, a decoder that a
  // busy machine starves goes on.
  static constexpr int OPEN_TIMEOUT_MS = 10000;
  static constexpr int READ_TIMEOUT_MS = 5000;
  // Stream analysis at open: bytes read at most, and media time looked at.
  static constexpr int64_t PROBE_SIZE = 5000000;
  static constexpr int64_t ANALYSE_US = 5000000;
  // Largest picture a decoder may allocate (8K): damaged headers can claim
  // sizes that would eat the memory of the machine.
  static constexpr int64_t MAX_PIXELS = 8192LL * 4320;
  // Picture decoding threads at most (one per core up to this).
  static constexpr unsigned MAX_VIDEO_THREADS = 4;
  // A sound file's cover picture is given at the rate of still pictures.
  static constexpr AVRational COVER_RATE{10, 1};

  explicit CMovieDecoder2(CDecoderPool* owner = nullptr);
  ~CMovieDecoder2() override;

  bool is_image() const override { return false; }
  int open(const std::string& file, const char* format_name) override;
  int open_analysed(const std::string& file, Input_Ptr input) override;
  int release() override;
  int read_video_frame(AVFrame* out) override;
  int64_t set_range(int64_t* start_us, int64_t* end_us) override;
  void stop() override;
  bool video_eof() override;
  void close() override;
  int read_audio_frame(AVFrame* out) override;
  int start() override;
  double max_frame_duration() override;
  void get_audio_params(Audio_Params* params) override;
  bool audio_eof() override;
  bool has_audio() override { return audio_.index >= 0; }
  bool has_video() override { return video_.index >= 0; }
  // The file's length from its first timestamp to its last (its readable
  // length when the probe it was acquired with found less).
  int64_t duration() override { return length_us(); }
  AVRational frame_rate() override { return video_.frame_rate; }
  AVRational sample_aspect_ratio() override { return sample_aspect_ratio_; }
  int pixel_format() override { return video_.pixel_format; }
  int width() override { return video_.width; }
  int height() override { return video_.height; }
  int sws_flags() override { return 4; }
  std::string pix_fmts_text() override;
  std::string sample_fmts_text() override;
  std::string sample_rates_text() override;
  std::string channel_layouts_text() override;

  // A picture at or before *position_us (thumbnails): 0 with the picture in
  // *frame (allocated when null; the caller frees it), -1 when none could be
  // had, AVERROR_EOF when the file was read from its start to its end
  // without a picture (no position has one). Moves *position_us back as the
  // search goes. Not while reading.
  int decode_frame_at(int64_t* position_us, AVFrame** frame);

  bool variable_frame_rate() const { return video_.variable_frame_rate; }
  int bit_rate() const { return bit_rate_; }
  // True after reading ended on an input error (the streams then end early).
  bool input_error() const { return input_error_; }
  // Picture decoding threads; 0 (the default): one per core, at most
  // MAX_VIDEO_THREADS. Taken at the next open.
  void set_decoder_threads(int threads) { decoder_threads_ = threads; }
  // The work bounds of an open and of a read (OPEN_TIMEOUT_MS and
  // READ_TIMEOUT_MS unless set; tests set less). Set before open.
  void set_work_limits_ms(int open_ms, int read_ms) {
    open_work_ms_ = open_ms;
    read_work_ms_ = read_ms;
  }

 private:
  enum class Range_Answer { SKIP, DELIVER, END };

  static int interrupt_callback(void* opaque);
  static void keep_only_streams(AVFormatContext* input, int video_index, int audio_index);
  void arm_deadline(int timeout_ms);
  // The steps of open: the input with its stream information, the streams
  // to decode, and each stream's decoder.
  int open_input(Input_Ptr& input);
  // Whether an input another reader opened and analysed was analysed as
  // open_input does: same probe size, same analysis length.
  static bool analysed_alike(const AVFormatContext* input);
  // Closes the file before and takes the next one's name, with fresh timing
  // and no input format.
  void begin_file(const std::string& file);
  // Starts a file whose format is set: file_ and input_format_ set, and
  // input_ null (opened here) or already opened and analysed.
  int open_prepared();
  int choose_streams(int& video_index, int& audio_index);
  // Sound the file's head does not describe (it begins with a later
  // recording joined into the file): its stream as the probe found it (-1:
  // none), and whether reading fc from where the probe saw its first packet
  // makes the stream (fc then stands there).
  int late_sound_stream() const;
  bool find_late_sound(AVFormatContext* fc);
  // Where the sound stream does not tell its format before its first frame,
  // the probe's is taken.
  void take_sound_format_from_probe();
  // Where the picture stream does not tell its size before its first
  // picture (pictures that begin with a later recording), the probe's is
  // taken.
  void take_picture_format_from_probe();
  int open_stream(int index);
  // A picture decoder for the stream, as open_stream opens one; null when
  // none opens.
  Codec_Context_Ptr open_picture_decoder(const AVStream* stream) const;
  // Where the file's recordings are read apart (Joined_Places::readings),
  // each part of the file with an input of its own; none elsewhere. 0, or
  // the error that leaves the file read whole.
  int open_parts();
  // The part whose bytes hold pos (-1 for a packet without a position).
  int part_of(int64_t pos) const;
  // A packet the read thread took from the part it reads, given the
  // stream, the times and the position the whole file has for it; false
  // for a stream not in use.
  bool take_from_part(AVPacket* pkt) const;
  // The picture decoder in use (the part's, where the file is read in
  // parts).
  AVCodecContext* video_codec() const;
  // Opens the file again at its start, keeping the decoders. 0 or the error.
  int reopen_input();
  // Before a pass: seeks to the range start (reading the file again from its
  // start when it cannot seek there).
  void position_at_range_start();
  void read_thread_main();
  // False when the input cannot seek there.
  bool seek_to(int64_t position_us);
  // Whether a seek can reach the data at position_us (µs on the file's
  // clock): Matroska indexes no packet before 0, so a stream with negative
  // timestamps cannot be sought to before its first index entry.
  bool seek_reaches(int64_t position_us) const;
  bool queues_full(bool video_finished, bool audio_finished) const;
  // The read thread's wait while the queues are full.
  void wait_for_room(bool video_finished, bool audio_finished);
  // Wakes the read thread (a packet was taken, or reading is to end).
  void wake_reader();
  void join_read_thread();
  void flush_state();
  void flush_codecs();
  // Under both decoding locks.
  void flush_codecs_locked();
  // The codec's pre-skip (Opus) is dropped from the stream's first packet
  // only, and on every pass from the start: a decoder just opened would drop
  // it from whichever packet came first, one flushed would not drop it again.
  // Marks the first packet of a pass.
  void mark_pre_skip(AVPacket* pkt) const;
  static bool begins_before(const InputStream& a, const InputStream& b);
  void reset_timestamps();
  void correct_timestamps(InputStream& ist, AVPacket* pkt);
  void note_packet(InputStream& ist, const AVPacket* pkt);
  // Where the file's pictures and sound begin (µs on its clock): the first
  // timestamp of the streams in use, after a pre-skip the container counts
  // into a stream's start. Frame times are given from here.
  int64_t start_time_us() const;
  int64_t length_us() const;
  // The probe this decoder was acquired with, when it was of this file.
  const MediaProbe* own_probe() const;
  // Where a reading of the file may start by bytes (its recordings joined,
  // or one recording in a container sought by bytes); null when the probe
  // noted none.
  const Joined_Places* joined_places() const;
  // Moves the input to the place before position_us (µs on the one clock;
  // the file's start for a pass from the start) and takes the clock's
  // offset there for the pass.
  // False when the input cannot move there.
  bool seek_to_place(const Joined_Places& places, int64_t position_us);
  // Takes the start and the length from the streams in use.
  void time_streams();
  Range_Answer apply_range(int64_t t_us, bool audio, bool* point_delivered) const;
  // A packet whose picture lies before the range start (only decoded to
  // reach it).
  bool before_range_start(const InputStream& ist, const AVPacket* pkt) const;
  // One frame of the video (or audio) stream: the packets of its queue are
  // decoded until a frame within the range comes, the stream ends or, after
  // a bounded number of rounds, DECODER_AGAIN.
  int read_frame(bool video, AVFrame* out);
  int take_video_frame(AVFrame* frame);
  // The picture that waited while the one before it was judged, in out
  // (judged already); false when none waits.
  bool take_next_picture(AVFrame* out);
  // The cover picture once more, one picture later; DECODER_EOF at the
  // range's end.
  int repeat_cover(AVFrame* out);
  // The cover picture for a thumbnail; 0 or -1.
  int decode_cover(AVFrame* frame);
  // One picture's time at the stream's rate.
  int64_t picture_step_us() const;
  // Where the pictures a pass holds end (µs on the file's clock): the
  // range's end within the file's as its probe read it; INT64_MAX without
  // the probe (no hold).
  int64_t hold_end_us() const;
  // Whether the file's pictures end well before its sound (as its probe
  // read them, and it is not damaged): their last one is held to the end
  // of a pass. Streams that end a little apart are left so.
  bool pictures_stop_part_way() const;
  // Starts holding `picture` from from_us to hold_end_us(); false when
  // nothing is left to hold there.
  bool start_hold(const AVFrame* picture, int64_t from_us);
  // The held picture once more, one picture later; DECODER_EOF at the end.
  int repeat_held(AVFrame* out);
  int take_audio_frame(AVFrame* frame);
  void set_video_end();
  void set_audio_end();

  // What an input taken over from the probe checks at each read.
  const AVIOInterruptCB interrupt_check_{&CMovieDecoder2::interrupt_callback, this};
  Input_Ptr input_;
  std::string file_;
  const AVInputFormat* input_format_ = nullptr;
  PacketQueue video_queue_;
  PacketQueue audio_queue_;
  std::atomic<bool> abort_read_{false};
  bool attached_picture_pending_ = false;
  // The sound stream was found past the file's head (late_sound_stream).
  bool late_sound_ = false;
  // Nothing was read since open: a pass from the start needs no seek (which
  // would drop the packets read while probing, and fails on generated inputs).
  bool at_input_start_ = false;
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::thread read_thread_;
  std::atomic<bool> read_finished_{true};
  Timestamp_Joins joins_;  // the read thread's
  Work_Deadline deadline_;
  int open_work_ms_ = OPEN_TIMEOUT_MS;
  int read_work_ms_ = READ_TIMEOUT_MS;
  // Where the one clock stands where this pass starts reading (set before
  // its read thread starts).
  int64_t pass_clock_offset_us_ = 0;

  // The parts of a file whose recordings are read apart: their bytes, their
  // input and streams, and the decoder of their pictures.
  struct Reading_Part {
    File_Part bytes;
    int64_t offset_us = 0;  // the one clock's offset from the recording's own
    Input_Ptr input;
    int video_index = -1;
    int audio_index = -1;
    Codec_Context_Ptr pictures;
  };
  std::vector<Reading_Part> parts_;  // set at open; empty for most files
  size_t part_ = 0;                  // the part the read thread reads
  // The part whose picture decoder is in use (-1: none since the flush),
  // and, while it gives up its last pictures, the one whose packet waits.
  int video_part_ = -1;
  int next_video_part_ = -1;
  Packet_Ptr waiting_packet_;

  VideoInputStream video_;
  AudioInputStream audio_;
  // One decoding call at a time per stream; stop() and start() take both to
  // flush the codecs while no frame is being decoded.
  std::mutex video_decode_lock_;
  std::mutex audio_decode_lock_;
  bool audio_pass_start_ = true;  // no sound packet decoded since the flush
  // No picture taken since the flush, and whether the last one taken had no
  // time of its own (it was placed after the one before).
  bool video_pass_start_ = true;
  bool video_untimed_ = false;

  int64_t duration_us_;
  int64_t start_us_ = 0;
  AVRational sample_aspect_ratio_{0, 1};
  std::mutex timestamp_lock_;
  int64_t timestamp_offset_us_ = 0;
  int64_t last_packet_time_us_;

  std::mutex video_end_lock_;
  std::mutex audio_end_lock_;
  bool video_end_ = true;
  bool audio_end_ = true;
  bool video_end_marker_seen_ = false;
  bool audio_end_marker_seen_ = false;
  bool video_point_delivered_ = false;
  bool audio_point_delivered_ = false;
  std::atomic<bool> input_error_{false};
  Av_Frame_Ptr cover_;  // the decoded cover picture while it is repeated
  int64_t cover_next_us_ = 0;
  // Where no picture decodes in part of the range (the file's pictures stop
  // before its sound, or none lies in the range at all), the picture before
  // is held there, as a player holds it; with none before, the first after.
  Av_Frame_Ptr held_;  // the last picture of this pass decoded, shown or not
  int64_t held_end_us_ = 0;
  Av_Frame_Ptr holding_;  // the picture being held; null when none is
  int64_t hold_next_us_ = 0;
  bool video_delivered_ = false;   // a picture of this pass's range was given
  int64_t last_delivered_us_ = 0;  // the time of the last one given
  // The range's first picture, given after the one before it stood for the
  // time from the range's start (pictures seconds apart).
  Av_Frame_Ptr waiting_picture_;
  // A picture whose time jumped away, kept until the next one tells (and
  // its time); the next one while the doubted one is taken; and whether the
  // picture in hand was judged already.
  Av_Frame_Ptr doubted_picture_;
  int64_t doubted_us_ = 0;
  Av_Frame_Ptr next_picture_;
  bool picture_judged_ = false;
  int bit_rate_ = 0;
  int decoder_threads_ = 0;
};

}  // namespace mev::svc::multimedia
