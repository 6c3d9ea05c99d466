#pragma once
// What an encode wrote (sizes, rates, lengths), read so that the ffmpeg tool
// can be asked to write the same.

#include <cstdint>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
}

namespace aro::bench {

struct Output_Figures {
  int width = 0;
  int height = 0;
  AVRational rate{0, 1};  // the pictures' average rate
  bool has_audio = false;
  int sample_rate = 0;
  int channels = 0;
  double video_s = 0;
  double audio_s = 0;
  int64_t size_bytes = 0;
};

// False when the file cannot be read or has no pictures.
inline bool probe(const std::filesystem::path& file, Output_Figures& out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
  const bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  for (unsigned i = 0; ok && i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const double length = s->duration > 0 ? s->duration * av_q2d(s->time_base) : 0;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      out.width = s->codecpar->width;
      out.height = s->codecpar->height;
      out.rate = s->avg_frame_rate;
      out.video_s = length;
    } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      out.has_audio = true;
      out.sample_rate = s->codecpar->sample_rate;
      out.channels = s->codecpar->ch_layout.nb_channels;
      out.audio_s = length;
    }
  }
  avformat_close_input(&format);
  std::error_code error;
  out.size_bytes = static_cast<int64_t>(std::filesystem::file_size(file, error));
  return ok && out.width > 0;
}

}  // namespace aro::bench
