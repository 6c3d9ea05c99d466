/*
 * Makes numbered pictures and a 440 Hz tone on demand, so a player can be tested without media
 * files. start() puts both streams at the same time, then read_video() and read_audio() hand out
 * one frame per call and move their own counters on until each stream ends. Where the setup asks
 * for it, the end of the pictures waits for the sound. lock_ guards the counters, flags and kept
 * pictures; setup_ is read without it because no method changes it. The read totals and the pass
 * count run on across passes.
 */
#include "tests/services/multimedia/player/generated_source.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace aro::test {

namespace {
constexpr int SOUND_FRAME_SAMPLES = 1024;
constexpr double TONE_HZ = 440.0;

// Picture n: its number in blue and green, a ramp across in red, opaque; the
// same pixels in BGRA or RGBA bytes.
void draw_picture(AVFrame* frame, int n) {
  // Blue is byte 0 in BGRA and byte 2 in RGBA. Picture 258 gets blue 2 and green 1, whichever the
  // format. Rows are found through linesize because they may be padded beyond 4 * width.
  const bool rgba = frame->format == AV_PIX_FMT_RGBA;
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      const auto ramp = static_cast<uint8_t>(x * 255 / std::max(1, frame->width - 1));
      row[4 * x + (rgba ? 2 : 0)] = static_cast<uint8_t>(n & 0xFF);
      row[4 * x + 1] = static_cast<uint8_t>((n >> 8) & 0xFF);
      row[4 * x + (rgba ? 0 : 2)] = ramp;
      row[4 * x + 3] = 0xFF;
    }
  }
}

bool shows_number(const AVFrame* frame, int n) {
  const bool rgba = frame->format == AV_PIX_FMT_RGBA;
  for (int y = 0; y < frame->height; ++y) {
    const uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      if (row[4 * x + (rgba ? 2 : 0)] != (n & 0xFF) || row[4 * x + 1] != ((n >> 8) & 0xFF))
        return false;
    }
  }
  return true;
}
}  // namespace

Generated_Source::~Generated_Source() {
  for (auto& [number, frame] : kept_) av_frame_free(&frame);
}

// Takes effect for reading at the next start(), while range_start_us() reports the new place at
// once.
void Generated_Source::seek_to_picture(int first) {
  std::lock_guard<std::mutex> guard(lock_);
  first_ = first;
}

// The reverse of draw_picture(): 0xFF000102 has green 1 and blue 2, so 256 + 2 = 258. Numbers
// repeat from 65536 on.
int Generated_Source::picture_number_of(uint32_t argb) {
  return static_cast<int>((argb & 0xFFu) | (((argb >> 8) & 0xFFu) << 8));
}

// Takes no lock, because callers already hold lock_ and a std::mutex cannot be locked twice by one
// thread. The same goes for samples_total().
int64_t Generated_Source::picture_time_us(int n) const {
  return setup_.range_start_us + static_cast<int64_t>(n) * 1000000 / setup_.fps;
}

void Generated_Source::release_held() {
  std::lock_guard<std::mutex> guard(lock_);
  released_ = true;
}

int Generated_Source::start() {
  std::lock_guard<std::mutex> guard(lock_);
  next_picture_ = first_;
  // Picture 1000 at 25 fps and 44100 Hz gives sample 1764000; both lie 40 seconds in, so the
  // streams start together.
  next_sample_ = static_cast<int64_t>(first_) * setup_.sample_rate / setup_.fps;
  video_ended_ = false;
  sound_ended_ = !setup_.sound;
  ++passes_;
  return 0;
}

int Generated_Source::read_video(AVFrame* frame) {
  std::lock_guard<std::mutex> guard(lock_);
  if (video_ended_) return AVERROR_EOF;
  if (next_picture_ >= setup_.pictures) {
    // EAGAIN means "nothing yet, ask again". A player that stopped reading sound while waiting
    // here would never see the pictures end.
    if (setup_.sound && setup_.hold_pictures_for_sound && !sound_ended_ &&
        next_sample_ < samples_total()) {
      return AVERROR(EAGAIN);
    }
    video_ended_ = true;
    return AVERROR_EOF;
  }
  const int n = next_picture_;
  if (n == setup_.held_picture && !released_) return AVERROR(EAGAIN);
  frame->format = setup_.alternate_formats && n % 2 == 1 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
  frame->width = setup_.width;
  frame->height = setup_.height;
  frame->sample_aspect_ratio = AVRational{1, 1};
  // Needs format and size set beforehand. On failure the counter has not moved, so the next call
  // tries the same picture again.
  if (av_frame_get_buffer(frame, 0) < 0) return -1;
  draw_picture(frame, n);
  // With repeats_time 5 at 25 fps, picture 5 is still drawn as 5 but carries 160000 instead of
  // 200000, counted from the range start.
  frame->pts = picture_time_us(n == setup_.repeats_time && n > 0 ? n - 1 : n);
  if (setup_.keep_pictures) {
    // A clone shares the pixel buffer instead of copying it, so anything later written into the
    // picture shows up in spoiled_pictures().
    AVFrame* kept = av_frame_clone(frame);
    if (kept != nullptr) kept_.emplace_back(n, kept);
  }
  ++next_picture_;
  ++pictures_read_;
  return 0;
}

