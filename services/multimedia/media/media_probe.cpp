#include "services/multimedia/media/media_probe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/log/log_manager.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/display_turns.h"
#include "services/multimedia/media/input_format.h"

namespace mev::svc::multimedia {

namespace {

std::atomic<int64_t> g_default_picture_duration_us{PICTURE_DURATION_US};

// Probing never waits longer than this on one input: a damaged or endless
// input gives up instead of holding a request thread.
constexpr auto PROBE_DEADLINE = std::chrono::seconds(10);

// A still picture has at most this many frames and no known picture
// duration of this length or more.
constexpr int64_t STILL_MAX_FRAMES = 9;
constexpr int64_t STILL_MAX_DURATION_US = 100000;

struct Deadline {
  std::chrono::steady_clock::time_point end;
};

int deadline_passed(void* opaque) {
  auto* deadline = static_cast<Deadline*>(opaque);
  return std::chrono::steady_clock::now() > deadline->end ? 1 : 0;
}

bool rational_set(AVRational r) { return r.num != 0 && r.den != 0; }

int64_t to_us(int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, AVRational{1, AV_TIME_BASE});
}

// A stream's own duration (less its start time when known) in
// microseconds, else the container's; MEDIA_NO_TIME when neither is known.
int64_t stream_duration_us(const AVFormatContext* input, const AVStream* stream) {
  if (stream->duration != AV_NOPTS_VALUE && rational_set(stream->time_base)) {
    int64_t ticks = stream->duration;
    if (stream->start_time != AV_NOPTS_VALUE) ticks -= stream->start_time;
    return to_us(ticks, stream->time_base);
  }
  return input->duration;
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

// How far into the stream its data can be read: the time of the first
// packet its index places past the end of the file (a file cut short after
// its index was written in front). 0 when the index reaches no further
// than the file, or the stream has no index.
int64_t readable_until_us(const AVStream* stream, int64_t file_size) {
  if (file_size <= 0 || !rational_set(stream->time_base)) return 0;
  const int count = avformat_index_get_entries_count(stream);
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
    if (entry == nullptr || entry->pos < 0) return 0;
    if (entry->pos + entry->size > file_size)
      return std::max<int64_t>(0, to_us(entry->timestamp - start, stream->time_base));
  }
  return 0;
}

}  // namespace

int64_t default_picture_duration_us() { return g_default_picture_duration_us.load(); }

void set_default_picture_duration_us(int64_t duration_us) {
  g_default_picture_duration_us.store(duration_us);
}

void MediaProbe::reset() { *this = MediaProbe(); }

int MediaProbe::probe(const std::string& file) {
  file_name = file;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  file_size = error ? 0 : static_cast<int64_t>(size);

  Deadline deadline{std::chrono::steady_clock::now() + PROBE_DEADLINE};
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return AVERROR(ENOMEM);
  raw->interrupt_callback.callback = deadline_passed;
  raw->interrupt_callback.opaque = &deadline;

  const AVInputFormat* format = nullptr;
  if (media_kind == MEDIA_KIND_LAVFI) {
    format = find_input_format("lavfi");
    if (format == nullptr) {
      avformat_free_context(raw);
      return -1;
    }
  }
  // avformat_open_input frees the context when it fails.
  int result = avformat_open_input(&raw, file.c_str(), format, nullptr);
  if (result < 0) {
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: cannot open %s\n", file.c_str());
    return result;
  }
  Input_Ptr input(raw);
  result = avformat_find_stream_info(input.get(), nullptr);
  if (result < 0) {
    bo_log(bo::common::LM_INFO, "MediaProbe::probe: no stream information in %s\n", file.c_str());
    return result;
  }

  const int video_index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video_index >= 0) {
    const AVStream* stream = input->streams[video_index];
    Codec_Context_Ptr codec = open_decoder(stream);
    if (!codec) return -1;
    if (rational_set(stream->time_base)) {
      video_codec_name = codec->codec->name;
      width = codec->width;
      height = codec->height;
      video_bit_rate = codec->bit_rate;
    }
    const AVRational rate =
        rational_set(stream->avg_frame_rate) ? stream->avg_frame_rate : stream->r_frame_rate;
    if (stream->nb_frames > 0 && rational_set(rate)) {
      video_duration_us = av_rescale(stream->nb_frames, int64_t{AV_TIME_BASE} * rate.den, rate.num);
    } else {
      video_duration_us = stream_duration_us(input.get(), stream);
    }
    frame_count = stream->nb_frames;
    readable_duration_us = readable_until_us(stream, file_size);
    display_turns = multimedia::display_turns(stream);
    // Stream analysis decodes a picture to learn its size; a header it could
    // not read leaves 0 x 0, and such pictures cannot be shown.
    if (width <= 0 || height <= 0) {
      bo_log(bo::common::LM_INFO, "MediaProbe::probe: no picture size in %s\n", file.c_str());
      return -1;
    }
    has_video = true;
  }

  const int audio_index =
      av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
  if (audio_index >= 0) {
    const AVStream* stream = input->streams[audio_index];
    Codec_Context_Ptr codec = open_decoder(stream);
    if (!codec || !rational_set(stream->time_base)) return -1;
    audio_codec_name = codec->codec->name;
    sample_rate = codec->sample_rate;
    audio_bit_rate = codec->bit_rate;
    channels = codec->ch_layout.nb_channels;
    channel_count = codec->ch_layout.nb_channels;
    audio_duration_us = stream_duration_us(input.get(), stream);
    channel_layout =
        codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codec->ch_layout.u.mask : 0;
    has_audio = true;
  }
  input.reset();

  if (!has_video && !has_audio) return -1;

  const bool lavfi = media_kind == MEDIA_KIND_LAVFI;
  if (has_video && !has_audio && frame_count <= STILL_MAX_FRAMES &&
      !(known_duration(video_duration_us) && video_duration_us >= STILL_MAX_DURATION_US)) {
    if (!lavfi) media_kind = MEDIA_KIND_PICTURE;
    duration_us = default_picture_duration_us();
    return 0;
  }
  if (has_video) {
    if (!lavfi) media_kind = MEDIA_KIND_VIDEO;
    duration_us = video_duration_us;
    if (known_duration(audio_duration_us) && audio_duration_us >= video_duration_us) {
      duration_us = audio_duration_us;
    }
    if (readable_duration_us > 0) {
      bo_log(bo::common::LM_WARNING,
             "MediaProbe::probe: %s ends early: readable to %lld of %lld microseconds\n",
             file.c_str(), static_cast<long long>(readable_duration_us),
             static_cast<long long>(duration_us));
    }
    return 0;
  }
  if (!lavfi) media_kind = MEDIA_KIND_AUDIO;
  duration_us = audio_duration_us;
  return 0;
}

}  // namespace mev::svc::multimedia
