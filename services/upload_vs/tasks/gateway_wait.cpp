#include "services/upload_vs/tasks/gateway_wait.h"

namespace bo::svc::upload {

void Gateway_Wait::configure(int first_pause_ms, int give_up_ms, int max_pause_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.configure(first_pause_ms, give_up_ms, max_pause_ms);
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

bool Gateway_Wait::failed(const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  reason_ = reason;
  return backoff_.failed(Clock::now());
}

std::chrono::milliseconds Gateway_Wait::until_next() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backoff_.until_next(Clock::now());
}

Gateway_Wait::View Gateway_Wait::view() const {
  std::lock_guard<std::mutex> guard(lock_);
  View v;
  v.waiting = backoff_.waiting();
  if (!v.waiting) return v;
  v.reason = reason_;
  v.retry_in_ms = static_cast<uint64_t>(backoff_.until_next(Clock::now()).count());
  return v;
}

}  // namespace bo::svc::upload
