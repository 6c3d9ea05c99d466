#pragma once
// Tells a damaged frame time from a real jump in a stream's timing. Damage
// in a container's packet headers can give one frame a time seconds away
// from its neighbours (a Matroska block's time is a 16-bit offset); taken as
// it is, such a time would end the stream at the range's end or leave a
// long gap. A time that jumps away from where the stream stands is believed
// only once the next frame goes on from it.

#include <cstdint>

namespace mev::svc::multimedia {

class Timestamp_Check {
 public:
  // A jump larger than this (µs) waits for the next frame to confirm it.
  static constexpr int64_t MIN_JUMP_US = 1000000;
  // ... or than this many frames, for streams of sparse pictures.
  static constexpr int64_t JUMP_FRAMES = 20;

  // What a frame's time tells where the caller keeps a doubted frame
  // instead of dropping it: pictures a screen recorder writes only when the
  // screen changes come seconds apart, each one a jump from the last.
  enum class Verdict {
    TAKE,                // it belongs to the stream's timing
    DOUBT,               // it jumps away: kept until the next frame tells (one
                         // doubted before is dropped)
    TAKE_AFTER_DOUBTED,  // it goes on after the doubted frame, a real jump:
                         // that one is taken, then this one
    DROP_DOUBTED,        // it goes on from the stream's timing: the doubted
                         // frame's time was damaged; this one is taken
  };

  // frame_us: the stream's usual frame duration (0 when not known).
  void set_frame_duration(int64_t frame_us);
  // True when the frame at t_us lasting duration_us belongs to the stream's
  // timing; false for a frame whose time looks damaged (it is dropped).
  bool accept(int64_t t_us, int64_t duration_us);
  // The same for a caller that keeps the frame it doubts.
  Verdict judge(int64_t t_us, int64_t duration_us);
  // Forgets the stream's timing (a new pass, a seek).
  void clear();

 private:
  int64_t max_jump_us() const;

  int64_t frame_us_ = 0;
  int64_t expected_us_ = INT64_MIN;     // the end of the last frame taken
  int64_t suspect_end_us_ = INT64_MIN;  // the end of the last frame dropped
  int64_t doubted_us_ = INT64_MIN;      // the time of the frame judged doubtful
};

}  // namespace mev::svc::multimedia
