#include "services/multimedia/decoder/movie_decoder2.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/decoder/key_place.h"
#include "services/multimedia/decoder/picture_decoder_shelf.h"
#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/media/cut_analysis.h"
#include "services/multimedia/geometry/pixel_shape.h"
#include "services/multimedia/media/file_part_input.h"
#include "services/multimedia/media/input_format.h"
#include "services/multimedia/media/media_extent.h"
#include "services/multimedia/media/input_interrupt.h"
#include "services/multimedia/media/joined_places.h"
#include "services/multimedia/media/media_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace mev::svc::multimedia {
namespace {

constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};
constexpr int64_t TEN_SECONDS_US = 10000000;
constexpr int64_t THIRTY_HOURS_US = 108000LL * 1000000;
// Upper bound of packets one thumbnail search reads.
constexpr int MAX_SEARCH_PACKETS = 20000;
// How far the times a container gives sound at another rate than its own
// may drift from the sound before they are believed (a real gap or jump).
constexpr int64_t RATE_DRIFT_US = 100000;
// Packets read at most to find sound that begins with a later recording.
constexpr int MAX_LATE_SOUND_READS = 4096;

std::string error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_make_error_string(buf, sizeof buf, err);
  return buf;
}

bool rational_set(AVRational r) { return r.num != 0 && r.den != 0; }

// Every picture says the shape of its pixels, the untagged ones too.
void say_pixel_shape(const AVStream* stream, AVFrame* frame) {
  frame->sample_aspect_ratio =
      video_pixel_shape(tagged_pixel_shape(stream->sample_aspect_ratio, frame->sample_aspect_ratio),
                        frame->width, frame->height);
}

// Inputs with no index whose timestamps need not rise with the file (MPEG
// transport and program streams): players seek them by byte. Ogg is left
// out, as players leave it out: its pages carry their own positions.
bool seeks_by_bytes(const AVFormatContext* fc) {
  const AVInputFormat* format = fc->iformat;
  return fc->pb != nullptr && format != nullptr && (format->flags & AVFMT_TS_DISCONT) != 0 &&
         (format->flags & AVFMT_NO_BYTE_SEEK) == 0 && std::strcmp(format->name, "ogg") != 0;
}

uint64_t layout_mask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

std::string hex_layout(uint64_t mask) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(mask));
  return buf;
}

// Failed reads of one pass. A damaged packet or a demuxer that lost its place
// fails a read, and the reads after it often find the input again (the next
// sample of an index, the next cluster): reading goes on, as a player would.
// A damaged index can fail a whole stretch of one stream's samples (a second
// of pictures at a thousand a second) while the other stream reads on. The
// end of the input answers every read alike, and at once, so many failures
// in a row end reading, and so does a bounded number in all.
class Read_Failures {
 public:
  static constexpr int MAX_IN_A_ROW = 4096;
  static constexpr int MAX_IN_ALL = 65536;

  // True when reading goes on after the failure r.
  bool read_on(int r) {
    // Interrupted (stopped, or the deadline passed) or out of memory: over.
    if (r == AVERROR_EXIT || r == AVERROR(ENOMEM)) return false;
    ++in_all_;
    return ++in_a_row_ < MAX_IN_A_ROW && in_all_ < MAX_IN_ALL;
  }
  void read_one() { in_a_row_ = 0; }
  // Failures other than the end of the input came.
  bool damaged() const { return in_all_ > in_a_row_; }

 private:
  int in_a_row_ = 0;
  int in_all_ = 0;
};

int default_video_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, CMovieDecoder2::MAX_VIDEO_THREADS));
}

}  // namespace

CMovieDecoder2::CMovieDecoder2(CDecoderPool* owner)
    : CDecoder(owner), duration_us_(AV_NOPTS_VALUE), last_packet_time_us_(AV_NOPTS_VALUE) {}

CMovieDecoder2::~CMovieDecoder2() { close(); }

int CMovieDecoder2::interrupt_callback(void* opaque) {
  auto* self = static_cast<CMovieDecoder2*>(opaque);
  if (self->abort_read_.load()) return 1;
  return self->deadline_.passed() ? 1 : 0;
}

void CMovieDecoder2::arm_deadline(int timeout_ms) { deadline_.arm(timeout_ms); }

void CMovieDecoder2::reset_timestamps() {
  std::lock_guard<std::mutex> guard(timestamp_lock_);
  timestamp_offset_us_ = 0;
  last_packet_time_us_ = AV_NOPTS_VALUE;
}

int64_t CMovieDecoder2::start_time_us() const { return input_ != nullptr ? start_us_ : 0; }

const MediaProbe* CMovieDecoder2::own_probe() const {
  const MediaProbe* probe = media_probe();
  return probe != nullptr && probe->file_name == file_ && probe->start_us == start_us_ ? probe
                                                                                       : nullptr;
}

int64_t CMovieDecoder2::length_us() const {
  // The file's readable length, where probing found it shorter than listed
  // or read past a length the reader only guessed (an AVI cut off before its
  // index), and the length of all its recordings where it joins several.
  const MediaProbe* probe = own_probe();
  if (probe != nullptr && probe->duration_us > 0 &&
      (probe->duration_us < duration_us_ || probe->first_join_us != MEDIA_NO_TIME ||
       !listed_end_bounds_data(input_.get())))
    return probe->duration_us;
  return duration_us_;
}

const Joined_Places* CMovieDecoder2::joined_places() const {
  const MediaProbe* probe = own_probe();
  return probe != nullptr ? probe->joined_places.get() : nullptr;
}

void CMovieDecoder2::time_streams() {
  // A cover picture has no time of its own.
  const AVStream* pictures =
      video_.index >= 0 && !video_.attached_picture ? video_.stream : nullptr;
  // Sound that begins with a later recording is no part of the file's start.
  const AVStream* sound = audio_.index >= 0 && !late_sound_ ? audio_.stream : nullptr;
  const Media_Span span = media_span(input_.get(), pictures, sound);
  start_us_ = span.first_us != AV_NOPTS_VALUE ? span.first_us : 0;
  duration_us_ = span.end_us != AV_NOPTS_VALUE ? span.length_us() : INT64_MAX;
}

int CMovieDecoder2::open_input(Input_Ptr& input) {
  AVFormatContext* fc = avformat_alloc_context();
  if (fc == nullptr) return AVERROR(ENOMEM);
  fc->flags |= AVFMT_FLAG_NONBLOCK;
  fc->interrupt_callback.callback = &CMovieDecoder2::interrupt_callback;
  fc->interrupt_callback.opaque = this;
  fc->probesize = PROBE_SIZE;
  fc->max_analyze_duration = ANALYSE_US;
  abort_read_ = false;
  arm_deadline(open_work_ms_);
  // avformat_open_input frees the context when it fails.
  int r = avformat_open_input(&fc, file_.c_str(), input_format_, nullptr);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open: %s: %s\n", file_.c_str(),
           error_text(r).c_str());
    return r;
  }
  input.reset(fc);
  r = avformat_find_stream_info(fc, nullptr);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open: no stream information in %s: %s\n",
           file_.c_str(), error_text(r).c_str());
    input.reset();
    return r;
  }
  if (const char* missing = undescribed_by_cut_analysis(fc, deadline_)) {
    bo_log(bo::common::LM_ERROR,
           "CMovieDecoder2::open: the analysis of %s used its %d ms of work before it found %s\n",
           file_.c_str(), open_work_ms_, missing);
    input.reset();
    return AVERROR_EXIT;
  }
  return 0;
}

int CMovieDecoder2::choose_streams(int& video_index, int& audio_index) {
  AVFormatContext* fc = input_.get();
  video_index = -1;
  audio_index = -1;
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    switch (fc->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        if (video_index < 0)
          video_index = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (audio_index < 0)
          audio_index = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_SUBTITLE:
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN: break;
      default:
        bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open: unknown stream type in %s\n",
               file_.c_str());
        return -1;
    }
  }
  return 0;
}

void CMovieDecoder2::keep_only_streams(AVFormatContext* fc, int video_index, int audio_index) {
  // Streams the decoder does not use are not even demultiplexed.
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const bool used = static_cast<int>(i) == video_index || static_cast<int>(i) == audio_index;
    fc->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

void CMovieDecoder2::begin_file(const std::string& file) {
  if (input_) close();
  // A pooled decoder starts every file with fresh timing.
  reset_timestamps();
  input_error_ = false;
  file_ = file;
  input_format_ = nullptr;
}

int CMovieDecoder2::open(const std::string& file, const char* format_name) {
  begin_file(file);
  if (format_name != nullptr && *format_name != '\0') {
    input_format_ = find_input_format(format_name);
    if (input_format_ == nullptr) {
      bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open: unknown input format %s\n", format_name);
      return -1;
    }
  }
  return open_prepared();
}

bool CMovieDecoder2::analysed_alike(const AVFormatContext* input) {
  // The media library's own analysis length is ours (5 s) except for these
  // formats, whose streams it watches longer.
  const std::string name = input->iformat->name;
  return input->probesize == PROBE_SIZE && (input->max_analyze_duration == ANALYSE_US ||
                                            (input->max_analyze_duration == 0 && name != "flv" &&
                                             name != "mpeg" && name != "mpegts"));
}

int CMovieDecoder2::open_analysed(const std::string& file, Input_Ptr input) {
  if (!input || !analysed_alike(input.get())) return open(file, nullptr);
  begin_file(file);
  AVFormatContext* fc = input.get();
  fc->flags |= AVFMT_FLAG_NONBLOCK;
  set_interrupt_check(fc, &interrupt_check_);
  abort_read_ = false;
  input_ = std::move(input);
  return open_prepared();
}

int CMovieDecoder2::open_prepared() {
  if (!input_) {
    const int r = open_input(input_);
    if (r < 0) return r;
  }
  AVFormatContext* fc = input_.get();
  int r = 0;

  int video_index = -1;
  int audio_index = -1;
  if (choose_streams(video_index, audio_index) < 0) {
    close();
    return -1;
  }
  // Sound the file's head does not describe begins with a later recording
  // joined into the file: the stream appears where the probe found it (a
  // longer analysis may have met it already). Its times are no part of the
  // file's start.
  const int late_sound = late_sound_stream();
  bool moved = false;
  if (late_sound >= 0 && audio_index < 0 && find_late_sound(fc)) {
    audio_index = late_sound;
    moved = true;
  }
  late_sound_ = late_sound >= 0 && audio_index == late_sound;
  keep_only_streams(fc, video_index, audio_index);

  if (video_index >= 0) {
    r = open_stream(video_index);
    if (r < 0) {
      close();
      return r;
    }
    take_picture_format_from_probe();
    video_wanted_ = true;
  }
  if (audio_index >= 0) {
    r = open_stream(audio_index);
    if (r < 0) {
      close();
      return r;
    }
    take_sound_format_from_probe();
    audio_wanted_ = true;
  }
  if (video_index < 0 && audio_index < 0) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open: neither pictures nor sound in %s\n",
           file_.c_str());
    close();
    return -1;
  }
  time_streams();
  if (open_parts() < 0) parts_.clear();
  if (range_start_us_ != AV_NOPTS_VALUE) {
    arm_deadline(read_work_ms_);
    avformat_seek_file(fc, -1, INT64_MIN, range_start_us_ + start_time_us(), INT64_MAX, 0);
  }
  bit_rate_ = static_cast<int>(fc->bit_rate);
  if (bit_rate_ == 0 && fc->nb_streams > 0)
    bit_rate_ = static_cast<int>(fc->streams[0]->codecpar->bit_rate);
  deadline_.disarm();
  at_input_start_ = !moved;
  return 0;
}

