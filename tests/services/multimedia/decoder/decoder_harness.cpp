/*
 * Polls one decoder from a single thread, asking for a picture and then for a sound frame in turn,
 * so neither stream is left waiting while the other is drained. One frame is reused for both kinds
 * of read, and the times and sample counts are collected until an end, the limit or the deadline.
 */
#include "tests/services/multimedia/decoder/decoder_harness.h"

#include <chrono>
#include <thread>

#include "services/multimedia/decoder/decoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace aro::test {

using mev::svc::multimedia::DECODER_AGAIN;
using mev::svc::multimedia::DECODER_EOF;

Decoded_Streams read_all(mev::svc::multimedia::CDecoder& decoder, int timeout_ms,
                         const std::function<void(const AVFrame*)>& on_video,
                         const std::function<void(const AVFrame*)>& on_audio, int max_frames) {
  Decoded_Streams out;
  AVFrame* frame = av_frame_alloc();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!(out.video_ended && out.audio_ended)) {
    // The deadline is checked between rounds, so a read that blocks is not interrupted.
    if (std::chrono::steady_clock::now() > deadline) {
      out.timed_out = true;
      break;
    }
    // Enough pictures (or sound frames, when pictures have ended).
    const size_t limit = static_cast<size_t>(max_frames);
    // While pictures are still coming, sound frames do not count towards the limit.
    if (out.video_us.size() >= limit || (out.video_ended && out.audio_us.size() >= limit)) break;
    bool progress = false;
    if (!out.video_ended) {
      int r = decoder.read_video_frame(frame);
      if (r >= 0) {
        out.video_us.push_back(frame->pts);
        if (on_video) on_video(frame);
        progress = true;
      } else if (r != DECODER_AGAIN) {
        out.video_ended = true;
      }
      av_frame_unref(frame);
    }
    if (!out.audio_ended) {
      int r = decoder.read_audio_frame(frame);
      // Unlike a picture, a zero answer without samples counts as the end.
      if (r > 0 || (r == 0 && frame->nb_samples > 0)) {
        // At 44100 Hz a pts of 1024 becomes 23220 microseconds.
        out.audio_us.push_back(av_rescale(frame->pts, 1000000, frame->sample_rate));
        out.audio_samples.push_back(frame->nb_samples);
        if (on_audio) on_audio(frame);
        progress = true;
      } else if (r != DECODER_AGAIN) {
        out.audio_ended = true;
      }
      av_frame_unref(frame);
    }
    if (!progress) std::this_thread::yield();
  }
  av_frame_free(&frame);
  return out;
}

}  // namespace aro::test
