/*
 * Makes pictures and sound on request, with each read passing the same gates before it fills a
 * frame: the "ask again" answers, then the simulated loss, then the end of the stream. Pictures
 * are numbered by pictures_ and sound by samples_, and both timestamps come from these counters,
 * so a refused read leaves no gap. The two streams share reads_ and the loss point, but each has
 * its own wait counter.
 */
#include "generated_source.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace mev::svc::multimedia::test {

namespace {
constexpr int SAMPLE_RATE = 44100;
constexpr int FRAME_SAMPLES = 1024;
}  // namespace

int Generated_Source::start() {
  started_ = true;
  return o_.start_result;
}

// Counts reads of both streams together: with again_every = 3, reads 3, 6 and 9 are refused,
// whichever stream asks.
bool Generated_Source::again() {
  ++reads_;
  if (o_.never_ready) return true;
  return o_.again_every > 0 && reads_ % o_.again_every == 0;
}

// With waits_per_frame = 2 a stream gets two refusals, then one pass that resets its counter. A
// refusal from again() comes first and uses up no wait.
bool Generated_Source::waiting(int& waited) {
  if (waited >= o_.waits_per_frame) {
    waited = 0;
    return false;
  }
  ++waited;
  if (o_.waits_work) ++work_;
  if (on_wait_) on_wait_();
  return true;
}

int64_t Generated_Source::total_samples() const {
  // Keeps the sound endless too, as subtracting samples_ from it stays positive.
  if (o_.frames < 0) return INT64_MAX;
  return av_rescale(o_.frames, int64_t{SAMPLE_RATE} * o_.rate_den, o_.rate_num);
}

int64_t Generated_Source::listed_duration_us() const {
  if (o_.listed_us >= 0) return o_.listed_us;
  if (o_.frames < 0) return 0;
  return av_rescale(o_.frames, int64_t{1000000} * o_.rate_den, o_.rate_num);
}

int Generated_Source::read_video(AVFrame* frame) {
  if (again() || waiting(video_waited_)) return AVERROR(EAGAIN);
  const int64_t i = pictures_;
  if (o_.lose_after >= 0 && i >= o_.lose_after) return -1;
  if (o_.frames >= 0 && i >= o_.frames) return AVERROR_EOF;
  frame->width = o_.width;
  frame->height = o_.height;
  frame->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(frame, 0) < 0) return AVERROR(ENOMEM);
  for (int y = 0; y < o_.height; ++y) {
    uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < o_.width; ++x) {
      if (o_.noise) {
        noise_state_ = noise_state_ * 1664525u + 1013904223u;
        row[x] = static_cast<uint8_t>(noise_state_ >> 24);
      } else {
        // A bar that moves one step per picture over a gradient.
        const bool bar = ((x + i * 4) % o_.width) < o_.width / 8;
        row[x] = bar ? 235 : static_cast<uint8_t>(16 + (y * 200) / o_.height);
      }
    }
  }
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < o_.height / 2; ++y)
      std::fill_n(frame->data[p] + y * frame->linesize[p], o_.width / 2,
                  static_cast<uint8_t>(p == 1 ? 128 + (i % 64) : 128));
  frame->pts = av_rescale(i, int64_t{1000000} * o_.rate_den, o_.rate_num);
  ++pictures_;
  return 0;
}

int Generated_Source::read_audio(AVFrame* frame) {
  if (!o_.sound) return AVERROR_EOF;
  if (again() || waiting(audio_waited_)) return AVERROR(EAGAIN);
  if (o_.lose_after >= 0 && pictures_ >= o_.lose_after) return -1;
  const int64_t left = total_samples() - samples_;
  if (left <= 0) return AVERROR_EOF;
  // The last frame may be short: 50 pictures at 25 per second hold 88200 samples, so 86 full
  // frames leave 136.
  frame->nb_samples = static_cast<int>(std::min<int64_t>(left, FRAME_SAMPLES));
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = SAMPLE_RATE;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&frame->ch_layout, &stereo);
  if (av_frame_get_buffer(frame, 0) < 0) return AVERROR(ENOMEM);
  auto* out = reinterpret_cast<int16_t*>(frame->data[0]);
  for (int s = 0; s < frame->nb_samples; ++s) {
    const double t = static_cast<double>(samples_ + s) / SAMPLE_RATE;
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
    out[2 * s] = v;
    out[2 * s + 1] = v;
  }
  frame->pts = av_rescale(samples_, 1000000, SAMPLE_RATE);
  samples_ += frame->nb_samples;
  return 0;
}

}  // namespace mev::svc::multimedia::test