int CMovieDecoder2::late_sound_stream() const {
  const MediaProbe* probe = media_probe();
  return probe != nullptr && probe->file_name == file_ ? probe->late_audio_stream : -1;
}

bool CMovieDecoder2::find_late_sound(AVFormatContext* fc) {
  const MediaProbe* probe = media_probe();
  const int index = late_sound_stream();
  if (index < 0 || probe->late_audio_pos < 0) return false;
  arm_deadline(read_work_ms_);
  bool found = av_seek_frame(fc, -1, probe->late_audio_pos, AVSEEK_FLAG_BYTE) >= 0;
  Packet_Ptr packet(av_packet_alloc());
  found = found && packet != nullptr;
  // Its stream is made when the reading meets the recording that lists it.
  for (int read = 0; found && read < MAX_LATE_SOUND_READS; ++read) {
    arm_deadline(read_work_ms_);
    if (av_read_frame(fc, packet.get()) < 0) {
      found = false;
      break;
    }
    const bool ours = packet->stream_index == index;
    av_packet_unref(packet.get());
    if (ours) break;
  }
  deadline_.disarm();
  found = found && index < static_cast<int>(fc->nb_streams) &&
          fc->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  if (!found) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open: the sound of %s is not found at %lld\n",
           file_.c_str(), static_cast<long long>(probe->late_audio_pos));
  }
  return found;
}

void CMovieDecoder2::take_sound_format_from_probe() {
  if (audio_.sample_rate > 0 && audio_.channels > 0) return;
  const MediaProbe* probe = media_probe();
  if (probe == nullptr || probe->file_name != file_ || !probe->has_audio) return;
  audio_.sample_rate = probe->sample_rate;
  audio_.channels = probe->channels;
  audio_.channel_layout = probe->channel_layout;
  if (audio_.channel_layout == 0 && audio_.channels > 0) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, audio_.channels);
    audio_.channel_layout = layout_mask(layout);
  }
}

void CMovieDecoder2::take_picture_format_from_probe() {
  if (video_.width > 0 && video_.height > 0 && video_.pixel_format >= 0) return;
  const MediaProbe* probe = media_probe();
  if (probe == nullptr || probe->file_name != file_ || !probe->has_video ||
      probe->late_picture_format < 0)
    return;
  video_.width = probe->width;
  video_.height = probe->height;
  video_.pixel_format = probe->late_picture_format;
}

int CMovieDecoder2::reopen_input() {
  Input_Ptr input;
  const int r = open_input(input);
  if (r < 0) return r;
  // Sound that begins with a later recording is looked for again; the
  // reading then goes back to the file's start.
  if (late_sound_ &&
      (!find_late_sound(input.get()) || av_seek_frame(input.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0))
    return -1;
  // The same streams must be there: a file replaced meanwhile is not read on.
  for (const InputStream* ist :
       {static_cast<InputStream*>(&video_), static_cast<InputStream*>(&audio_)}) {
    if (ist->index < 0) continue;
    if (ist->index >= static_cast<int>(input->nb_streams) ||
        input->streams[ist->index]->codecpar->codec_id != ist->stream->codecpar->codec_id)
      return -1;
  }
  keep_only_streams(input.get(), video_.index, audio_.index);
  if (video_.index >= 0) video_.stream = input->streams[video_.index];
  if (audio_.index >= 0) audio_.stream = input->streams[audio_.index];
  input_ = std::move(input);
  deadline_.disarm();
  return 0;
}

Codec_Context_Ptr CMovieDecoder2::open_part_decoder(const AVStream* stream) const {
  const bool pictures = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  Codec_Context_Ptr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
    return nullptr;
  // Its packets come on the times of the file's stream.
  context->pkt_timebase = (pictures ? video_.stream : audio_.stream)->time_base;
  context->max_pixels = MAX_PIXELS;
  AVDictionary* options = nullptr;
  const int threads =
      !pictures ? 1 : (decoder_threads_ > 0 ? decoder_threads_ : default_video_threads());
  av_dict_set(&options, "threads", std::to_string(threads).c_str(), 0);
  const int r = avcodec_open2(context.get(), codec, &options);
  av_dict_free(&options);
  if (r < 0) return nullptr;
  if (context->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && context->ch_layout.nb_channels > 0) {
    const int channels = context->ch_layout.nb_channels;
    av_channel_layout_uninit(&context->ch_layout);
    av_channel_layout_default(&context->ch_layout, channels);
  }
  return context;
}

int CMovieDecoder2::open_parts() {
  parts_.clear();
  part_ = 0;
  const Joined_Places* places = joined_places();
  if (places == nullptr || places->readings().empty() || video_.attached_picture ||
      (video_.index < 0 && audio_.index < 0))
    return 0;
  const std::vector<Joined_Places::Place>& readings = places->readings();
  std::vector<Reading_Part> parts;
  for (size_t i = 0; i <= readings.size(); ++i) {
    Reading_Part part;
    part.bytes.begin = i == 0 ? 0 : readings[i - 1].pos;
    part.bytes.end = i < readings.size() ? readings[i].pos : -1;
    part.offset_us = i == 0 ? 0 : readings[i - 1].offset_us;
    arm_deadline(open_work_ms_);
    const int r = open_file_part(file_, part.bytes, input_->iformat, &interrupt_check_, PROBE_SIZE,
                                 ANALYSE_US, part.input);
    deadline_.disarm();
    if (r < 0) {
      bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open_parts: %s from byte %lld: %s\n",
             file_.c_str(), static_cast<long long>(part.bytes.begin), error_text(r).c_str());
      return r;
    }
    AVFormatContext* fc = part.input.get();
    if (video_.index >= 0)
      part.video_index = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The sound of the same stream of the file (its PID), else the part's best.
    for (unsigned s = 0; s < fc->nb_streams && audio_.index >= 0; ++s) {
      if (fc->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          fc->streams[s]->id == audio_.stream->id) {
        part.audio_index = static_cast<int>(s);
        break;
      }
    }
    if (audio_.index >= 0 && part.audio_index < 0)
      part.audio_index = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    part.video_index = std::max(part.video_index, -1);
    part.audio_index = std::max(part.audio_index, -1);
    // Each part's streams are decoded by decoders of their own: a stream
    // no decoder takes is left out of that part (the probe marked the file).
    for (auto [index, decoder] : {std::pair{&part.video_index, &part.pictures},
                                  std::pair{&part.audio_index, &part.sound}}) {
      if (*index < 0) continue;
      *decoder = open_part_decoder(fc->streams[*index]);
      if (*decoder) continue;
      bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open_parts: %s: no decoder for %s\n",
             file_.c_str(), avcodec_get_name(fc->streams[*index]->codecpar->codec_id));
      *index = -1;
    }
    keep_only_streams(fc, part.video_index, part.audio_index);
    parts.push_back(std::move(part));
  }
  parts_ = std::move(parts);
  bo_log(bo::common::LM_INFO, "CMovieDecoder2::open_parts: %s is read in %zu parts\n",
         file_.c_str(), parts_.size());
  return 0;
}

int CMovieDecoder2::part_of(int64_t pos) const {
  if (pos < 0 || parts_.empty()) return -1;
  int part = 0;
  for (size_t i = 1; i < parts_.size() && parts_[i].bytes.begin <= pos; ++i)
    part = static_cast<int>(i);
  return part;
}

bool CMovieDecoder2::take_from_part(AVPacket* pkt) const {
  const Reading_Part& part = parts_[part_];
  const InputStream* to = nullptr;
  if (pkt->stream_index == part.video_index) to = &video_;
  if (pkt->stream_index == part.audio_index) to = &audio_;
  if (to == nullptr || to->index < 0) return false;
  av_packet_rescale_ts(pkt, part.input->streams[pkt->stream_index]->time_base,
                       to->stream->time_base);
  pkt->stream_index = to->index;
  if (pkt->pos >= 0) pkt->pos += part.bytes.begin;
  return true;
}

AVCodecContext* CMovieDecoder2::video_codec() const {
  const int part = video_parts_.part;
  if (part < 0 || !parts_[static_cast<size_t>(part)].pictures) return video_.codec_context.get();
  return parts_[static_cast<size_t>(part)].pictures.get();
}

AVCodecContext* CMovieDecoder2::audio_codec() const {
  const int part = audio_parts_.part;
  if (part < 0 || !parts_[static_cast<size_t>(part)].sound) return audio_.codec_context.get();
  return parts_[static_cast<size_t>(part)].sound.get();
}

void CMovieDecoder2::put_on_one_clock(AVPacket* pkt, AVRational time_base, int64_t& stream_pos) {
  // A packet a parser split off another lies where its stream's last one
  // with a place began (which tells its part, too).
  if (pkt->pos >= 0) {
    stream_pos = pkt->pos;
  } else {
    pkt->pos = stream_pos;
  }
  const Joined_Places* places = joined_places();
  const int recording = places != nullptr ? places->recording_at(stream_pos) : -1;
  if (recording < 0 || places->recordings().size() < 2) {
    joins_.follow(pkt, time_base);
    return;
  }
  const Joined_Places::Place& found = places->recordings()[static_cast<size_t>(recording)];
  if (recording > recording_) {
    // The next recording: its clock's offset is the one the probe found.
    recording_ = recording;
    joins_.start_at(found.offset_us);
  } else if (recording < recording_) {
    // Of the recording before (a frame of sound handed on after the next
    // recording's first pictures): on that recording's clock.
    const int64_t shift = av_rescale_q(found.offset_us, MICROSECONDS, time_base);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
    return;
  }
  joins_.follow(pkt, time_base);
}

