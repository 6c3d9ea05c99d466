#pragma once
// What the encoder pulls its material from: finished pictures (planar YUV
// 4:2:0 at the output size) and mixed sound (44100 Hz, stereo, signed 16-bit),
// both stamped in microseconds. The engine's timeline is adapted to it; tests
// drive the encoder with generated sources.

#include <chrono>
#include <cstdint>
#include <functional>

struct AVFrame;

namespace mev::svc::multimedia {

class Encode_Source {
 public:
  virtual ~Encode_Source() = default;

  // Begins a pass over the positioned range; 0, or negative when it cannot.
  virtual int start() = 0;
  // 0 with a frame (pts in microseconds), AVERROR(EAGAIN) (-11) to ask again,
  // AVERROR_EOF at the end, any other negative value when the material is
  // lost.
  virtual int read_video(AVFrame* frame) = 0;
  virtual int read_audio(AVFrame* frame) = 0;
  // Ends the pass.
  virtual void stop() = 0;

  // The length the project lists for the positioned range (µs), which the
  // output must reach; 0 when it is not known.
  virtual int64_t listed_duration_us() const = 0;
  // Some of the pass's material could not be read (its output would be a
  // lesser copy of the project); looked at once the pass has ended.
  virtual bool material_lost() const { return false; }
  // The work the source's readers have done so far (packets read, frames
  // decoded); only its changes mean anything. Readers that work are waited
  // for however long they take to give a frame.
  virtual uint64_t reader_progress() const { return 0; }
  // When neither stream had a frame ready: waits until reader_progress()
  // moves from seen, stopped() answers true, or limit passes. stopped() is
  // tested under the wait's own lock: whoever makes it true calls
  // wake_waiters() after. A source whose reads wait for nothing else (the
  // default) answers at once.
  virtual void wait_for_progress(uint64_t /*seen*/, std::chrono::milliseconds /*limit*/,
                                 const std::function<bool()>& /*stopped*/) {}
  virtual void wake_waiters() {}

  // Project mode (1 to 5) and the largest bit rate among the project's video
  // files, for the choice of the video bit rate.
  virtual int mode() const = 0;
  virtual int64_t largest_bit_rate() const = 0;
};

}  // namespace mev::svc::multimedia
