#include "common/net/retry_backoff.h"

#include <algorithm>

namespace bo::net {

void Retry_Backoff::configure(int first_pause_ms, int give_up_ms, int max_pause_ms) {
  max_pause_ms_ = std::clamp(max_pause_ms, 1, MAX_PAUSE_MS);
  first_pause_ms_ = std::clamp(first_pause_ms, 1, max_pause_ms_);
  give_up_ms_ = std::max(give_up_ms, 0);
  asked_until_ = {};
  got_through();
  // A run begins: no success yet.
  succeeded_ = false;
}

void Retry_Backoff::got_through() {
  answered();
  failing_ = false;
  succeeded_ = true;
}

void Retry_Backoff::moved() { succeeded_ = true; }

void Retry_Backoff::answered() {
  waiting_ = false;
  pause_ms_ = 0;
}

void Retry_Backoff::failing(Clock::time_point now) {
  if (failing_) return;
  failing_since_ = now;
  failing_ = true;
}

bool Retry_Backoff::failed(Clock::time_point now, bool made_progress) {
  const int quick_pause_ms = std::min(QUICK_PAUSE_MS, first_pause_ms_);
  bool first = false;
  if (!waiting_) {
    waiting_ = true;
    first = true;
    failing(now);
  } else if (now < next_attempt_ && !made_progress) {
    // The same outage; a server that asked for longer meanwhile gets it.
    next_attempt_ =
        std::max(next_attempt_,
                 std::min(asked_until_, failing_since_ + std::chrono::milliseconds(give_up_ms_)));
    return true;
  }
  const Clock::time_point give_up_at = failing_since_ + std::chrono::milliseconds(give_up_ms_);
  if (now >= give_up_at) return false;
  // A try that made progress, failing within a pause, never puts the next
  // attempt off beyond the quick pause.
  const Clock::time_point due = waiting_ && !first ? next_attempt_ : Clock::time_point::max();
  if (first || succeeded_) {
    // Right after a success the first try again goes at once.
    quick_ = succeeded_ || made_progress;
    pause_ms_ = succeeded_ ? 0 : made_progress ? quick_pause_ms : first_pause_ms_;
    succeeded_ = false;
  } else if (made_progress) {
    quick_ = true;
    pause_ms_ = quick_pause_ms;
  } else if (pause_ms_ == 0) {
    pause_ms_ = quick_ ? quick_pause_ms : first_pause_ms_;
  } else {
    pause_ms_ = std::min(pause_ms_ * 2, max_pause_ms_);
  }
  // The last attempt comes at the give-up time, not a whole pause after it.
  next_attempt_ =
      std::min(std::max(now + std::chrono::milliseconds(pause_ms_), asked_until_), give_up_at);
  if (made_progress && now < due) next_attempt_ = std::min(next_attempt_, due);
  return true;
}

void Retry_Backoff::asked_to_wait(Clock::time_point now, long long ms) {
  // Never longer than a wait may last.
  const long long held_ms = std::min<long long>(ms, give_up_ms_);
  if (held_ms > 0) asked_until_ = std::max(asked_until_, now + std::chrono::milliseconds(held_ms));
}

std::chrono::milliseconds Retry_Backoff::asked_left(Clock::time_point now) const {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(asked_until_ - now),
                  std::chrono::milliseconds(0));
}

void Retry_Backoff::looking_up(Clock::time_point now) {
  if (lookups_++ == 0) lookup_since_ = now;
}

void Retry_Backoff::looked_up() {
  if (lookups_ > 0) --lookups_;
}

bool Retry_Backoff::shows_wait(Clock::time_point now) const {
  return waiting_ || now < asked_until_ ||
         (lookups_ > 0 && now - lookup_since_ >= LOOKUP_SHOWN_AFTER);
}

Retry_Backoff::Clock::time_point Retry_Backoff::give_up_at() const {
  return failing_ ? failing_since_ + std::chrono::milliseconds(give_up_ms_)
                  : Clock::time_point::max();
}

Retry_Backoff::Clock::time_point Retry_Backoff::next_attempt() const {
  return waiting_ ? next_attempt_ : Clock::time_point{};
}

std::chrono::milliseconds Retry_Backoff::until_next(Clock::time_point now) const {
  if (!waiting_) return asked_left(now);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - now);
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace bo::net