int CMovieDecoder2::open_stream(int index) {
  AVStream* st = input_->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open_stream: no decoder for %s\n",
           avcodec_get_name(st->codecpar->codec_id));
    return -1;
  }
  // A bounded number of decoding threads: the codec's automatic count (one
  // per core and one more) lets a few clips of a project take every core
  // while the player and the encoder need theirs.
  const int threads = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                          ? (decoder_threads_ > 0 ? decoder_threads_ : default_video_threads())
                          : 1;
  // The decoder a file alike left is taken as it stands (flushed).
  Codec_Context_Ptr owned =
      st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
          ? Picture_Decoder_Shelf::instance().take(*st->codecpar, st->time_base, threads)
          : nullptr;
  const bool kept = owned != nullptr;
  if (!kept) owned.reset(avcodec_alloc_context3(codec));
  if (!owned) return AVERROR(ENOMEM);
  AVCodecContext* ctx = owned.get();
  int r = 0;
  if (kept) {
    ctx->skip_frame = AVDISCARD_DEFAULT;
    // What the file's stream says, as a new decoder starts with.
    ctx->sample_aspect_ratio = st->codecpar->sample_aspect_ratio;
    ctx->has_b_frames = st->codecpar->video_delay;
  } else {
    r = avcodec_parameters_to_context(ctx, st->codecpar);
    if (r < 0) return r;
    ctx->pkt_timebase = st->time_base;
    ctx->max_pixels = MAX_PIXELS;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", std::to_string(threads).c_str(), 0);
    r = avcodec_open2(ctx, codec, &options);
    av_dict_free(&options);
    if (r < 0) {
      bo_log(bo::common::LM_ERROR, "CMovieDecoder2::open_stream: %s: %s\n", codec->name,
             error_text(r).c_str());
      return r;
    }
  }

  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    video_.reset();
    video_.stream = st;
    video_.codec_context = std::move(owned);
    video_threads_ = threads;
    video_.codec = codec;
    video_.index = index;
    AVRational avg = st->avg_frame_rate;
    AVRational real = st->r_frame_rate;
    // Pictures whose steps give the media library no rate (one every few
    // seconds, read in too few to average) are given the time base's as
    // their rate: 90000 a second in MPEG-TS, no rate to show pictures at.
    const bool rate_untold = !rational_set(avg) && rational_set(real) &&
                             rational_set(st->time_base) &&
                             av_cmp_q(real, av_inv_q(st->time_base)) == 0;
    if (rational_set(avg)) {
      video_.frame_rate = avg;
    } else if (rate_untold) {
      video_.frame_rate = AVRational{SPARSE_PICTURE_RATE, 1};
      video_.variable_frame_rate = true;
    } else if (rational_set(real)) {
      video_.frame_rate = real;
    } else {
      video_.frame_rate = AVRational{25, 1};
    }
    if (rational_set(avg) && rational_set(real) && std::abs(av_q2d(avg) - av_q2d(real)) > 0.05) {
      video_.variable_frame_rate = true;
    }
    // A screen recorder writes a picture only when the screen changes,
    // seconds apart: the rate its file lists counts those pictures, and is
    // no rate to show them at (a cut would take a picture's time, seconds).
    if (av_q2d(video_.frame_rate) < MIN_PICTURE_RATE) {
      video_.frame_rate = AVRational{SPARSE_PICTURE_RATE, 1};
      video_.variable_frame_rate = true;
    }
    switch (st->codecpar->codec_id) {
      case AV_CODEC_ID_RV10:
      case AV_CODEC_ID_RV20:
      case AV_CODEC_ID_WMV1:
      case AV_CODEC_ID_WMV2:
      case AV_CODEC_ID_RV30:
      case AV_CODEC_ID_RV40: video_.variable_frame_rate = true; break;
      default: break;
    }
    sample_aspect_ratio_ =
        video_pixel_shape(tagged_pixel_shape(st->sample_aspect_ratio, ctx->sample_aspect_ratio),
                          ctx->width, ctx->height);
    video_.set_frame_duration(av_rescale_q(1, av_inv_q(video_.frame_rate), MICROSECONDS));
    video_.width = ctx->width;
    video_.height = ctx->height;
    video_.pixel_format = ctx->pix_fmt;
    video_.attached_picture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    attached_picture_pending_ = video_.attached_picture;
    // A cover's stream lists no real rate (90000 pictures a second in MP3).
    if (video_.attached_picture) video_.frame_rate = COVER_RATE;
  } else {
    audio_.reset();
    audio_.stream = st;
    audio_.codec_context = std::move(owned);
    audio_.codec = codec;
    audio_.index = index;
    if (ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && ctx->ch_layout.nb_channels > 0) {
      int channels = ctx->ch_layout.nb_channels;
      av_channel_layout_uninit(&ctx->ch_layout);
      av_channel_layout_default(&ctx->ch_layout, channels);
    }
    audio_.sample_format = ctx->sample_fmt;
    audio_.sample_rate = ctx->sample_rate;
    audio_.channels = ctx->ch_layout.nb_channels;
    audio_.channel_layout = layout_mask(ctx->ch_layout);
  }
  st->discard = AVDISCARD_DEFAULT;
  return 0;
}

int64_t CMovieDecoder2::set_range(int64_t* start_us, int64_t* end_us) {
  if (start_us == nullptr || end_us == nullptr) return 0;
  const int64_t s0 = start_time_us();
  const int64_t length = length_us();
  const bool duration_known = length != AV_NOPTS_VALUE && length != INT64_MAX;
  int64_t start = *start_us;
  int64_t end = *end_us;
  if (start != AV_NOPTS_VALUE) start += s0;
  if (!duration_known) {
    end = end < 0 ? INT64_MAX : (end > INT64_MAX - s0 ? INT64_MAX : end + s0);
  } else if (end < 0 || end > length) {
    end = s0 + length;
  } else {
    end += s0;
  }
  range_start_us_ = std::min(start, end);
  range_end_us_ = std::max(start, end);
  *start_us = range_start_us_;
  *end_us = range_end_us_;
  return 0;
}

int CMovieDecoder2::start() {
  join_read_thread();
  if (input_ == nullptr) return -1;
  flush_codecs();
  if (video_.index >= 0) {
    video_queue_.flush();
    video_queue_.restart();
  }
  if (audio_.index >= 0) {
    audio_queue_.flush();
    audio_queue_.restart();
  }
  {
    std::lock_guard<std::mutex> guard(timestamp_lock_);
    last_packet_time_us_ = AV_NOPTS_VALUE;
  }
  audio_.rescale_last = AV_NOPTS_VALUE;
  attached_picture_pending_ = video_.attached_picture;
  {
    std::lock_guard<std::mutex> guard(video_decode_lock_);
    held_.reset();
    holding_.reset();
    waiting_picture_.reset();
    doubted_picture_.reset();
    next_picture_.reset();
    picture_judged_ = false;
    video_delivered_ = false;
  }
  {
    std::lock_guard<std::mutex> guard(video_end_lock_);
    // A stream the file lacks is ended from the start, so a caller never
    // waits for frames that cannot come.
    video_end_ = video_.index < 0;
    video_end_marker_seen_ = false;
    video_point_delivered_ = false;
  }
  {
    std::lock_guard<std::mutex> guard(audio_end_lock_);
    audio_end_ = audio_.index < 0;
    audio_end_marker_seen_ = false;
    audio_point_delivered_ = false;
  }
  abort_read_ = false;
  position_at_range_start();
  read_finished_ = false;
  try {
    read_thread_ = std::thread(&CMovieDecoder2::read_thread_main, this);
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::start: %s\n", e.what());
    read_finished_ = true;
    set_video_end();
    set_audio_end();
    return -1;
  }
  return 0;
}

bool CMovieDecoder2::queues_full(bool video_finished, bool audio_finished) const {
  if (video_queue_.size_bytes() + audio_queue_.size_bytes() > MAX_QUEUED_BYTES) return true;
  auto full = [](const PacketQueue& q, bool present, bool finished) {
    return !present || finished || q.aborted() || q.count() > MIN_QUEUED_PACKETS;
  };
  return full(video_queue_, video_.index >= 0 && !video_.attached_picture, video_finished) &&
         full(audio_queue_, audio_.index >= 0, audio_finished);
}

bool CMovieDecoder2::begins_before(const InputStream& a, const InputStream& b) {
  const auto start = [](const InputStream& ist) {
    const AVStream* st = ist.stream;
    return st->start_time == AV_NOPTS_VALUE
               ? INT64_MAX
               : av_rescale_q(st->start_time, st->time_base, MICROSECONDS);
  };
  return start(a) < start(b);
}

