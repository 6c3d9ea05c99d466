#pragma once
// Writes the project into a video file: one video and/or one sound stream,
// filled by an owned encode thread. A reader thread of its own pulls pictures
// and mixed sound from a frame source until both end, a few frames ahead of
// the encoders, so that decoding and filtering the next pictures overlaps
// encoding the ones before. The file is written under a temporary name and
// takes its own name only once it is complete; a stopped or failed encode
// leaves no file behind.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/encoder/encode_rules.h"
#include "services/multimedia/media/av_handles.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace mev::svc::multimedia {

class Encode_Source;
struct Output_Stream;

class CEncoderEngine {
 public:
  // Receives the encode states: 1 with the position reached (µs) as progress,
  // 0 with -1 when encoding has ended; error is 0, or the failure's negative
  // code when the encode failed.
  using Report = std::function<void(int state, int64_t pts_us, int error)>;

  // One progress report goes out per this many encoded pictures.
  static constexpr int PROGRESS_EVERY = 31;
  // A source that gives nothing while its readers do no work at all for
  // this long is taken as stuck. Readers that work are waited for however
  // long a busy machine makes them take.
  static constexpr int DEFAULT_STALL_TIMEOUT_MS = 60000;
  using Clock = std::chrono::steady_clock;
  static constexpr const char* TEMPORARY_SUFFIX = ".part";
  // Frames (pictures and sound) the reader may hold ready for the encoders.
  static constexpr std::size_t READ_AHEAD = 12;
  // The reader's longest wait for the source's readers to work before it
  // looks at the stall rule again.
  static constexpr std::chrono::milliseconds PROGRESS_WAIT{100};
  // An output that ends more than this before the length the source lists
  // is a failed encode: material was lost on the way (a damaged file that
  // could be read only in part).
  static constexpr int64_t MAX_SHORTFALL_US = 500000;

  CEncoderEngine();
  virtual ~CEncoderEngine();
  CEncoderEngine(const CEncoderEngine&) = delete;
  CEncoderEngine& operator=(const CEncoderEngine&) = delete;

  // Where pictures and sound come from, and where states go. Set before start.
  void set_source(Encode_Source* source);
  void set_report(Report report);
  // INT64_MAX (the default): no limit.
  void set_recording_time_limit(int64_t limit_us) { recording_time_us_ = limit_us; }
  void set_stall_timeout_ms(int timeout_ms) { stall_timeout_ms_ = timeout_ms; }
  // The clock the stall rule reads (tests give one of their own).
  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  // Creates the output (container guessed from the file name) with a video
  // stream and/or a sound stream where the container has a default codec for
  // them. 0 or a negative error.
  int open_output(const std::string& file, bool video, bool audio);
  // Sets the picture and sound formats, opens the encoders and writes the
  // header. 0 or a negative error.
  int init_streams(const AVRational* frame_rate, const AVRational* sample_aspect_ratio, int width,
                   int height, const Audio_Params* audio);
  // Starts the encode thread; -1 without a source, without an initialised
  // output or while running.
  int start();
  // Asks the encode thread to stop and returns after it has finished; the
  // partly written output is deleted.
  void stop();
  // Frees the output and its streams; an unfinished output file is deleted.
  void cleanup();

  bool running() const;
  bool has_video() const { return has_video_; }
  bool has_audio() const { return has_audio_; }
  const std::string& output_file() const { return file_; }

 private:
  int create_stream(int media_type);
  int init_video(Output_Stream& ost);
  int init_audio(Output_Stream& ost);
  void encode_thread();
  // Runs the reader beside the encoders until the material ends, the encode
  // fails or a stop comes; 0 or a negative error.
  int encode_pass();
  // The reader: pulls from the source into the queue.
  void read_ahead();
  int read_loop(AVFrame* frame);
  // Waits for room in the queue; false when the pass is over.
  bool queue_frame(AVFrame* frame, bool video);
  // The encoders' side: takes the queue's frames in the order they were read.
  int encode_queued();
  int encode_video(Output_Stream& ost, AVFrame* frame);
  int encode_audio(Output_Stream& ost, AVFrame* frame);
  int send_audio_chunk(Output_Stream& ost, int samples);
  int send_frame(Output_Stream& ost, AVFrame* frame);
  int write_packet(Output_Stream& ost, AVPacket* packet);
  // 0 when the file is complete and named, 1 when a stop came before it was
  // named, or a negative error.
  int finish_file();
  bool recording_time_passed(Output_Stream& ost);
  // No picture reached a video output (no sound an output of sound only).
  bool nothing_encoded() const;
  // The output ends more than MAX_SHORTFALL_US before the listed length.
  bool output_short() const;
  // The source could not read all of its material.
  bool material_lost() const;
  void progress(int64_t pts_us);
  bool stop_requested();
  void release_output();

  std::string file_;
  std::string write_name_;  // the name the data goes to until it is complete
  bool file_complete_ = false;
  int64_t recording_time_us_ = INT64_MAX;
  AVFormatContext* output_ = nullptr;
  std::vector<std::unique_ptr<Output_Stream>> streams_;
  Video_Sync video_sync_ = Video_Sync::constant;
  AVRational frame_rate_{0, 1};
  AVRational sample_aspect_ratio_{1, 1};
  int width_ = 0;
  int height_ = 0;
  Audio_Params audio_;
  bool header_written_ = false;
  bool has_audio_ = false;
  bool has_video_ = false;

  Encode_Source* source_ = nullptr;
  Report report_;
  std::atomic<int> progress_count_{0};
  std::atomic<int> stall_timeout_ms_{DEFAULT_STALL_TIMEOUT_MS};
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  int encode_errors_ = 0;
  int first_encode_error_ = 0;

  std::mutex control_lock_;
  bool stop_ = false;

  // Frames read ahead, in the order the source gave them.
  struct Read_Frame {
    Av_Frame_Ptr frame;
    bool video = false;
  };
  std::mutex queue_lock_;
  std::condition_variable queue_cond_;
  std::deque<Read_Frame> queue_;
  bool read_done_ = false;  // the reader has ended with read_result_
  int read_result_ = 0;
  bool encode_done_ = false;  // the encoders need nothing more

  mutable std::mutex running_lock_;
  std::condition_variable running_cond_;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace mev::svc::multimedia
