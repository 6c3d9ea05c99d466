#include "common/net/retry_backoff.h"

#include <algorithm>

namespace bo::net {

void Retry_Backoff::configure(int first_pause_ms, int give_up_ms, int max_pause_ms) {
  max_pause_ms_ = std::clamp(max_pause_ms, 1, MAX_PAUSE_MS);
  first_pause_ms_ = std::clamp(first_pause_ms, 1, max_pause_ms_);
  give_up_ms_ = std::max(give_up_ms, 0);
  got_through();
}

void Retry_Backoff::got_through() {
  answered();
  failing_ = false;
}

void Retry_Backoff::answered() {
  waiting_ = false;
  pause_ms_ = 0;
}

bool Retry_Backoff::failed(Clock::time_point now) {
  if (!waiting_) {
    waiting_ = true;
    if (!failing_) failing_since_ = now;
    failing_ = true;
  } else if (now < next_attempt_) {
    return true;
  }
  const Clock::time_point give_up_at = failing_since_ + std::chrono::milliseconds(give_up_ms_);
  if (now >= give_up_at) return false;
  pause_ms_ = pause_ms_ == 0 ? first_pause_ms_ : std::min(pause_ms_ * 2, max_pause_ms_);
  // The last attempt comes at the give-up time, not a whole pause after it.
  next_attempt_ = std::min(now + std::chrono::milliseconds(pause_ms_), give_up_at);
  return true;
}

Retry_Backoff::Clock::time_point Retry_Backoff::next_attempt() const {
  return waiting_ ? next_attempt_ : Clock::time_point{};
}

std::chrono::milliseconds Retry_Backoff::until_next(Clock::time_point now) const {
  if (!waiting_) return std::chrono::milliseconds(0);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - now);
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace bo::net