bool CMovieDecoder2::seek_to(int64_t position_us) {
  AVFormatContext* fc = input_.get();
  // A cover picture has no timeline to seek in.
  const bool video_used = video_wanted_ && video_.index >= 0 && !video_.attached_picture;
  const bool audio_used = audio_wanted_ && audio_.index >= 0;
  if (position_us == AV_NOPTS_VALUE) position_us = start_time_us();
  arm_deadline(read_work_ms_);
  if (!video_used && !audio_used) {
    return av_seek_frame(fc, -1, position_us, AVSEEK_FLAG_BACKWARD) >= 0 || fc->pb == nullptr;
  }
  // Within the last half second, seek to half a second before the end so
  // that there is something left to decode.
  const int64_t length = length_us();
  auto target = [&](InputStream& ist) {
    AVStream* st = ist.stream;
    int64_t p = av_rescale_q(position_us, MICROSECONDS, st->time_base);
    if (length != AV_NOPTS_VALUE && length != INT64_MAX) {
      int64_t e = av_rescale_q(start_time_us() + length, MICROSECONDS, st->time_base) -
                  st->time_base.den / (2LL * st->time_base.num);
      if (p > e) p = std::max(e, st->start_time != AV_NOPTS_VALUE ? st->start_time : int64_t{0});
    }
    return av_rescale_q(p, st->time_base, MICROSECONDS);
  };
  // A pass from the start reads every stream from its first packet, those
  // before the start time included: a sound decoder needs its codec's priming
  // (AAC) or pre-skip (Opus) packets to give the first samples whole. The
  // seek goes a second before the start by the stream that begins first
  // (the sound on a tie): demuxers skip the packets of the other streams that
  // lie before the chosen one's first packet.
  const bool from_start = position_us <= start_time_us();
  // Such an input holds its packets in the order of their decoding times,
  // so the first key picture of one stream can lie before the first packet
  // of the stream that starts first, and a seek by that stream's time would
  // land past it (a file with one key picture would show none). A pass from
  // the start goes back to the input's first byte instead.
  if (from_start && seeks_by_bytes(fc) && av_seek_frame(fc, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
    deadline_.disarm();
    return true;
  }
  // A seek by time in such an input lands on whatever packet lies before the
  // point, seldom a key picture: the reading starts at the key picture at
  // or before it instead.
  if (!from_start && video_used && seeks_by_bytes(fc)) {
    const int64_t pos =
        key_place_before(fc, video_.stream, audio_used ? audio_.stream : nullptr, position_us);
    if (pos >= 0 && av_seek_frame(fc, -1, pos, AVSEEK_FLAG_BYTE) >= 0) {
      deadline_.disarm();
      return true;
    }
  }
  InputStream* chosen = nullptr;
  int64_t chosen_us = 0;
  if (video_used) {
    chosen = &video_;
    chosen_us = target(video_);
  }
  if (audio_used) {
    int64_t a = target(audio_);
    if (chosen == nullptr || (from_start ? !begins_before(video_, audio_) : a > chosen_us)) {
      chosen = &audio_;
      chosen_us = a;
    }
  }
  if (from_start) chosen_us -= AV_TIME_BASE;
  int64_t ts = av_rescale_q(chosen_us, MICROSECONDS, chosen->stream->time_base);
  const int r = av_seek_frame(fc, chosen->index, ts, AVSEEK_FLAG_BACKWARD);
  deadline_.disarm();
  // Generated sources cannot seek and simply read on from where they are.
  if (r >= 0 || fc->pb == nullptr) return true;
  bo_log(bo::common::LM_INFO, "CMovieDecoder2::seek_to: %s: %s\n", file_.c_str(),
         error_text(r).c_str());
  return false;
}

bool CMovieDecoder2::seek_reaches(int64_t position_us) const {
  for (const InputStream* ist :
       {static_cast<const InputStream*>(&video_), static_cast<const InputStream*>(&audio_)}) {
    if (ist->index < 0 || (ist == &video_ && video_.attached_picture)) continue;
    AVStream* st = ist->stream;
    if (st->start_time == AV_NOPTS_VALUE || avformat_index_get_entries_count(st) == 0) continue;
    const AVIndexEntry* first = avformat_index_get_entry(st, 0);
    if (first == nullptr || first->timestamp <= st->start_time) continue;
    if (position_us < av_rescale_q(first->timestamp, st->time_base, MICROSECONDS)) return false;
  }
  return true;
}

bool CMovieDecoder2::seek_to_place(const Joined_Places& places, int64_t position_us) {
  const bool video_used = video_wanted_ && video_.index >= 0 && !video_.attached_picture;
  const bool audio_used = audio_wanted_ && audio_.index >= 0;
  // A pass from the start reads from the file's first packet: the first
  // key picture may lie before the first sound in the file, and after it
  // in time.
  Joined_Places::Place place;
  if (position_us <= start_time_us() || !places.before(position_us, video_used, audio_used, place))
    place = Joined_Places::Place{};
  // Pictures that stopped with an earlier recording than the sound's place
  // lies in: the reading starts at their last key picture before the
  // position, so the last picture is there to hold.
  Joined_Places::Place picture;
  if (video_used && audio_used && place.pos > 0 &&
      places.before(position_us, true, false, picture) && picture.pos < place.pos &&
      picture.offset_us != place.offset_us)
    place = picture;
  // A file read in parts is read from the part that holds the place.
  AVFormatContext* fc = input_.get();
  int64_t pos = place.pos;
  if (!parts_.empty()) {
    part_ = static_cast<size_t>(std::max(part_of(place.pos), 0));
    fc = parts_[part_].input.get();
    pos -= parts_[part_].bytes.begin;
  }
  arm_deadline(read_work_ms_);
  const int r = av_seek_frame(fc, -1, pos, AVSEEK_FLAG_BYTE);
  deadline_.disarm();
  if (r < 0) {
    bo_log(bo::common::LM_INFO, "CMovieDecoder2::seek_to_place: %s: %s\n", file_.c_str(),
           error_text(r).c_str());
    return false;
  }
  pass_clock_offset_us_ = place.offset_us;
  pass_recording_ = std::max(places.recording_at(place.pos), 0);
  return true;
}

void CMovieDecoder2::position_at_range_start() {
  const bool from_input_start =
      at_input_start_ && (range_start_us_ == AV_NOPTS_VALUE || range_start_us_ <= start_time_us());
  at_input_start_ = false;
  pass_clock_offset_us_ = 0;
  pass_recording_ = 0;
  part_ = 0;
  const int64_t position = range_start_us_ != AV_NOPTS_VALUE ? range_start_us_ : start_time_us();
  if (from_input_start) return;
  // Recordings joined into the file cover the same times again, each on its
  // own clock: a seek by time lands in whichever it meets first, so the
  // reading starts at a place the probe noted.
  const Joined_Places* places = joined_places();
  if (places != nullptr ? seek_to_place(*places, position)
                        : seek_reaches(position) && seek_to(range_start_us_))
    return;
  // A file cut off before its index (Matroska, WebM) cannot seek back once
  // read, nor can a seek reach the packets before a stream's first index
  // entry: it is read again from its start, the frames before the range
  // skipped by the range rule.
  const int r = reopen_input();
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CMovieDecoder2::start: cannot read %s again: %s\n", file_.c_str(),
           error_text(r).c_str());
    return;
  }
  bo_log(bo::common::LM_INFO, "CMovieDecoder2::start: %s cannot seek; read again from its start\n",
         file_.c_str());
}

