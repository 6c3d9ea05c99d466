#include "services/multimedia/media/media_probe.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "common/log/log_manager.h"
#include "services/multimedia/geometry/pixel_shape.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/cut_analysis.h"
#include "services/multimedia/media/decodable_end.h"
#include "services/multimedia/media/display_turns.h"
#include "services/multimedia/media/input_format.h"
#include "services/multimedia/media/input_interrupt.h"
#include "services/multimedia/media/media_extent.h"
#include "services/multimedia/media/remembered_readings.h"
#include "services/multimedia/media/picture_bit_rate.h"
#include "services/multimedia/media/work_deadline.h"

namespace mev::svc::multimedia {

namespace {

std::atomic<int64_t> g_default_picture_duration_us{PICTURE_DURATION_US};

// Probing one input never works longer than this (the probing thread's
// processor time, which a busy machine does not stretch): a damaged or
// endless input gives up instead of holding a request thread.
std::atomic<int> g_probe_work_ms{PROBE_WORK_MS};

// A still picture has at most this many frames and no known picture
// duration of this length or more.
constexpr int64_t STILL_MAX_FRAMES = 9;
constexpr int64_t STILL_MAX_DURATION_US = 100000;
// The pictures of an animation are counted up to this many.
constexpr int MAX_COUNTED_PICTURES = 100000;
// Bounds of the reading that learns the format of sound that begins late.
constexpr int MAX_LEARNING_READS = 4096;
constexpr int MAX_LEARNING_PACKETS = 64;
// Packets read at most to reach pictures that begin with a later recording.
constexpr int MAX_PICTURE_LEARNING_READS = 65536;
// The bytes at a file's head that tell whether it is media at all.
constexpr int HEAD_BYTES = 64 * 1024;

bool rational_set(AVRational r) { return r.num != 0 && r.den != 0; }

int64_t to_us(int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, AVRational{1, AV_TIME_BASE});
}

// Opens a decoder for the stream, as the engine's decoders will; null when
// the stream cannot be decoded.
Codec_Context_Ptr open_decoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  Codec_Context_Ptr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

bool known_duration(int64_t duration_us) { return duration_us != MEDIA_NO_TIME && duration_us > 0; }

AVRational picture_rate(const AVStream* stream) {
  return rational_set(stream->avg_frame_rate) ? stream->avg_frame_rate : stream->r_frame_rate;
}

// Readers of picture files: one picture, or an animation whose header may
// tell neither its number of pictures nor its length.
bool is_picture_format(const AVFormatContext* input) {
  const std::string name = input->iformat->name;
  return name == "image2" || name == "apng" || name == "gif" ||
         (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// Whether the file's content (not its name) is of a format the media
// library reads.
bool content_is_media(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> head(HEAD_BYTES + AVPROBE_PADDING_SIZE, 0);
  in.read(reinterpret_cast<char*>(head.data()), HEAD_BYTES);
  const auto read = static_cast<int>(in.gcount());
  if (read <= 0) return false;
  AVProbeData data{};
  data.filename = "";
  data.buf = head.data();
  data.buf_size = read;
  int score = 0;
  return av_probe_input_format3(&data, 1, &score) != nullptr && score >= AVPROBE_SCORE_RETRY;
}

// The pictures of a picture file, counted by reading its packets, and where
// the last one ends (µs on the file's clock).
struct Picture_Count {
  int64_t frames = 0;
  int64_t end_us = MEDIA_NO_TIME;
};

Picture_Count count_pictures(AVFormatContext* input, const AVStream* stream) {
  Picture_Count count;
  Packet_Ptr packet(av_packet_alloc());
  if (!packet) return count;
  for (int read = 0; read < MAX_COUNTED_PICTURES; ++read) {
    if (av_read_frame(input, packet.get()) < 0) break;
    if (packet->stream_index == stream->index) {
      ++count.frames;
      const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (at != AV_NOPTS_VALUE) {
        const int64_t end = to_us(at + std::max<int64_t>(packet->duration, 0), stream->time_base);
        count.end_us = count.end_us == MEDIA_NO_TIME ? end : std::max(count.end_us, end);
      }
    }
    av_packet_unref(packet.get());
  }
  return count;
}

// The pictures' length as the file itself gives it: the stream's duration,
// the span of the counted pictures, else the container's duration. (A
// length worked out from one picture and a guessed rate is none.)
int64_t own_picture_duration_us(const AVFormatContext* input, const AVStream* stream,
                                const Picture_Count& counted) {
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return to_us(stream->duration, stream->time_base);
  if (counted.frames > 1 && counted.end_us != MEDIA_NO_TIME) {
    const int64_t start =
        stream->start_time != AV_NOPTS_VALUE ? to_us(stream->start_time, stream->time_base) : 0;
    return counted.end_us - start;
  }
  return input->duration;
}

// Fills the probe's sound from the first frame of the stream with this id
// (a transport stream's PID) that decodes, read from where its first packet
// lies (bytes): for sound the file's head does not describe, which begins
// with a later recording joined into the file (its stream is made when the
// reading meets the recording that lists it). False when none decodes
// within a bounded reading.
bool learn_sound(MediaProbe& probe, AVFormatContext* input, int stream_id, int64_t pos) {
  Codec_Context_Ptr codec;
  int index = -1;
  Packet_Ptr packet(av_packet_alloc());
  Av_Frame_Ptr frame(av_frame_alloc());
  if (!packet || !frame || pos < 0 || av_seek_frame(input, -1, pos, AVSEEK_FLAG_BYTE) < 0)
    return false;
  for (int read = 0, sent = 0; read < MAX_LEARNING_READS && sent < MAX_LEARNING_PACKETS; ++read) {
    if (av_read_frame(input, packet.get()) < 0) break;
    const AVStream* stream = input->streams[packet->stream_index];
    const bool ours = stream->id == stream_id &&
                      stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                      (index < 0 || index == packet->stream_index);
    if (ours && index < 0) {
      index = packet->stream_index;
      codec = open_decoder(stream);
      if (!codec) return false;
    }
    if (ours) {
      ++sent;
      avcodec_send_packet(codec.get(), packet.get());
    }
    av_packet_unref(packet.get());
    if (!ours || avcodec_receive_frame(codec.get(), frame.get()) < 0) continue;
    if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) continue;
    probe.has_audio = true;
    probe.audio_codec_name = codec->codec->name;
    probe.sample_rate = frame->sample_rate;
    probe.audio_bit_rate = codec->bit_rate;
    probe.channels = frame->ch_layout.nb_channels;
    probe.channel_count = frame->ch_layout.nb_channels;
    probe.channel_layout =
        frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    probe.late_audio_stream = index;
    probe.late_audio_pos = pos;
    return true;
  }
  return false;
}

// Fills the probe's picture size from the first picture of the stream that
// decodes, read from the file's start: for pictures that begin only with a
// later recording joined into the file, which the stream analysis did not
// reach. False when none decodes within a bounded reading.
bool learn_pictures(MediaProbe& probe, AVFormatContext* input, const AVStream* stream) {
  const AVCodec* found = avcodec_find_decoder(stream->codecpar->codec_id);
  if (found == nullptr) return false;
  Codec_Context_Ptr codec(avcodec_alloc_context3(found));
  Packet_Ptr packet(av_packet_alloc());
  Av_Frame_Ptr frame(av_frame_alloc());
  if (!codec || !packet || !frame ||
      avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
    return false;
  // One thread: a picture comes out as soon as it decodes.
  codec->thread_count = 1;
  if (avcodec_open2(codec.get(), found, nullptr) < 0 ||
      av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE) < 0)
    return false;
  for (int read = 0, sent = 0; read < MAX_PICTURE_LEARNING_READS && sent < MAX_LEARNING_PACKETS;
       ++read) {
    if (av_read_frame(input, packet.get()) < 0) break;
    const bool ours = packet->stream_index == stream->index;
    if (ours) {
      ++sent;
      avcodec_send_packet(codec.get(), packet.get());
    }
    av_packet_unref(packet.get());
    if (!ours || avcodec_receive_frame(codec.get(), frame.get()) < 0) continue;
    if (frame->width <= 0 || frame->height <= 0) continue;
    probe.video_codec_name = codec->codec->name;
    probe.width = frame->width;
    probe.height = frame->height;
    probe.late_picture_format = frame->format;
    return true;
  }
  return false;
}

int64_t later(int64_t a, int64_t b) {
  if (a == MEDIA_NO_TIME) return b;
  if (b == MEDIA_NO_TIME) return a;
  return std::max(a, b);
}

// A stream's end, unless a reading of the whole file found it ending well
// before.
int64_t no_later_than_read(int64_t end_us, int64_t read_end_us) {
  if (end_us == MEDIA_NO_TIME || read_end_us == MEDIA_NO_TIME) return end_us;
  return read_end_us + DAMAGE_MARGIN_US < end_us ? read_end_us : end_us;
}

// The end a stream lists for itself (µs on the file's clock), MEDIA_NO_TIME
// where it lists none. A Matroska reader gives a picture stream the
// segment's length (sound that goes on after the last picture would make
// the pictures look cut short): there a stream's own end is the DURATION
// tag its muxer wrote, if any (the time its last frame ends, on the file's
// clock). Where the lengths come from the timestamps (MPEG-TS and program
// streams list none), the reader gives each stream the span of the file's
// packets: pictures that stop or come seconds apart before the sound ends
// would look cut short.
int64_t own_listed_end_us(const AVFormatContext* input, const AVStream* stream) {
  if (input->duration_estimation_method == AVFMT_DURATION_FROM_PTS) return MEDIA_NO_TIME;
  if (std::strncmp(input->iformat->name, "matroska", 8) != 0)
    return stream->duration != AV_NOPTS_VALUE && stream->duration > 0 ? listed_end_us(input, stream)
                                                                      : MEDIA_NO_TIME;
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
  unsigned hours = 0;
  unsigned minutes = 0;
  double seconds = 0;
  if (tag == nullptr || std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3)
    return MEDIA_NO_TIME;
  return (int64_t{hours} * 3600 + minutes * 60) * AV_TIME_BASE +
         static_cast<int64_t>(seconds * AV_TIME_BASE);
}

// Finding joined recordings reads the whole file (a transport stream's
// packet headers, else its packets): what a whole reading found is kept
// for the file as it was then.
Remembered_Readings<Joined_Ends>& remembered_joins() {
  static Remembered_Readings<Joined_Ends> joins;
  return joins;
}

Joined_Ends joins_of(const std::string& file, AVFormatContext* input, const AVStream* video,
                     const AVStream* audio) {
  const int video_index = video != nullptr ? video->index : -1;
  const int audio_index = audio != nullptr ? audio->index : -1;
  Joined_Ends ends;
  if (remembered_joins().find(file, video_index, audio_index, ends)) return ends;
  if (reads_transport_packets(input)) {
    ends = transport_joined_ends(input, video, audio);
  } else {
    // Read to the file's end whatever it takes: the probe's bound on its
    // work is for a call that a damaged input holds up, and would make what
    // is found of a long file depend on the machine's speed.
    const auto* check = static_cast<const AVIOInterruptCB*>(input->opaque);
    set_interrupt_check(input, nullptr);
    ends = joined_ends(input, video, audio);
    set_interrupt_check(input, check);
  }
  if (ends.whole) remembered_joins().keep(file, video_index, audio_index, ends);
  return ends;
}

// Fills the probe's times of a video or sound file: where it starts, where
// each stream's readable data ends and the lengths, listed and readable.
// True when it read packets of the input (its end) to learn them. A
// reading of the whole file gives the pictures' bit rate too (0: none).
bool time_streams(MediaProbe& probe, AVFormatContext* input, const AVStream* video,
                  const AVStream* audio, const Picture_Count& counted, bool read_tail,
                  int64_t& picture_bit_rate) {
  Media_Span listed = media_span(input, video, audio);
  if (listed.first_us == MEDIA_NO_TIME) listed.first_us = 0;
  int64_t video_end = video != nullptr ? listed_end_us(input, video) : MEDIA_NO_TIME;
  const int64_t audio_listed_end = audio != nullptr ? listed_end_us(input, audio) : MEDIA_NO_TIME;
  int64_t audio_end = audio_listed_end;
  if (video != nullptr && counted.end_us != MEDIA_NO_TIME) video_end = counted.end_us;
  // Without a listed length the pictures' number and rate tell it.
  if (video != nullptr && video_end == MEDIA_NO_TIME && probe.frame_count > 0 &&
      rational_set(picture_rate(video))) {
    const AVRational rate = picture_rate(video);
    video_end =
        listed.first_us + av_rescale(probe.frame_count, int64_t{AV_TIME_BASE} * rate.den, rate.num);
  }
  listed.end_us = later(listed.end_us, later(video_end, audio_end));

  // An index that shows every packet in the file makes reading the tail
  // needless: the data reaches the listed end.
  const bool reads = read_tail && !index_shows_whole(input, video, audio);
  // Recordings joined into one file: the listed length is the last one's
  // alone, on a clock that started again; the file is read on one clock.
  Joined_Ends joined;
  if (reads && timestamps_may_jump(input)) {
    joined = joins_of(probe.file_name, input, video, audio);
    if (!joined.whole) {
      bo_log(bo::common::LM_INFO, "MediaProbe::probe: %s not read to its end for joins\n",
             probe.file_name.c_str());
    }
  }
  // Sound the file's head does not describe (it begins with a later
  // recording joined into the file) is learnt where it begins; sound whose
  // format cannot be learnt cannot be played.
  const bool sound_undescribed = audio == nullptr || probe.sample_rate <= 0 || probe.channels <= 0;
  if (sound_undescribed && joined.whole && joined.audio_id >= 0 &&
      learn_sound(probe, input, joined.audio_id, joined.audio_first_pos)) {
    audio = input->streams[probe.late_audio_stream];
    audio_end = joined.audio_us;
    bo_log(bo::common::LM_INFO,
           "MediaProbe::probe: %s has sound from byte %lld on, not described at its head\n",
           probe.file_name.c_str(), static_cast<long long>(joined.audio_first_pos));
  }
  if (audio != nullptr && (probe.sample_rate <= 0 || probe.channels <= 0)) {
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: the sound of %s has no format\n",
           probe.file_name.c_str());
    probe.has_audio = false;
    audio = nullptr;
    audio_end = MEDIA_NO_TIME;
  }
  // Where a reading may start by bytes: the reader's own seek by time in
  // such a container lands past the key picture before the time.
  if (joined.whole) probe.joined_places.places = joined.places;
  picture_bit_rate = joined.whole ? joined.picture_bit_rate : 0;
  if (joined.whole && joined.joins > 0) {
    if (joined.video_us != MEDIA_NO_TIME) video_end = joined.video_us;
    if (joined.audio_us != MEDIA_NO_TIME) audio_end = joined.audio_us;
    probe.first_join_us = joined.first_join_us - listed.first_us;
    // A stream that begins with a later recording begins where it does.
    const auto begins = [&](int64_t first_us) {
      return first_us != MEDIA_NO_TIME && first_us > listed.first_us + DAMAGE_MARGIN_US
                 ? first_us - listed.first_us
                 : 0;
    };
    if (video != nullptr) probe.video_start_us = begins(joined.video_first_us);
    if (audio != nullptr) probe.audio_start_us = begins(joined.audio_first_us);
    bo_log(bo::common::LM_INFO,
           "MediaProbe::probe: %s joins %d recordings; the first join at %lld us\n",
           probe.file_name.c_str(), joined.joins + 1, static_cast<long long>(probe.first_join_us));
  } else if (read_tail) {
    if (reads) {
      const Readable_Ends ends = readable_ends(input, video, audio);
      if (ends.video_us != MEDIA_NO_TIME) video_end = ends.video_us;
      if (ends.audio_us != MEDIA_NO_TIME) audio_end = ends.audio_us;
    }
    // A file read whole on one clock ends where that reading found its
    // streams end: the end the container lists and its tail's times can come
    // from one packet whose time was damaged, far past its neighbours'.
    if (joined.whole) {
      video_end = no_later_than_read(video_end, joined.video_us);
      audio_end = no_later_than_read(audio_end, joined.audio_us);
    }
    // Data read to its end may still hold nothing a decoder takes past some
    // point; a stream of which not one frame decodes has no length. An
    // input read no further than its analysis is looked at through its
    // index, and stays so. Pictures and sound are looked at each: a damaged
    // index or damaged headers can take one stream and leave the other
    // whole, and a save holds each stream as far as it decodes.
    const auto decodable = [&](const AVStream* stream, int64_t end) {
      const int64_t found = decodable_end_us(input, stream, listed.first_us, end, !reads);
      return found == MEDIA_NO_TIME ? listed.first_us : found;
    };
    if (audio != nullptr) audio_end = decodable(audio, audio_end);
    if (video != nullptr) video_end = decodable(video, video_end);
  }
  const int64_t end = later(video_end, audio_end);
  const auto from_start = [&](int64_t t) {
    return t != MEDIA_NO_TIME ? std::max<int64_t>(t - listed.first_us, 0) : 0;
  };
  probe.start_us = listed.first_us;
  probe.video_duration_us = from_start(video_end);
  probe.audio_duration_us = from_start(audio_end);
  // A cover picture lasts as long as the sound.
  if (probe.attached_picture) probe.video_duration_us = probe.audio_duration_us;
  probe.duration_us = from_start(end);
  probe.listed_duration_us = listed.length_us();
  // Data that ends well before the listed end: of the whole file, or of a
  // stream that lists its own length (MP4 does; a Matroska stream's sound may
  // end before its pictures without any damage).
  const auto short_of = [&](const AVStream* stream, int64_t readable_end) {
    if (stream == nullptr || readable_end == MEDIA_NO_TIME) return false;
    const int64_t own_end = own_listed_end_us(input, stream);
    return own_end != MEDIA_NO_TIME && readable_end + DAMAGE_MARGIN_US < own_end;
  };
  // Joined recordings list a length on the clock of none of them (the span
  // from the first one's start to the last one's end, which a clock that
  // jumped forward makes an hour): only their data read on one clock tells.
  const bool joins = joined.whole && joined.joins > 0;
  probe.damaged = read_tail && !joins && length_is_listed(input) &&
                  ((listed.end_us != MEDIA_NO_TIME && end != MEDIA_NO_TIME &&
                    end + DAMAGE_MARGIN_US < listed.end_us) ||
                   short_of(video, video_end) || short_of(audio, audio_end));
  // A recording whose pictures or sound no decoder takes: the file is taken
  // at what decodes, against the length of all its recordings.
  if (joins &&
      (joined.pictures_lost_us != MEDIA_NO_TIME || joined.sound_lost_us != MEDIA_NO_TIME)) {
    probe.damaged = true;
    probe.listed_duration_us = std::max(from_start(joined.whole_end_us), probe.duration_us);
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: %s has a recording whose %s no decoder takes\n",
           probe.file_name.c_str(),
           joined.pictures_lost_us != MEDIA_NO_TIME ? "pictures" : "sound");
  }
  if (probe.damaged) {
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: %s is readable to %lld us of %lld us\n",
           probe.file_name.c_str(), static_cast<long long>(probe.duration_us),
           static_cast<long long>(probe.listed_duration_us));
  }
  return reads;
}

}  // namespace

