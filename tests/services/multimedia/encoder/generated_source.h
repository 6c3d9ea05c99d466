#pragma once
// A frame source for the encoder's tests: a moving test pattern in planar
// YUV 4:2:0 and a 440 Hz sine in signed 16-bit stereo at 44100 Hz, stamped in
// microseconds, with switches for the ways a real source misbehaves.

#include <atomic>
#include <cstdint>
#include <functional>

#include "services/multimedia/encoder/encode_source.h"

namespace mev::svc::multimedia::test {

struct Generated_Source_Options {
  int width = 160;
  int height = 120;
  int rate_num = 25;
  int rate_den = 1;
  int64_t frames = 50;      // pictures; -1: without end
  bool sound = true;        // sound as long as the pictures
  bool noise = false;       // pictures that compress badly (big files)
  int again_every = 0;      // every n-th read answers "ask again" (0: never)
  int64_t lose_after = -1;  // after this many pictures reads fail (-1: never)
  int start_result = 0;
  bool never_ready = false;  // every read answers "ask again"
  int mode = 1;
  int64_t bit_rate = 0;
  int64_t listed_us = -1;  // the length the source lists; -1: the pictures'
  // Each picture and each sound frame comes after this many "ask again"
  // answers (a reader a busy machine starves), each of them with reader
  // work done or, when not waits_work, none (a stuck reader).
  int waits_per_frame = 0;
  bool waits_work = true;
};

class Generated_Source : public Encode_Source {
 public:
  explicit Generated_Source(Generated_Source_Options options) : o_(options) {}

  int start() override;
  int read_video(AVFrame* frame) override;
  int read_audio(AVFrame* frame) override;
  void stop() override { stopped_ = true; }
  int64_t listed_duration_us() const override;
  int mode() const override { return o_.mode; }
  int64_t largest_bit_rate() const override { return o_.bit_rate; }
  uint64_t reader_progress() const override { return work_; }
  // Called at each wait of waits_per_frame, on the reading thread.
  void set_on_wait(std::function<void()> on_wait) { on_wait_ = std::move(on_wait); }

  // Sound samples per channel that the pictures' length holds.
  int64_t total_samples() const;
  int64_t pictures_given() const { return pictures_; }
  bool started() const { return started_; }
  bool stopped() const { return stopped_; }

 private:
  bool again();
  // Whether this read of a stream still waits (waits_per_frame).
  bool waiting(int& waited);

  Generated_Source_Options o_;
  std::atomic<int64_t> pictures_{0};
  int64_t samples_ = 0;
  int64_t reads_ = 0;
  uint32_t noise_state_ = 1;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> work_{0};
  int video_waited_ = 0;
  int audio_waited_ = 0;
  std::function<void()> on_wait_;
};

}  // namespace mev::svc::multimedia::test