void CMovieDecoder2::read_thread_main() {
  AVFormatContext* fc = parts_.empty() ? input_.get() : parts_[part_].input.get();

  if (attached_picture_pending_ && video_.attached_picture) {
    video_queue_.put(&video_.stream->attached_pic);
    video_queue_.put_marker(PacketQueue::END_MARKER, video_.index);
  }
  attached_picture_pending_ = false;

  const bool video_used = video_wanted_ && video_.index >= 0;
  const bool audio_used = audio_wanted_ && audio_.index >= 0;
  bool video_finished = !video_used || video_.attached_picture;
  bool audio_finished = !audio_used;
  // A stream that takes no more packets is held: its consumer waits for none
  // (its end marker comes when reading ends).
  video_queue_.hold(video_finished);
  audio_queue_.hold(audio_finished);
  bool input_ended = false;
  Read_Failures failures;
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) input_ended = true;
  // Recordings joined into the file are read on one clock, from wherever
  // this pass starts (see position_at_range_start).
  const bool timestamps_jump = timestamps_may_jump(fc);
  joins_.start_at(pass_clock_offset_us_);
  recording_ = pass_recording_;
  // Where the last packet with a place of each stream in use began.
  int64_t video_pos = -1;
  int64_t audio_pos = -1;

  while (!abort_read_) {
    if (queues_full(video_finished, audio_finished) && !(video_finished && audio_finished)) {
      wait_for_room(video_finished, audio_finished);
      continue;
    }
    if ((video_finished && audio_finished) || input_ended) {
      if (video_.index >= 0 && !video_.attached_picture) {
        video_queue_.put_marker(PacketQueue::END_MARKER, video_.index);
      }
      if (audio_.index >= 0) audio_queue_.put_marker(PacketQueue::END_MARKER, audio_.index);
      break;
    }
    arm_deadline(read_work_ms_);
    int r = av_read_frame(fc, pkt);
    // The end of a part: the next one is read from its start, on the clock
    // its recording was put on when the file was read whole (the packet
    // that jumps first here may be another than there).
    if (r == AVERROR_EOF && part_ + 1 < parts_.size()) {
      fc = parts_[++part_].input.get();
      arm_deadline(read_work_ms_);
      if (av_seek_frame(fc, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
        failures.read_one();
        joins_.start_at(parts_[part_].offset_us);
        const Joined_Places* places = joined_places();
        if (places != nullptr) recording_ = places->recording_at(parts_[part_].bytes.begin);
        continue;
      }
      r = AVERROR(EIO);
    }
    if (r < 0) {
      if (abort_read_) break;
      if (r == AVERROR(EAGAIN)) {
        // An input with nothing ready yet (a device or a pipe; a file never
        // answers this) gives no sign when it has: it is asked again after
        // a pause that a stop cuts short.
        std::unique_lock<std::mutex> lock(wake_lock_);
        wake_.wait_for(lock, INPUT_AGAIN_PAUSE, [this] { return abort_read_.load(); });
        continue;
      }
      if (failures.read_on(r)) continue;
      // The end, or failures that do not give way: both streams end, so the
      // consumers drain what they have and see the end.
      if (r != AVERROR_EOF || failures.damaged() || (fc->pb != nullptr && fc->pb->error != 0)) {
        bo_log(bo::common::LM_ERROR, "CMovieDecoder2::read_thread: reading %s ended: %s\n", fc->url,
               error_text(r).c_str());
        input_error_ = true;
      }
      input_ended = true;
      continue;
    }
    failures.read_one();
    Reader_Progress::note();
    if (!parts_.empty() && !take_from_part(pkt)) pkt->stream_index = -1;
    const int64_t end = range_end_us_;
    const bool used = (pkt->stream_index == audio_.index && audio_used) ||
                      (pkt->stream_index == video_.index && video_used);
    // (A part's packet is on the times of the file's stream by now.)
    const bool picture = pkt->stream_index == video_.index;
    if (used && timestamps_jump)
      put_on_one_clock(pkt, (picture ? video_.stream : audio_.stream)->time_base,
                       picture ? video_pos : audio_pos);
    if (pkt->stream_index == audio_.index && audio_used && !audio_finished) {
      audio_queue_.put(pkt);
      int64_t t = audio_.current_pts();
      if (end != AV_NOPTS_VALUE && t != AV_NOPTS_VALUE && t > end) {
        audio_finished = true;
        audio_queue_.hold(true);
      }
    } else if (pkt->stream_index == video_.index && video_used && !video_finished) {
      video_queue_.put(pkt);
      int64_t t = video_.current_pts();
      if (end != AV_NOPTS_VALUE && t != AV_NOPTS_VALUE && t >= end) {
        video_finished = true;
        video_queue_.hold(true);
      }
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);

  if (abort_read_) {
    if (video_.index >= 0) {
      video_queue_.flush();
      video_queue_.put_marker(PacketQueue::FLUSH_MARKER, video_.index);
    }
    if (audio_.index >= 0) {
      audio_queue_.flush();
      audio_queue_.put_marker(PacketQueue::FLUSH_MARKER, audio_.index);
    }
  }
  deadline_.disarm();
  read_finished_ = true;
}

void CMovieDecoder2::wait_for_room(bool video_finished, bool audio_finished) {
  // Until a consumer takes a packet nothing more is read: a consumer that
  // finds its queue empty meanwhile is told at once, so that it reads the
  // other stream instead of waiting here.
  video_queue_.hold(true);
  audio_queue_.hold(true);
  {
    std::unique_lock<std::mutex> lock(wake_lock_);
    wake_.wait_for(lock, ROOM_WAIT, [&] {
      return abort_read_.load() || !queues_full(video_finished, audio_finished);
    });
  }
  video_queue_.hold(video_finished);
  audio_queue_.hold(audio_finished);
}

void CMovieDecoder2::wake_reader() {
  // Under the lock: the read thread tests for room under it before it
  // waits, so the wake cannot fall between its test and its wait.
  { std::lock_guard<std::mutex> guard(wake_lock_); }
  wake_.notify_all();
}

void CMovieDecoder2::join_read_thread() {
  if (read_thread_.joinable()) {
    abort_read_ = true;
    wake_reader();
    read_thread_.join();
  }
  // A read cut short (by this stop, or past its work bound) would fail the
  // next pass's reads within its reach.
  if (input_ != nullptr) forget_interrupted_read(input_.get());
}

void CMovieDecoder2::flush_codecs() {
  std::scoped_lock guard(video_decode_lock_, audio_decode_lock_);
  flush_codecs_locked();
}

void CMovieDecoder2::flush_codecs_locked() {
  if (video_.codec_context != nullptr) avcodec_flush_buffers(video_.codec_context.get());
  for (Reading_Part& part : parts_)
    if (part.pictures) avcodec_flush_buffers(part.pictures.get());
  for (Reading_Part& part : parts_)
    if (part.sound) avcodec_flush_buffers(part.sound.get());
  video_parts_ = Part_Decoding();
  audio_parts_ = Part_Decoding();
  if (audio_.codec_context != nullptr) avcodec_flush_buffers(audio_.codec_context.get());
  audio_pass_start_ = true;
  video_pass_start_ = true;
  video_untimed_ = false;
}

void CMovieDecoder2::flush_state() {
  video_queue_.abort();
  video_queue_.flush();
  audio_queue_.abort();
  audio_queue_.flush();
  abort_read_ = false;
  attached_picture_pending_ = false;
  read_finished_ = true;
  set_video_end();
  set_audio_end();
  // Under the decoding locks: a consumer thread may be inside a read call,
  // which reads the range.
  std::scoped_lock guard(video_decode_lock_, audio_decode_lock_);
  // The cover picture and a held one too: a read call repeats them.
  cover_.reset();
  held_.reset();
  holding_.reset();
  waiting_picture_.reset();
  doubted_picture_.reset();
  next_picture_.reset();
  picture_judged_ = false;
  video_delivered_ = false;
  range_start_us_ = AV_NOPTS_VALUE;
  range_end_us_ = AV_NOPTS_VALUE;
  flush_codecs_locked();
  video_.clear_timing();
  audio_.clear_timing();
}

void CMovieDecoder2::stop() {
  join_read_thread();
  flush_state();
}

void CMovieDecoder2::close() {
  join_read_thread();
  {
    std::scoped_lock guard(video_decode_lock_, audio_decode_lock_);
    if (video_.stream != nullptr) video_.stream->discard = AVDISCARD_ALL;
    if (audio_.stream != nullptr) audio_.stream->discard = AVDISCARD_ALL;
    // The picture decoder waits for the next file alike.
    if (video_.stream != nullptr && video_.codec_context != nullptr)
      Picture_Decoder_Shelf::instance().put(std::move(video_.codec_context),
                                            *video_.stream->codecpar, video_.stream->time_base,
                                            video_threads_);
    video_.reset();
    audio_.reset();
    parts_.clear();
    part_ = 0;
  }
  input_.reset();
  flush_state();
  duration_us_ = AV_NOPTS_VALUE;
  start_us_ = 0;
  sample_aspect_ratio_ = AVRational{0, 1};
  video_wanted_ = audio_wanted_ = false;
  bit_rate_ = 0;
}

int CMovieDecoder2::release() {
  close();
  return_to_owner();
  return 0;
}

void CMovieDecoder2::set_video_end() {
  std::lock_guard<std::mutex> guard(video_end_lock_);
  video_end_ = true;
}

void CMovieDecoder2::set_audio_end() {
  std::lock_guard<std::mutex> guard(audio_end_lock_);
  audio_end_ = true;
}

bool CMovieDecoder2::video_eof() {
  std::lock_guard<std::mutex> guard(video_end_lock_);
  return video_end_;
}

bool CMovieDecoder2::audio_eof() {
  std::lock_guard<std::mutex> guard(audio_end_lock_);
  return audio_end_;
}

void CMovieDecoder2::correct_timestamps(InputStream& ist, AVPacket* pkt) {
  AVFormatContext* ic = input_.get();
  AVStream* st = ist.stream;
  const AVRational tb = st->time_base;
  const bool discont = (ic->iformat->flags & AVFMT_TS_DISCONT) != 0;
  std::lock_guard<std::mutex> guard(timestamp_lock_);

  // Undo a timestamp wrap at the start of a stream.
  if (!ist.wrap_correction_done && ic->start_time != AV_NOPTS_VALUE && st->pts_wrap_bits > 0 &&
      st->pts_wrap_bits < 64) {
    if (ist.next_dts_us == AV_NOPTS_VALUE && timestamp_offset_us_ == -ic->start_time && discont) {
      int64_t new_start = INT64_MAX;
      for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* s = ic->streams[i];
        if (s->discard == AVDISCARD_ALL || s->start_time == AV_NOPTS_VALUE) continue;
        new_start = std::min(new_start, av_rescale_q(s->start_time, s->time_base, MICROSECONDS));
      }
      if (new_start != INT64_MAX && new_start > ic->start_time) timestamp_offset_us_ = -new_start;
    }
    const int64_t stime = av_rescale_q(ic->start_time, MICROSECONDS, tb);
    const int64_t wrap = int64_t{1} << st->pts_wrap_bits;
    const int64_t stime2 = stime + wrap;
    ist.wrap_correction_done = true;
    const int64_t half = int64_t{1} << (st->pts_wrap_bits - 1);
    if (stime2 > stime && pkt->dts != AV_NOPTS_VALUE && pkt->dts > stime + half) {
      pkt->dts -= wrap;
      ist.wrap_correction_done = false;
    }
    if (stime2 > stime && pkt->pts != AV_NOPTS_VALUE && pkt->pts > stime + half) {
      pkt->pts -= wrap;
      ist.wrap_correction_done = false;
    }
  }

  const int64_t offset = av_rescale_q(timestamp_offset_us_, MICROSECONDS, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;

  auto shift = [&](int64_t delta_us) {
    timestamp_offset_us_ -= delta_us;
    const int64_t d = av_rescale_q(delta_us, MICROSECONDS, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= d;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
  };

  // A stream's first packet is not held against the last one decoded of the
  // other stream here: the streams are decoded on their own threads, each at
  // its own point of the file. The read thread puts a file whose timestamps
  // may jump on one clock in the order its packets are read (Timestamp_Joins),
  // so sound that begins with a later recording keeps its place.

  if (pkt->dts != AV_NOPTS_VALUE && ist.next_dts_us != AV_NOPTS_VALUE) {
    const int64_t dts_us = av_rescale_q(pkt->dts, tb, MICROSECONDS);
    const int64_t delta = dts_us - ist.next_dts_us;
    if (discont) {
      const bool behind = ist.pts_us != AV_NOPTS_VALUE && dts_us + 100000 < ist.pts_us;
      if (delta < -TEN_SECONDS_US || delta > TEN_SECONDS_US || behind) shift(delta);
    } else {
      if (delta < -THIRTY_HOURS_US || delta > THIRTY_HOURS_US) pkt->dts = AV_NOPTS_VALUE;
      if (pkt->pts != AV_NOPTS_VALUE) {
        const int64_t pdelta = av_rescale_q(pkt->pts, tb, MICROSECONDS) - ist.next_dts_us;
        if (pdelta < -THIRTY_HOURS_US || pdelta > THIRTY_HOURS_US) pkt->pts = AV_NOPTS_VALUE;
      }
    }
  }
  if (pkt->dts != AV_NOPTS_VALUE) last_packet_time_us_ = av_rescale_q(pkt->dts, tb, MICROSECONDS);
}

void CMovieDecoder2::note_packet(InputStream& ist, const AVPacket* pkt) {
  const AVRational tb = ist.stream->time_base;
  if (!ist.saw_first_ts) {
    ist.saw_first_ts = true;
    const AVCodecContext* ctx = ist.codec_context.get();
    AVRational avg = ist.stream->avg_frame_rate;
    ist.dts_us =
        rational_set(avg) ? -ctx->has_b_frames * av_rescale_q(1, av_inv_q(avg), MICROSECONDS) : 0;
    ist.pts_us = 0;
    if (ist.next_dts_us == AV_NOPTS_VALUE) ist.next_dts_us = ist.dts_us;
    if (ist.next_pts_us == AV_NOPTS_VALUE) ist.next_pts_us = ist.pts_us;
  }
  if (pkt->dts != AV_NOPTS_VALUE) {
    ist.dts_us = ist.next_dts_us = av_rescale_q(pkt->dts, tb, MICROSECONDS);
    if (pkt->duration > 0) ist.next_dts_us += av_rescale_q(pkt->duration, tb, MICROSECONDS);
  }
}

bool CMovieDecoder2::before_range_start(const InputStream& ist, const AVPacket* pkt) const {
  if (range_start_us_ == AV_NOPTS_VALUE || pkt->pts == AV_NOPTS_VALUE) return false;
  if (range_start_us_ == range_end_us_ || video_.attached_picture) return false;
  return av_rescale_q(pkt->pts, ist.stream->time_base, MICROSECONDS) < range_start_us_;
}

CMovieDecoder2::Range_Answer CMovieDecoder2::apply_range(int64_t t_us, bool audio,
                                                         bool* point_delivered) const {
  const int64_t s = range_start_us_;
  const int64_t e = range_end_us_;
  if (s != AV_NOPTS_VALUE && t_us < s) return Range_Answer::SKIP;
  if (s != AV_NOPTS_VALUE && s == e) {
    if (*point_delivered) return Range_Answer::END;
    *point_delivered = true;
    return Range_Answer::DELIVER;
  }
  if (e != AV_NOPTS_VALUE && (audio ? t_us > e : t_us >= e)) return Range_Answer::END;
  return Range_Answer::DELIVER;
}

int CMovieDecoder2::take_video_frame(AVFrame* frame) {
  AVStream* st = video_.stream;
  const AVRational tb = st->time_base;
  int64_t t_us;
  bool untimed = false;
  if (video_.attached_picture) {
    // A cover picture stands for the whole file: it is shown from the start
    // of whatever range was asked for.
    t_us = range_start_us_ != AV_NOPTS_VALUE ? range_start_us_ : start_time_us();
  } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    t_us = av_rescale_q(frame->best_effort_timestamp, tb, MICROSECONDS);
  } else if (video_pass_start_ || video_untimed_) {
    // Pictures a pass begins with that carry no time at all: a cut by
    // stream copy that kept its negative times begins with the pictures
    // from the key picture before the cut, before 0, where the Matroska
    // reader gives a block no time. They follow each other from the file's
    // start, as the ffmpeg tool places them.
    t_us = video_pass_start_ ? start_time_us() : video_.next_pts_us;
    untimed = true;
  } else if (frame->pkt_dts != AV_NOPTS_VALUE && video_.next_pts_us != AV_NOPTS_VALUE) {
    t_us = video_.next_pts_us;
  } else {
    return DECODER_AGAIN;  // no usable time: the picture is not delivered
  }
  int64_t frame_us = 0;
  if (frame->pkt_duration > 0) {
    frame_us = av_rescale_q(frame->pkt_duration, tb, MICROSECONDS);
  } else if (rational_set(video_.frame_rate)) {
    // repeat_pict counts extra half frames.
    frame_us =
        av_rescale_q(1, av_inv_q(video_.frame_rate), MICROSECONDS) * (2 + frame->repeat_pict) / 2;
  }
  // A picture whose time jumps away is kept until the next one tells
  // whether the jump was damage (it is dropped) or the pictures' own
  // (seconds apart in a screen recording: it is taken, then the next).
  const bool judged = std::exchange(picture_judged_, false);
  if (!video_.attached_picture && !judged) {
    switch (video_.judge_frame_time(t_us, frame_us)) {
      case Timestamp_Check::Verdict::TAKE: break;
      case Timestamp_Check::Verdict::DROP_DOUBTED:
        bo_log(bo::common::LM_DEBUG,
               "CMovieDecoder2::read_video_frame: picture at %lld us dropped\n",
               static_cast<long long>(doubted_us_));
        doubted_picture_.reset();
        break;
      case Timestamp_Check::Verdict::DOUBT: {
        if (!doubted_picture_) doubted_picture_.reset(av_frame_alloc());
        if (!doubted_picture_) return DECODER_NO_MEMORY;
        av_frame_unref(doubted_picture_.get());
        av_frame_move_ref(doubted_picture_.get(), frame);
        doubted_us_ = t_us;
        return DECODER_AGAIN;
      }
      case Timestamp_Check::Verdict::TAKE_AFTER_DOUBTED: {
        if (!doubted_picture_) break;
        next_picture_.reset(av_frame_alloc());
        if (!next_picture_) return DECODER_NO_MEMORY;
        av_frame_move_ref(next_picture_.get(), frame);
        av_frame_move_ref(frame, doubted_picture_.get());
        doubted_picture_.reset();
        picture_judged_ = true;
        return take_video_frame(frame);
      }
    }
  }
  // The first pictures of a recording read apart whose pictures are
  // reordered less than the ones before meet the last of those on the
  // decoding clock that goes on: they come just after it, as a player
  // shows them.
  if (!parts_.empty() && !video_pass_start_ && video_.pts_us != AV_NOPTS_VALUE &&
      t_us <= video_.pts_us && video_.pts_us - t_us < frame_us)
    t_us = video_.pts_us + 1;
  video_pass_start_ = false;
  video_untimed_ = untimed;
  video_.pts_us = t_us;
  video_.next_pts_us = t_us + frame_us;
  frame->pts = t_us - start_time_us();
  say_pixel_shape(st, frame);
  video_.width = frame->width;
  video_.height = frame->height;
  video_.pixel_format = frame->format;
  video_.push_frame_time(t_us);

  const Range_Answer answer = apply_range(t_us, false, &video_point_delivered_);
  const bool point = range_start_us_ != AV_NOPTS_VALUE && range_start_us_ == range_end_us_;
  if (answer == Range_Answer::END) {
    // No picture lies in the range: the one before it is held over it, or
    // without one this first one after it.
    if (!video_delivered_ && !video_.attached_picture && !point &&
        start_hold(held_ ? held_.get() : frame, range_start_us_)) {
      av_frame_unref(frame);
      return repeat_held(frame);
    }
    // The last picture of the range is on screen until the range ends, as
    // long before the next as that one comes (pictures seconds apart).
    if (video_delivered_ && !video_.attached_picture && !point &&
        start_hold(held_.get(), last_delivered_us_ + picture_step_us())) {
      av_frame_unref(frame);
      return repeat_held(frame);
    }
    set_video_end();
    return DECODER_EOF;
  }
  // The picture on screen at the range's start is the last one at or before
  // it: where the range's first picture comes more than a picture's time
  // after the start, the one before stands for the time between.
  Av_Frame_Ptr before;
  if (answer == Range_Answer::DELIVER && !video_delivered_ && !video_.attached_picture &&
      range_start_us_ != AV_NOPTS_VALUE && t_us > range_start_us_ + picture_step_us() && held_ &&
      held_->buf[0] != nullptr)
    before = std::move(held_);
  if (!video_.attached_picture) {
    if (!held_) held_.reset(av_frame_alloc());
    if (held_) {
      av_frame_unref(held_.get());
      if (av_frame_ref(held_.get(), frame) < 0) held_.reset();
    }
    held_end_us_ = t_us + frame_us;
  }
  if (answer == Range_Answer::SKIP) return DECODER_AGAIN;
  video_delivered_ = true;
  last_delivered_us_ = t_us;
  if (before) {
    bo_log(bo::common::LM_DEBUG,
           "CMovieDecoder2::read_video_frame: %s: the picture before %lld us stands from %lld us\n",
           file_.c_str(), static_cast<long long>(t_us), static_cast<long long>(range_start_us_));
    // A seek shows that one alone; a pass shows this one after it.
    if (!point) {
      waiting_picture_.reset(av_frame_alloc());
      if (!waiting_picture_) return DECODER_NO_MEMORY;
      av_frame_move_ref(waiting_picture_.get(), frame);
    }
    av_frame_unref(frame);
    av_frame_move_ref(frame, before.get());
    frame->pts = range_start_us_ - start_time_us();
    frame->pkt_dts = frame->best_effort_timestamp = frame->pts;
    return 0;
  }
  if (video_.attached_picture) {
    // The cover stands for the pictures of the whole range: it comes again
    // at the picture rate until the range ends.
    cover_.reset(av_frame_clone(frame));
    cover_next_us_ = t_us + av_rescale_q(1, av_inv_q(COVER_RATE), MICROSECONDS);
  }
  return 0;
}

bool CMovieDecoder2::take_next_picture(AVFrame* out) {
  if (!next_picture_) return false;
  av_frame_move_ref(out, next_picture_.get());
  next_picture_.reset();
  picture_judged_ = true;
  return true;
}

int CMovieDecoder2::repeat_cover(AVFrame* out) {
  const int64_t t_us = cover_next_us_;
  const int64_t end = range_end_us_ != AV_NOPTS_VALUE ? range_end_us_
                      : length_us() != INT64_MAX      ? start_time_us() + length_us()
                                                      : INT64_MAX;
  // A picture whose tenth of a second would mostly lie past the end is none.
  const int64_t step = av_rescale_q(1, av_inv_q(COVER_RATE), MICROSECONDS);
  if (t_us + step / 2 >= end || range_start_us_ == range_end_us_) {
    cover_.reset();
    set_video_end();
    return DECODER_EOF;
  }
  const int r = av_frame_ref(out, cover_.get());
  if (r < 0) return r;
  out->pts = t_us - start_time_us();
  cover_next_us_ = t_us + step;
  return 0;
}

int64_t CMovieDecoder2::picture_step_us() const {
  return av_rescale_q(1, av_inv_q(video_.frame_rate), MICROSECONDS);
}

int64_t CMovieDecoder2::hold_end_us() const {
  // Only the probe's reading tells where the file ends (a joined file lists
  // a length on the clock of none of its recordings).
  const MediaProbe* probe = own_probe();
  if (probe == nullptr || probe->duration_us <= 0) return INT64_MAX;
  const int64_t file_end = start_time_us() + probe->duration_us;
  if (range_end_us_ != AV_NOPTS_VALUE && range_end_us_ != INT64_MAX)
    return std::min(range_end_us_, file_end);
  return file_end;
}

bool CMovieDecoder2::pictures_stop_part_way() const {
  // A damaged file's pictures end where they decode: none is made up for
  // those the damage took.
  const MediaProbe* probe = own_probe();
  return probe != nullptr && !probe->damaged && probe->video_duration_us > 0 &&
         probe->video_duration_us + DAMAGE_MARGIN_US < probe->duration_us;
}

bool CMovieDecoder2::start_hold(const AVFrame* picture, int64_t from_us) {
  if (picture == nullptr || picture->buf[0] == nullptr || video_.attached_picture) return false;
  const bool point = range_start_us_ != AV_NOPTS_VALUE && range_start_us_ == range_end_us_;
  if (point) {
    // A seek past the last picture shows it.
    if (video_point_delivered_) return false;
    video_point_delivered_ = true;
    from_us = range_start_us_;
  } else {
    if (from_us == AV_NOPTS_VALUE) from_us = start_time_us();
    if (range_start_us_ != AV_NOPTS_VALUE) from_us = std::max(from_us, range_start_us_);
    const int64_t end = hold_end_us();
    const int64_t step = av_rescale_q(1, av_inv_q(video_.frame_rate), MICROSECONDS);
    // Less than half a picture's time left is no picture.
    if (end == INT64_MAX || from_us + step / 2 >= end) return false;
  }
  holding_.reset(av_frame_clone(picture));
  if (!holding_) return false;
  hold_next_us_ = from_us;
  bo_log(bo::common::LM_DEBUG, "CMovieDecoder2::start_hold: %s: a picture held from %lld us\n",
         file_.c_str(), static_cast<long long>(from_us));
  return true;
}

int CMovieDecoder2::repeat_held(AVFrame* out) {
  const int64_t t_us = hold_next_us_;
  const bool point = range_start_us_ != AV_NOPTS_VALUE && range_start_us_ == range_end_us_;
  const int64_t step = av_rescale_q(1, av_inv_q(video_.frame_rate), MICROSECONDS);
  if (!holding_ || (!point && t_us + step / 2 >= hold_end_us()) ||
      (point && t_us != range_start_us_)) {
    holding_.reset();
    set_video_end();
    return DECODER_EOF;
  }
  const int r = av_frame_ref(out, holding_.get());
  if (r < 0) return r;
  out->pts = t_us - start_time_us();
  out->pkt_dts = out->best_effort_timestamp = out->pts;
  hold_next_us_ = t_us + step;
  video_delivered_ = true;
  return 0;
}

void CMovieDecoder2::mark_pre_skip(AVPacket* pkt) const {
  const AVStream* st = audio_.stream;
  const int pre_skip = pre_skip_samples(input_.get(), st);
  if (pre_skip <= 0 || av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr)
    return;
  // The stream's first packet lies at its start time (Matroska, Flash video)
  // or before it (Ogg and MP4 count the pre-skip out of the start time).
  const bool first =
      pkt->pts != AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE && pkt->pts <= st->start_time;
  uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10);
  if (side == nullptr) return;
  std::memset(side, 0, 10);
  AV_WL32(side, static_cast<uint32_t>(first ? pre_skip : 0));
}