int Generated_Source::read_audio(AVFrame* frame) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!setup_.sound) return -1;
  if (sound_ended_) return AVERROR_EOF;
  const int64_t total = samples_total();
  if (next_sample_ >= total) {
    sound_ended_ = true;
    return AVERROR_EOF;
  }
  // The last frame may be short: 10 pictures at 25 fps and 44100 Hz make 17640 samples, 17 full
  // frames and one of 232.
  const int count = static_cast<int>(std::min<int64_t>(SOUND_FRAME_SAMPLES, total - next_sample_));
  frame->format = setup_.sample_format;
  frame->sample_rate = setup_.sample_rate;
  frame->nb_samples = count;
  av_channel_layout_default(&frame->ch_layout, setup_.channels);
  if (av_frame_get_buffer(frame, 0) < 0) return -1;
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) != 0;
  for (int i = 0; i < count; ++i) {
    // The phase comes from the absolute sample number, so the tone runs on without a jump between
    // frames.
    const double value = 0.5 * std::sin(2.0 * M_PI * TONE_HZ *
                                        static_cast<double>(next_sample_ + i) / setup_.sample_rate);
    for (int c = 0; c < setup_.channels; ++c) {
      if (frame->format == AV_SAMPLE_FMT_S16) {
        reinterpret_cast<int16_t*>(frame->data[0])[i * setup_.channels + c] =
            static_cast<int16_t>(value * 32767);
      } else if (frame->format == AV_SAMPLE_FMT_FLTP && planar) {
        reinterpret_cast<float*>(frame->extended_data[c])[i] = static_cast<float>(value);
      }
    }
  }
  frame->pts = setup_.range_start_us + next_sample_ * 1000000 / setup_.sample_rate;
  next_sample_ += count;
  samples_read_ += count;
  return 0;
}

void Generated_Source::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  video_ended_ = true;
  sound_ended_ = true;
}

bool Generated_Source::video_ended() {
  std::lock_guard<std::mutex> guard(lock_);
  return video_ended_;
}

bool Generated_Source::sound_ended() {
  std::lock_guard<std::mutex> guard(lock_);
  return sound_ended_;
}

// Fixed at 44100 Hz stereo S16, whatever rate, channels and format the setup gives the frames from
// read_audio().
mev::svc::multimedia::Audio_Params Generated_Source::output_sound_params() {
  mev::svc::multimedia::Audio_Params params;
  if (!setup_.sound) return params;
  params.sample_rate = 44100;
  params.channels = 2;
  params.channel_layout = AV_CH_LAYOUT_STEREO;
  params.sample_format = AV_SAMPLE_FMT_S16;
  return params;
}

int64_t Generated_Source::range_start_us() {
  std::lock_guard<std::mutex> guard(lock_);
  return picture_time_us(first_);
}

int Generated_Source::pictures_read() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pictures_read_;
}

int64_t Generated_Source::samples_read() const {
  std::lock_guard<std::mutex> guard(lock_);
  return samples_read_;
}

int64_t Generated_Source::samples_total() const {
  // Counted from picture 0 even after a seek, since next_sample_ is an absolute position too.
  return static_cast<int64_t>(setup_.pictures) * setup_.sample_rate / setup_.fps;
}

int Generated_Source::spoiled_pictures() const {
  std::lock_guard<std::mutex> guard(lock_);
  int spoiled = 0;
  for (const auto& [number, frame] : kept_) spoiled += shows_number(frame, number) ? 0 : 1;
  return spoiled;
}

int Generated_Source::pictures_held_elsewhere() const {
  std::lock_guard<std::mutex> guard(lock_);
  int held = 0;
  // The kept clone is itself one reference, so only a count above 1 means that somebody else still
  // holds the buffer.
  for (const auto& [number, frame] : kept_) held += av_buffer_get_ref_count(frame->buf[0]) > 1;
  return held;
}

int Generated_Source::passes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return passes_;
}

}  // namespace aro::test
