#include "services/upload_pl/task/gateway_wait.h"

#include <algorithm>

namespace mev::svc::upload_pl {

void Gateway_Wait::configure(int first_pause_ms, int give_up_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  first_pause_ms_ = std::clamp(first_pause_ms, 1, k_max_pause_ms);
  give_up_ms_ = std::max(give_up_ms, 0);
  waiting_ = false;
  code_ = 0;
  pause_ms_ = 0;
}

void Gateway_Wait::got_through() {
  std::lock_guard<std::mutex> guard(lock_);
  waiting_ = false;
  code_ = 0;
  pause_ms_ = 0;
}

bool Gateway_Wait::failed(int code) {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::time_point now = Clock::now();
  code_ = code;
  if (!waiting_) {
    waiting_ = true;
    failing_since_ = now;
  } else if (now < next_attempt_) {
    return true;
  }
  const Clock::time_point give_up_at = failing_since_ + std::chrono::milliseconds(give_up_ms_);
  if (now >= give_up_at) return false;
  pause_ms_ = pause_ms_ == 0 ? first_pause_ms_ : std::min(pause_ms_ * 2, k_max_pause_ms);
  // The last attempt comes at the give-up time, not a whole pause after it.
  next_attempt_ = std::min(now + std::chrono::milliseconds(pause_ms_), give_up_at);
  return true;
}

Gateway_Wait::View Gateway_Wait::view() const {
  std::lock_guard<std::mutex> guard(lock_);
  View v;
  v.waiting = waiting_;
  if (!waiting_) return v;
  v.code = code_;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - Clock::now()).count();
  v.retry_in_ms = left > 0 ? static_cast<uint64_t>(left) : 0;
  return v;
}

Gateway_Wait::Clock::time_point Gateway_Wait::next_attempt() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_ ? next_attempt_ : Clock::time_point{};
}

}  // namespace mev::svc::upload_pl
