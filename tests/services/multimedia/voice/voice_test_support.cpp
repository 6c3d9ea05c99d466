/*
 * Makes sound for the voice tests and measures what comes back. sine() produces samples,
 * bytes_of() and wav_bytes() turn them into little-endian bytes with or without a WAV header, and
 * decode_audio() reads a file through FFmpeg into floats of its first channel. rms() and rms16()
 * reduce samples to one level on the same scale, so a test can compare loudness instead of exact
 * values, which lossy coding does not keep.
 */
#include "tests/services/multimedia/voice/voice_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aro::test::voice {
namespace {

// Writes the low byte first whatever the byte order of the host, as WAV requires: 0x1234 becomes
// 34 12.
void put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, uint16_t(v & 0xFFFF));
  put16(s, uint16_t(v >> 16));
}

// Reads sample i of the first channel, scaled so that full scale is 1.0. Planar formats keep that
// channel alone in data[0]; interleaved ones need a step of the channel count. A format not listed
// reads as silence.
float sample_at(const AVFrame* f, int i) {
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(
          f->data[0])[i * (f->format == AV_SAMPLE_FMT_FLT ? f->ch_layout.nb_channels : 1)];
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(
                 f->data[0])[i * (f->format == AV_SAMPLE_FMT_S16 ? f->ch_layout.nb_channels : 1)] /
             32768.0f;
    case AV_SAMPLE_FMT_S32P:
      return float(reinterpret_cast<const int32_t*>(f->data[0])[i] / 2147483648.0);
    default: return 0.0f;
  }
}

}  // namespace

std::vector<int16_t> sine(std::size_t n, double amplitude, double frequency_hz) {
  std::vector<int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Scaling by 32767 keeps an amplitude of up to 1.0 inside int16_t; a larger one would
    // overflow.
    out[i] = int16_t(
        std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency_hz * double(i) / RATE)));
  }
  return out;
}

std::string bytes_of(const std::vector<int16_t>& samples) {
  std::string out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) put16(out, uint16_t(s));
  return out;
}

// The rate, channels and bits go only into the header and the samples are always written as 16-bit
// values, which lets a test describe them wrongly on purpose.
std::string wav_bytes(const std::vector<int16_t>& samples, int rate, int channels, int bits) {
  const std::string data = bytes_of(samples);
  std::string s = "RIFF";
  // The RIFF size counts everything after its own field: 36 more header bytes and the data.
  put32(s, uint32_t(36 + data.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, uint16_t(channels));
  put32(s, uint32_t(rate));
  // Bytes per second: 44100 Hz, mono, 16 bits give 88200.
  put32(s, uint32_t(rate * channels * bits / 8));
  put16(s, uint16_t(channels * bits / 8));
  put16(s, uint16_t(bits));
  s += "data";
  put32(s, uint32_t(data.size()));
  return s + data;
}

// Never throws a decoding failure at the caller: ok stays false unless the decoder was opened, and
// whatever was read until then is returned.
Decoded decode_audio(const std::filesystem::path& path) {
  Decoded out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  const AVCodec* codec = nullptr;
  int index = -1;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    // FFmpeg gives the container's duration in microseconds; an unknown one becomes 0.
    out.duration_us = format->duration == AV_NOPTS_VALUE ? 0 : format->duration;
    index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  }
  if (index >= 0 && codec) {
    ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
      out.ok = true;
      out.sample_rate = ctx->sample_rate;
      // One packet may yield no frame or several, so the decoder is emptied after each one.
      auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
          for (int i = 0; i < frame->nb_samples; ++i) out.samples.push_back(sample_at(frame, i));
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
          ++out.packets;
          if (avcodec_send_packet(ctx, packet) >= 0) drain();
        }
        av_packet_unref(packet);
      }
      // A null packet flushes the decoder; without it the frames it still holds would be missing
      // from the end.
      avcodec_send_packet(ctx, nullptr);
      drain();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return out;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  // The range is clamped to the samples present, and an empty range gives 0, which also passes for
  // silence.
  to = std::min(to, samples.size());
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

double rms16(const std::vector<int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += (s / 32768.0) * (s / 32768.0);
  return std::sqrt(sum / double(samples.size()));
}

}  // namespace aro::test::voice