int64_t default_picture_duration_us() { return g_default_picture_duration_us.load(); }

void set_default_picture_duration_us(int64_t duration_us) {
  g_default_picture_duration_us.store(duration_us);
}

void set_probe_work_ms(int work_ms) { g_probe_work_ms.store(work_ms); }

void MediaProbe::reset() { *this = MediaProbe(); }

void MediaProbe::set_pixel_shape(AVRational shape) {
  pixel_shape_num = shape.num;
  pixel_shape_den = shape.den;
}

AVRational MediaProbe::pixel_shape() const { return AVRational{pixel_shape_num, pixel_shape_den}; }

int MediaProbe::probe(const std::string& file, Input_Ptr* analysed) {
  if (analysed != nullptr) analysed->reset();
  file_name = file;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  file_size = error ? 0 : static_cast<int64_t>(size);

  Work_Deadline deadline;
  deadline.arm(g_probe_work_ms.load());
  const AVIOInterruptCB check{&work_deadline_passed, &deadline};
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return AVERROR(ENOMEM);
  // The check goes with this call; an input handed over gets its taker's.
  forward_interrupts(raw, &check);

  const bool lavfi = media_kind == MEDIA_KIND_LAVFI;
  const AVInputFormat* format = nullptr;
  if (lavfi) {
    format = find_input_format("lavfi");
    if (format == nullptr) {
      avformat_free_context(raw);
      return -1;
    }
  }
  // avformat_open_input frees the context when it fails.
  int result = avformat_open_input(&raw, file.c_str(), format, nullptr);
  if (result < 0) {
    known_format = !lavfi && content_is_media(file);
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: cannot open %s\n", file.c_str());
    return result;
  }
  known_format = true;
  Input_Ptr input(raw);
  result = avformat_find_stream_info(input.get(), nullptr);
  if (result < 0) {
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: no stream information in %s\n", file.c_str());
    return result;
  }
  if (const char* missing = undescribed_by_cut_analysis(input.get(), deadline)) {
    bo_log(bo::common::LM_INFO,
           "MediaProbe::probe: the analysis of %s used its %d ms of work before it found %s\n",
           file.c_str(), g_probe_work_ms.load(), missing);
    return -1;
  }

  const AVStream* video = nullptr;
  AVRational tagged_shape{0, 1};
  const int video_index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video_index >= 0) {
    video = input->streams[video_index];
    Codec_Context_Ptr codec = open_decoder(video);
    if (!codec) return -1;
    if (rational_set(video->time_base)) {
      video_codec_name = codec->codec->name;
      width = codec->width;
      height = codec->height;
      video_bit_rate = listed_picture_rate_is_a_claim(input.get(), video) ? 0 : codec->bit_rate;
    }
    frame_count = video->nb_frames;
    display_turns = multimedia::display_turns(video);
    tagged_shape = tagged_pixel_shape(video->sample_aspect_ratio, codec->sample_aspect_ratio);
    attached_picture = (video->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    // Stream analysis decodes a picture to learn its size; a header it could
    // not read leaves 0 x 0, and such pictures cannot be shown. Pictures
    // that begin only with a later recording joined into the file lie past
    // the analysis: their size is learnt where they begin.
    if ((width <= 0 || height <= 0) && timestamps_may_jump(input.get()) &&
        learn_pictures(*this, input.get(), video)) {
      bo_log(bo::common::LM_INFO, "MediaProbe::probe: the pictures of %s begin past its head\n",
             file.c_str());
    }
    if (width <= 0 || height <= 0) {
      bo_log(bo::common::LM_INFO, "MediaProbe::probe: no picture size in %s\n", file.c_str());
      return -1;
    }
    has_video = true;
  }

  const AVStream* audio = nullptr;
  const int audio_index =
      av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
  if (audio_index >= 0) {
    audio = input->streams[audio_index];
    Codec_Context_Ptr codec = open_decoder(audio);
    if (!codec || !rational_set(audio->time_base)) return -1;
    audio_codec_name = codec->codec->name;
    sample_rate = codec->sample_rate;
    audio_bit_rate = codec->bit_rate;
    channels = codec->ch_layout.nb_channels;
    channel_count = codec->ch_layout.nb_channels;
    channel_layout =
        codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codec->ch_layout.u.mask : 0;
    has_audio = true;
  }
  if (!has_video && !has_audio) return -1;
  // A cover picture beside sound has no time of its own: it is shown for
  // the sound's length. Without sound it is a still picture.
  if (attached_picture && !has_audio) attached_picture = false;

  Picture_Count counted;
  if (has_video && !has_audio && frame_count <= 0 && is_picture_format(input.get())) {
    counted = count_pictures(input.get(), video);
    frame_count = counted.frames;
  }
  const int64_t own_duration =
      has_video ? own_picture_duration_us(input.get(), video, counted) : MEDIA_NO_TIME;
  if (has_video && !has_audio && frame_count <= STILL_MAX_FRAMES &&
      !(known_duration(own_duration) && own_duration >= STILL_MAX_DURATION_US)) {
    if (!lavfi) media_kind = MEDIA_KIND_PICTURE;
    duration_us = default_picture_duration_us();
    set_pixel_shape(still_pixel_shape(tagged_shape));
    return 0;
  }
  if (!lavfi) media_kind = has_video ? MEDIA_KIND_VIDEO : MEDIA_KIND_AUDIO;
  if (has_video) set_pixel_shape(video_pixel_shape(tagged_shape, width, height));
  // Generated sources have no end to read, and counted pictures need none.
  int64_t read_rate = 0;
  const bool read_on = time_streams(*this, input.get(), attached_picture ? nullptr : video, audio,
                                    counted, !lavfi && counted.frames == 0, read_rate);
  if (has_video && video_bit_rate <= 0 && !attached_picture && !lavfi)
    measured_video_bit_rate =
        read_rate > 0 ? read_rate : measured_picture_bit_rate(input.get(), video, read_on);
  // Pictures seconds apart (a screen recording's) are shown held: the bits
  // the file lists for them count per picture, at the rate they are shown.
  if (video_bit_rate > 0 && frame_count > 1 && video_duration_us > 0) {
    const double per_second = static_cast<double>(frame_count) * AV_TIME_BASE / video_duration_us;
    if (per_second < MIN_PICTURE_RATE)
      video_bit_rate = static_cast<int64_t>(video_bit_rate * SPARSE_PICTURE_RATE / per_second);
  }
  // An input read no further than its analysis can be decoded from there.
  if (analysed != nullptr && !lavfi && !read_on && counted.frames == 0) {
    set_interrupt_check(input.get(), nullptr);
    *analysed = std::move(input);
  }
  return 0;
}

}  // namespace mev::svc::multimedia
