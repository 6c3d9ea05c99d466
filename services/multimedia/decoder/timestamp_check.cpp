/*
 * Judges each frame's time against the end of the last frame taken. A frame that jumps away is
 * remembered by its end, and the next frame settles which timing is real. accept() serves callers
 * that drop the odd frame and judge() those that keep it; both share the same state, and after
 * clear() the next frame is taken whatever its time.
 */
#include "services/multimedia/decoder/timestamp_check.h"

#include <algorithm>

namespace mev::svc::multimedia {

namespace {

constexpr int64_t NO_TIME = INT64_MIN;

bool near(int64_t a, int64_t b, int64_t within) { return a - b <= within && b - a <= within; }

}  // namespace

void Timestamp_Check::set_frame_duration(int64_t frame_us) {
  frame_us_ = std::max<int64_t>(frame_us, 0);
}

int64_t Timestamp_Check::max_jump_us() const {
  // At 40000 us a frame, 20 frames make 800000 us and the 1000000 us floor holds; at 2 s a frame
  // the limit becomes 40 s.
  return std::max(MIN_JUMP_US, JUMP_FRAMES * frame_us_);
}

bool Timestamp_Check::accept(int64_t t_us, int64_t duration_us) {
  const int64_t end = t_us + std::max<int64_t>(duration_us, 0);
  const int64_t within = max_jump_us();
  const bool in_step = expected_us_ == NO_TIME || near(t_us, expected_us_, within);
  // The frame after a dropped one goes on from it: the jump was real.
  const bool confirms = suspect_end_us_ != NO_TIME && near(t_us, suspect_end_us_, within);
  if (!in_step && !confirms) {
    suspect_end_us_ = end;
    return false;
  }
  expected_us_ = end;
  suspect_end_us_ = NO_TIME;
  return true;
}

Timestamp_Check::Verdict Timestamp_Check::judge(int64_t t_us, int64_t duration_us) {
  const int64_t end = t_us + std::max<int64_t>(duration_us, 0);
  const int64_t within = max_jump_us();
  const bool in_step = expected_us_ == NO_TIME || near(t_us, expected_us_, within);
  const bool doubting = doubted_us_ != NO_TIME;
  // Frames follow each other in time: one that comes after the doubted
  // frame bears its time out.
  const bool after_doubted =
      doubting && (t_us >= doubted_us_ || near(t_us, suspect_end_us_, within));
  if (!in_step && !after_doubted) {
    doubted_us_ = t_us;
    suspect_end_us_ = end;
    return Verdict::DOUBT;
  }
  expected_us_ = end;
  doubted_us_ = NO_TIME;
  suspect_end_us_ = NO_TIME;
  if (!doubting) return Verdict::TAKE;
  // A frame can both fit the old timing and come after the doubted one; the old timing wins then.
  return in_step ? Verdict::DROP_DOUBTED : Verdict::TAKE_AFTER_DOUBTED;
}

void Timestamp_Check::clear() {
  expected_us_ = NO_TIME;
  suspect_end_us_ = NO_TIME;
  doubted_us_ = NO_TIME;
}

}  // namespace mev::svc::multimedia
