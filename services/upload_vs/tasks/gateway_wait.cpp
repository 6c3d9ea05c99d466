#include "services/upload_vs/tasks/gateway_wait.h"

#include <algorithm>

namespace bo::svc::upload {

void Gateway_Wait::configure(int first_pause_ms, int give_up_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  first_pause_ms_ = std::clamp(first_pause_ms, 1, MAX_PAUSE_MS);
  give_up_ms_ = std::max(give_up_ms, 0);
  waiting_ = false;
  reason_.clear();
  pause_ms_ = 0;
}

void Gateway_Wait::got_through() {
  std::lock_guard<std::mutex> guard(lock_);
  waiting_ = false;
  reason_.clear();
  pause_ms_ = 0;
}

bool Gateway_Wait::failed(const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::time_point now = Clock::now();
  reason_ = reason;
  if (!waiting_) {
    waiting_ = true;
    failing_since_ = now;
  } else if (now < next_attempt_) {
    return true;
  }
  const Clock::time_point give_up_at = failing_since_ + std::chrono::milliseconds(give_up_ms_);
  if (now >= give_up_at) return false;
  pause_ms_ = pause_ms_ == 0 ? first_pause_ms_ : std::min(pause_ms_ * 2, MAX_PAUSE_MS);
  // The last attempt comes at the give-up time, not a whole pause after it.
  next_attempt_ = std::min(now + std::chrono::milliseconds(pause_ms_), give_up_at);
  return true;
}

std::chrono::milliseconds Gateway_Wait::until_next() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!waiting_) return std::chrono::milliseconds(0);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

Gateway_Wait::View Gateway_Wait::view() const {
  std::lock_guard<std::mutex> guard(lock_);
  View v;
  v.waiting = waiting_;
  if (!waiting_) return v;
  v.reason = reason_;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - Clock::now()).count();
  v.retry_in_ms = left > 0 ? static_cast<uint64_t>(left) : 0;
  return v;
}

}  // namespace bo::svc::upload