int CMovieDecoder2::take_audio_frame(AVFrame* frame) {
  AVStream* st = audio_.stream;
  const AVRational tb = st->time_base;
  if (frame->sample_rate < 1) return DECODER_AGAIN;
  const uint64_t mask = layout_mask(frame->ch_layout);
  if (frame->format != audio_.sample_format || frame->sample_rate != audio_.sample_rate ||
      frame->ch_layout.nb_channels != audio_.channels || mask != audio_.channel_layout) {
    // What the rescaling keeps is counted in samples of the old rate.
    if (frame->sample_rate != audio_.sample_rate) audio_.rescale_last = AV_NOPTS_VALUE;
    audio_.sample_format = frame->format;
    audio_.sample_rate = frame->sample_rate;
    audio_.channels = frame->ch_layout.nb_channels;
    audio_.channel_layout = mask;
    if (mask == 0 && audio_.channels > 0) {
      AVChannelLayout def{};
      av_channel_layout_default(&def, audio_.channels);
      audio_.channel_layout = layout_mask(def);
    }
  }
  const AVRational sample_tb{1, frame->sample_rate};
  const int64_t s0 = start_time_us();
  bool timed = frame->best_effort_timestamp != AV_NOPTS_VALUE;
  int64_t t_us;
  if (timed) {
    t_us = av_rescale_q(frame->best_effort_timestamp, tb, MICROSECONDS);
    // Sound at another rate than the container was set up with (a second
    // recording joined into the file): the container times the packets it
    // has no time for at its own rate, so they drift from the sound. The
    // sound goes on from where it stands, unless it has moved well away.
    if (frame->sample_rate != st->codecpar->sample_rate && audio_.next_pts_us != AV_NOPTS_VALUE &&
        std::llabs(t_us - audio_.next_pts_us) < RATE_DRIFT_US) {
      timed = false;
      t_us = audio_.next_pts_us;
    }
  } else {
    t_us = audio_.next_pts_us != AV_NOPTS_VALUE ? audio_.next_pts_us : s0;
  }
  const int64_t frame_us = av_rescale(frame->nb_samples, AV_TIME_BASE, frame->sample_rate);
  if (!audio_.accept_frame_time(t_us, frame_us)) {
    bo_log(bo::common::LM_DEBUG, "CMovieDecoder2::read_audio_frame: sound at %lld us dropped\n",
           static_cast<long long>(t_us));
    return DECODER_AGAIN;
  }
  int64_t pts_samples;
  if (timed) {
    const int64_t rel = frame->best_effort_timestamp - av_rescale_q(s0, MICROSECONDS, tb);
    pts_samples =
        av_rescale_delta(tb, rel, sample_tb, frame->nb_samples, &audio_.rescale_last, sample_tb);
  } else {
    pts_samples = av_rescale_q(t_us - s0, MICROSECONDS, sample_tb);
  }
  audio_.pts_us = t_us;
  audio_.next_pts_us = t_us + frame_us;
  frame->pts = pts_samples;
  audio_.push_frame_time(t_us);

  switch (apply_range(t_us, true, &audio_point_delivered_)) {
    case Range_Answer::SKIP: return DECODER_AGAIN;
    case Range_Answer::END: set_audio_end(); return DECODER_EOF;
    case Range_Answer::DELIVER: break;
  }
  return 0;
}

