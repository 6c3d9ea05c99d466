/*
 * Adds failure codes, a last-attempt rule and a lock to the backoff timing. A run calls configure
 * first, then reports failures and successes; the call time-outs and the progress view are derived
 * from that state.
 */
#include "services/upload_pl/task/gateway_wait.h"

#include <algorithm>

namespace mev::svc::upload_pl {

void Gateway_Wait::configure(int first_pause_ms, int give_up_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.configure(first_pause_ms, give_up_ms);
  code_ = 0;
  last_code_ = 0;
  last_try_ = false;
  asked_until_ = {};
}

void Gateway_Wait::got_through() {
  std::lock_guard<std::mutex> guard(lock_);
  backoff_.got_through();
  code_ = 0;
  last_try_ = false;
}

void Gateway_Wait::asked_to_wait(int64_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::time_point now = Clock::now();
  backoff_.asked_to_wait(now, ms);
  // Only a later end replaces the stored one, so a shorter second ask does not cut the first
  // short.
  if (ms > 0) asked_until_ = std::max(asked_until_, now + std::chrono::milliseconds(ms));
}

bool Gateway_Wait::failed(int code, bool made_progress) {
  std::lock_guard<std::mutex> guard(lock_);
  code_ = code;
  last_code_ = code;
  const Clock::time_point now = Clock::now();
  const bool go_on = backoff_.failed(now, made_progress);
  // An ask counts here only if asked_to_wait came before this call. With a give-up time of 600 s,
  // an ask for 900 s made at the first failure sets last_try_; one for 30 s does not.
  last_try_ = go_on && asked_until_ >= backoff_.give_up_at();
  return go_on;
}

void Gateway_Wait::call_failed(Clock::time_point since) {
  std::lock_guard<std::mutex> guard(lock_);
  // A start in the future is cut to now.
  backoff_.failing(std::min(since, Clock::now()));
}

Gateway_Wait::Clock::time_point Gateway_Wait::give_up_by(Clock::time_point start) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto whole = start + std::chrono::milliseconds(backoff_.give_up_ms());
  // The last attempt gets a whole give-up time from its start, as the old limit would leave it
  // none. Otherwise the earlier limit holds: 200 s into a 600 s limit, 400 s remain.
  return last_try_ ? whole : std::min(backoff_.give_up_at(), whole);
}

// give_up_by takes the lock itself, so it must not be held here. With 15000 ms left, 60000 becomes
// 15000; past the limit the result is 0.
int Gateway_Wait::bounded_ms(int timeout_ms) const {
  const Clock::time_point now = Clock::now();
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(give_up_by(now) - now).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, std::max(timeout_ms, 0)));
}

bool Gateway_Wait::past_give_up() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !last_try_ && Clock::now() >= backoff_.give_up_at();
}

bool Gateway_Wait::failing() const {
  std::lock_guard<std::mutex> guard(lock_);
  // time_point::max() is the backoff's mark for no failures under way.
  return !last_try_ && backoff_.give_up_at() != Clock::time_point::max();
}

int Gateway_Wait::last_code() const {
  std::lock_guard<std::mutex> guard(lock_);
  return last_code_;
}

void Gateway_Wait::looking_up(int code) {
  std::lock_guard<std::mutex> guard(lock_);
  lookup_code_ = code;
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
  // With neither a pause nor an ask running, only a look-up can be showing, so its own code is
  // reported.
  const bool looking_up = !backoff_.waiting() && backoff_.asked_left(now).count() == 0;
  v.code = looking_up ? lookup_code_ : code_;
  v.retry_in_ms = static_cast<uint64_t>(backoff_.until_next(now).count());
  return v;
}

Gateway_Wait::Clock::time_point Gateway_Wait::next_attempt() const {
  std::lock_guard<std::mutex> guard(lock_);
  return backoff_.next_attempt();
}

}  // namespace mev::svc::upload_pl
