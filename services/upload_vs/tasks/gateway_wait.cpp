#include "services/upload_vs/tasks/gateway_wait.h"

namespace bo::svc::upload {

void Gateway_Wait::configure(int first_pause_ms, int give_up_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.configure(first_pause_ms, give_up_ms);
  reason_.clear();
}

void Gateway_Wait::got_through() {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.got_through();
  reason_.clear();
}

void Gateway_Wait::answered() {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.answered();
  reason_.clear();
}

void Gateway_Wait::asked_to_wait(int64_t ms, const std::string& reason) {
  if (ms <= 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  reason_ = reason;
  backoff_.asked_to_wait(Clock::now(), ms);
}

std::chrono::milliseconds Gateway_Wait::asked_left() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backoff_.asked_left(Clock::now());
}

bool Gateway_Wait::failed(const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  reason_ = reason;
  return backoff_.failed(Clock::now());
}

std::chrono::milliseconds Gateway_Wait::until_next() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backoff_.until_next(Clock::now());
}

void Gateway_Wait::looking_up(const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  lookup_reason_ = reason;
  backoff_.looking_up(Clock::now());
}

void Gateway_Wait::looked_up() {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.looked_up();
}

Gateway_Wait::View Gateway_Wait::view() const {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::time_point now = Clock::now();
  View v;
  v.waiting = backoff_.shows_wait(now);
  if (!v.waiting) return v;
  const bool looking_up = !backoff_.waiting() && backoff_.asked_left(now).count() == 0;
  v.reason = looking_up ? lookup_reason_ : reason_;
  v.retry_in_ms = static_cast<uint64_t>(backoff_.until_next(now).count());
  return v;
}

}  // namespace bo::svc::upload