int CMovieDecoder2::read_video_frame(AVFrame* out) { return read_frame(true, out); }

int CMovieDecoder2::read_audio_frame(AVFrame* out) { return read_frame(false, out); }

int CMovieDecoder2::read_frame(bool video, AVFrame* out) {
  if (video ? video_eof() : audio_eof()) return DECODER_EOF;
  InputStream& ist = video ? static_cast<InputStream&>(video_) : audio_;
  PacketQueue& queue = video ? video_queue_ : audio_queue_;
  bool& end_marker_seen = video ? video_end_marker_seen_ : audio_end_marker_seen_;
  const auto set_end = [this, video] { video ? set_video_end() : set_audio_end(); };
  std::lock_guard<std::mutex> guard(video ? video_decode_lock_ : audio_decode_lock_);
  AVCodecContext* ctx = video ? video_codec() : audio_codec();
  Part_Decoding& parts = video ? video_parts_ : audio_parts_;
  if (ctx == nullptr || out == nullptr) return DECODER_AGAIN;
  if (video && cover_) return repeat_cover(out);
  if (video && holding_) return repeat_held(out);
  if (video && waiting_picture_) {
    av_frame_move_ref(out, waiting_picture_.get());
    waiting_picture_.reset();
    return 0;
  }
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return DECODER_NO_MEMORY;
  int result = DECODER_AGAIN;
  // Skipped frames and decoded packets keep the loop going while there is
  // input; a bounded number of rounds keeps one call short.
  for (int round = 0; round < 256; ++round) {
    int r = video && take_next_picture(out) ? 0 : avcodec_receive_frame(ctx, out);
    if (r == 0) {
      Reader_Progress::note();
      int t = video ? take_video_frame(out) : take_audio_frame(out);
      if (t == DECODER_AGAIN) {
        av_frame_unref(out);
        continue;
      }
      result = t;
      break;
    }
    // The part before gave up its last frames: the next part's decoder
    // takes the packet that waited for it.
    if (r == AVERROR_EOF && parts.next >= 0) {
      avcodec_flush_buffers(ctx);
      parts.part = parts.next;
      parts.next = -1;
      ctx = video ? video_codec() : audio_codec();
      if (video)
        ctx->skip_frame =
            before_range_start(ist, parts.waiting.get()) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      r = avcodec_send_packet(ctx, parts.waiting.get());
      parts.waiting.reset();
      if (r < 0 && r != AVERROR(EAGAIN)) {
        result = DECODER_AGAIN;  // a damaged packet is dropped
        break;
      }
      continue;
    }
    // Drained and nothing came: the stream ends here, but for the picture
    // held to the range's end where the pictures stop before it.
    const bool drained = r == AVERROR_EOF || (r == AVERROR(EAGAIN) && end_marker_seen);
    // A picture doubted for its time that no other followed: taken where
    // it lies within the file.
    if (drained && video && doubted_picture_) {
      Av_Frame_Ptr doubted = std::move(doubted_picture_);
      const int64_t length = length_us();
      if (length == INT64_MAX || doubted_us_ < start_time_us() + length) {
        next_picture_ = std::move(doubted);
        continue;
      }
    }
    if (drained && video && (!video_delivered_ || pictures_stop_part_way()) &&
        start_hold(held_.get(), held_end_us_)) {
      result = repeat_held(out);
      break;
    }
    if (drained) {
      set_end();
      result = DECODER_EOF;
      break;
    }
    if (r != AVERROR(EAGAIN)) {
      result = DECODER_AGAIN;
      break;
    }
    PacketQueue::Kind kind = PacketQueue::PACKET;
    // An empty queue is waited on while the read thread fills it; AGAIN
    // after the wait's bound (a stalled input) or when the read thread
    // waits for the other stream to be read.
    int g = queue.wait_get(pkt, &kind, PACKET_WAIT);
    if (g == -1) {
      result = DECODER_FAILED;
      break;
    }
    if (g == -11) {
      result = DECODER_AGAIN;
      break;
    }
    wake_reader();
    if (kind == PacketQueue::FLUSH_MARKER) {
      set_end();
      result = DECODER_EOF;
      break;
    }
    if (kind == PacketQueue::END_MARKER) {
      end_marker_seen = true;
      avcodec_send_packet(ctx, nullptr);
      continue;
    }
    correct_timestamps(ist, pkt);
    note_packet(ist, pkt);
    if (!video && audio_pass_start_) {
      audio_pass_start_ = false;
      mark_pre_skip(pkt);
    }
    // A file read in parts: each part's pictures and sound go to its own
    // decoders, after the frames of the part before came out of theirs.
    if (!parts_.empty()) {
      const int part = part_of(pkt->pos);
      if (parts.part < 0) {
        parts.part = std::max(part, 0);
        ctx = video ? video_codec() : audio_codec();
      } else if (part >= 0 && part != parts.part) {
        parts.waiting.reset(av_packet_alloc());
        if (!parts.waiting) {
          result = DECODER_NO_MEMORY;
          break;
        }
        av_packet_move_ref(parts.waiting.get(), pkt);
        parts.next = part;
        avcodec_send_packet(ctx, nullptr);
        continue;
      }
    }
    // Pictures before the range start are decoded only to reach it: those no
    // other picture refers to are not decoded at all.
    if (video)
      ctx->skip_frame = before_range_start(ist, pkt) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    r = avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    // A damaged packet is dropped and the next one taken in this call: a
    // stretch of lost data must not cost the caller a wait per packet (a
    // second of pictures at a thousand a second took a minute).
    if (r < 0 && r != AVERROR(EAGAIN)) Reader_Progress::note();
  }
  av_packet_free(&pkt);
  // A frame is handed on with a success only: the end of the range comes
  // with the frame past it decoded, which the caller must not see (its
  // sizes would stand for the next frame the caller fills).
  if (result < 0) av_frame_unref(out);
  return result;
}

