#include "services/upload_pl/task/gateway_wait.h"

namespace mev::svc::upload_pl {

void Gateway_Wait::configure(int first_pause_ms, int give_up_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.configure(first_pause_ms, give_up_ms);
  code_ = 0;
}

void Gateway_Wait::got_through() {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.got_through();
  code_ = 0;
}

bool Gateway_Wait::failed(int code) {
  std::lock_guard<std::mutex> guard(lock_);
  code_ = code;
  return backoff_.failed(Clock::now());
}

Gateway_Wait::View Gateway_Wait::view() const {
  std::lock_guard<std::mutex> guard(lock_);
  View v;
  v.waiting = backoff_.waiting();
  if (!v.waiting) return v;
  v.code = code_;
  v.retry_in_ms = static_cast<uint64_t>(backoff_.until_next(Clock::now()).count());
  return v;
}

Gateway_Wait::Clock::time_point Gateway_Wait::next_attempt() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backoff_.next_attempt();
}

}  // namespace mev::svc::upload_pl