double CMovieDecoder2::max_frame_duration() {
  if (input_ != nullptr && (input_->iformat->flags & AVFMT_TS_DISCONT)) return 10.0;
  return 3600.0;
}

void CMovieDecoder2::get_audio_params(Audio_Params* params) {
  if (params == nullptr || audio_.index < 0) return;
  params->sample_format = audio_.sample_format;
  params->sample_rate = audio_.sample_rate;
  params->channels = audio_.channels;
  params->channel_layout = audio_.channel_layout;
}

std::string CMovieDecoder2::pix_fmts_text() {
  const AVCodecContext* ctx = video_.codec_context.get();
  if (ctx == nullptr) return {};
  if (ctx->pix_fmt != AV_PIX_FMT_NONE) {
    const char* name = av_get_pix_fmt_name(ctx->pix_fmt);
    return name != nullptr ? name : "";
  }
  std::string text;
  for (const AVPixelFormat* p = video_.codec->pix_fmts; p != nullptr && *p != AV_PIX_FMT_NONE;
       ++p) {
    const char* name = av_get_pix_fmt_name(*p);
    if (name == nullptr) continue;
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}

std::string CMovieDecoder2::sample_fmts_text() {
  const AVCodecContext* ctx = audio_.codec_context.get();
  if (ctx == nullptr) return {};
  if (ctx->sample_fmt != AV_SAMPLE_FMT_NONE) {
    const char* name = av_get_sample_fmt_name(ctx->sample_fmt);
    return name != nullptr ? name : "";
  }
  std::string text;
  for (const AVSampleFormat* p = audio_.codec->sample_fmts;
       p != nullptr && *p != AV_SAMPLE_FMT_NONE; ++p) {
    const char* name = av_get_sample_fmt_name(*p);
    if (name == nullptr) continue;
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}

std::string CMovieDecoder2::sample_rates_text() {
  const AVCodecContext* ctx = audio_.codec_context.get();
  if (ctx == nullptr) return {};
  if (ctx->sample_rate != 0) return std::to_string(ctx->sample_rate);
  std::string text;
  for (const int* p = audio_.codec->supported_samplerates; p != nullptr && *p != 0; ++p) {
    if (!text.empty()) text += '|';
    text += std::to_string(*p);
  }
  return text;
}

std::string CMovieDecoder2::channel_layouts_text() {
  const AVCodecContext* ctx = audio_.codec_context.get();
  if (ctx == nullptr) return {};
  // Channel masks are written in hexadecimal, as the aformat filter reads "0x..." texts.
  const uint64_t mask = layout_mask(ctx->ch_layout);
  if (mask != 0) return hex_layout(mask);
  std::string text;
  for (const AVChannelLayout* p = audio_.codec->ch_layouts; p != nullptr && p->nb_channels != 0;
       ++p) {
    const uint64_t m = layout_mask(*p);
    if (m == 0) continue;
    if (!text.empty()) text += '|';
    text += hex_layout(m);
  }
  return text;
}

int CMovieDecoder2::decode_cover(AVFrame* frame) {
  AVCodecContext* ctx = video_.codec_context.get();
  avcodec_flush_buffers(ctx);
  int r = avcodec_send_packet(ctx, &video_.stream->attached_pic);
  if (r >= 0) r = avcodec_send_packet(ctx, nullptr);
  if (r >= 0) r = avcodec_receive_frame(ctx, frame);
  avcodec_flush_buffers(ctx);
  if (r < 0) return -1;
  frame->pts = 0;
  return 0;
}

int CMovieDecoder2::decode_frame_at(int64_t* position_us, AVFrame** frame) {
  if (position_us == nullptr || frame == nullptr) return -1;
  if (input_ == nullptr || video_.index < 0 || video_.codec_context == nullptr) return -1;
  if (read_thread_.joinable() && !read_finished_) return -1;
  join_read_thread();
  if (*frame == nullptr) *frame = av_frame_alloc();
  if (*frame == nullptr) return -1;
  at_input_start_ = false;

  std::lock_guard<std::mutex> guard(video_decode_lock_);
  AVFormatContext* fc = input_.get();
  AVCodecContext* ctx = video_.codec_context.get();
  ctx->skip_frame = AVDISCARD_DEFAULT;
  if (video_.attached_picture) return decode_cover(*frame);
  AVStream* st = video_.stream;
  const AVRational tb = st->time_base;
  const int64_t s0 = start_time_us();
  int read_failures = 0;
  Read_Failures failures;
  int decode_errors = 0;
  int non_key_pictures = 0;
  int packets = 0;
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return -1;
  int result = -1;
  const int64_t stream_start =
      st->start_time != AV_NOPTS_VALUE ? av_rescale_q(st->start_time, tb, MICROSECONDS) - s0 : 0;
  // The search reads from the stream's start: stepping back gives no more.
  bool from_start = false;

  const int64_t length = length_us();
  // Joined recordings are searched from the places the probe noted, on one
  // clock (see position_at_range_start).
  const Joined_Places* places = joined_places();
  Timestamp_Joins joins;
  auto seek = [&]() {
    int64_t p = *position_us;
    if (length != AV_NOPTS_VALUE && length != INT64_MAX && p > length - 500000) {
      p = std::max(stream_start, length - 500000);
    }
    from_start = p <= stream_start;
    avcodec_flush_buffers(ctx);
    arm_deadline(read_work_ms_);
    if (places == nullptr) {
      return av_seek_frame(fc, video_.index, av_rescale_q(p + s0, MICROSECONDS, tb),
                           AVSEEK_FLAG_BACKWARD) >= 0;
    }
    Joined_Places::Place place;
    if (!places->before(p + s0, true, false, place)) place = Joined_Places::Place{};
    joins.start_at(place.offset_us);
    from_start = from_start || place.pos == 0;
    return av_seek_frame(fc, -1, place.pos, AVSEEK_FLAG_BYTE) >= 0;
  };
  // Whether the decoded picture ends the search: a key picture, or any once
  // enough others came. Its time becomes the file's.
  auto accept = [&]() {
    if (!(*frame)->key_frame && non_key_pictures++ < 5) {
      av_frame_unref(*frame);
      return false;
    }
    if ((*frame)->best_effort_timestamp != AV_NOPTS_VALUE) {
      (*frame)->pts = av_rescale_q((*frame)->best_effort_timestamp, tb, MICROSECONDS) - s0;
    }
    say_pixel_shape(st, *frame);
    return true;
  };

  // A key packet that comes first after a seek holds the picture the search
  // takes. Draining the decoder gives that picture at once, where picture
  // threads would hold it back until as many packets as threads were sent.
  // Only for whole pictures: a field-coded stream sends half a picture per
  // packet. Where draining gives no key picture, the search starts again
  // without it.
  bool may_drain = st->codecpar->field_order == AV_FIELD_PROGRESSIVE;
  bool searching = true;
  while (searching && seek()) {
    bool first_packet = true;
    while (true) {
      if (++packets > MAX_SEARCH_PACKETS) {
        searching = false;
        break;
      }
      arm_deadline(read_work_ms_);
      int r = av_read_frame(fc, pkt);
      if (r < 0) {
        if (failures.read_on(r)) continue;
        failures = Read_Failures();
        // The end of what can be read: the decoder gives up the pictures it
        // still holds.
        avcodec_send_packet(ctx, nullptr);
        const bool decoded = avcodec_receive_frame(ctx, *frame) == 0;
        if (decoded && accept()) {
          result = 0;
          searching = false;
          break;
        }
        *position_us -= 500000;
        if (++read_failures >= 12) searching = false;
        if (from_start) {
          // Stepping back would read the same again. Read to the end of the
          // input without a picture: no position has one.
          searching = false;
          if (!decoded && r == AVERROR_EOF && (fc->pb == nullptr || avio_feof(fc->pb)))
            result = AVERROR_EOF;
        }
        break;
      }
      failures.read_one();
      if (pkt->stream_index != video_.index) {
        av_packet_unref(pkt);
        continue;
      }
      if (places != nullptr) joins.follow(pkt, tb);
      const bool drain = may_drain && first_packet && (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      first_packet = false;
      r = avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      if (r < 0 && r != AVERROR(EAGAIN)) {
        if (++decode_errors > 20) searching = false;
        if (!searching) break;
        continue;
      }
      if (drain) {
        avcodec_send_packet(ctx, nullptr);
        if (avcodec_receive_frame(ctx, *frame) == 0 && (*frame)->key_frame && accept()) {
          result = 0;
          searching = false;
          break;
        }
        av_frame_unref(*frame);
        may_drain = false;
        break;
      }
      r = avcodec_receive_frame(ctx, *frame);
      if (r == AVERROR(EAGAIN)) continue;
      if (r < 0) {
        if (++decode_errors > 20) searching = false;
        if (!searching) break;
        continue;
      }
      if (accept()) {
        result = 0;
        searching = false;
      } else {
        *position_us -= 500000;
      }
      break;
    }
  }
  av_packet_free(&pkt);
  avcodec_flush_buffers(ctx);
  deadline_.disarm();
  return result;
}

}  // namespace mev::svc::multimedia
