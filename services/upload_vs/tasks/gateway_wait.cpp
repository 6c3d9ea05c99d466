/*
 * Tracks why a run is waiting and when it may try again, for threads that share one object.
 * Request results feed the backoff and the reason under one lock, while stalled requests are
 * counted apart from it. view() merges these into what is shown: a failure or requested pause, a
 * look-up, or a stall.
 */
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
  through_at_ = Clock::now();
}

bool Gateway_Wait::stalled_at(Clock::time_point now, Clock::time_point last_moved,
                              Clock::time_point answer_began) {
  // A request that keeps moving still counts as stalled once its answer has been coming for 2 s.
  // The epoch test keeps a request without an answer from looking endlessly old.
  return now - last_moved >= STALL_SHOWN_AFTER ||
         (answer_began != Clock::time_point{} && now - answer_began >= STALL_SHOWN_AFTER);
}

void Gateway_Wait::stall_began(const std::string& reason) {
  std::lock_guard<std::mutex> guard(lock_);
  ++stalls_;
  stall_reason_ = reason;
}

void Gateway_Wait::stall_ended() {
  std::lock_guard<std::mutex> guard(lock_);
  if (stalls_ > 0) --stalls_;
}

void Gateway_Wait::Stall_Watch::look(Clock::time_point last_moved, Clock::time_point answer_began,
                                     const std::string& reason) {
  const bool stalled = stalled_at(Clock::now(), last_moved, answer_began);
  // Only a change of state goes on, so each watch adds at most one to stalls_ however often it
  // looks.
  if (stalled == shown_) return;
  shown_ = stalled;
  if (stalled) {
    wait_.stall_began(reason);
  } else {
    wait_.stall_ended();
  }
}

void Gateway_Wait::Stall_Watch::end() {
  if (!shown_) return;
  shown_ = false;
  wait_.stall_ended();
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

bool Gateway_Wait::failed(const std::string& reason, Clock::time_point line_moved_at,
                          bool made_progress) {
  std::lock_guard<std::mutex> guard(lock_);
  reason_ = reason;
  const Clock::time_point now = Clock::now();
  // This must run before failed_at_ is overwritten. With the last failure at 10.0 s and the line
  // moving at 10.4 s, a failure at 11.2 s calls moved(), but one at 10.8 s is under the 1 s gap.
  if (line_moved_at > failed_at_ && now - failed_at_ >= LINE_MOVED_GAP) backoff_.moved();
  failed_at_ = now;
  return backoff_.failed(now, made_progress);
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
  // Progress within the last 2 s hides a stall, since other requests of the run are getting
  // through.
  if (!v.waiting && stalls_ > 0 && now - through_at_ >= STALL_SHOWN_AFTER) {
    // Kept waiting by a server that has the request: the next attempt
    // comes when the request's time is up.
    v.waiting = true;
    v.reason = stall_reason_;
    return v;
  }
  if (!v.waiting) return v;
  // With no failure wait and no requested pause left, only a look-up can be behind the wait.
  const bool looking_up = !backoff_.waiting() && backoff_.asked_left(now).count() == 0;
  v.reason = looking_up ? lookup_reason_ : reason_;
  // Asks backoff_ directly, as the member until_next() would lock the already held mutex again.
  v.retry_in_ms = static_cast<uint64_t>(backoff_.until_next(now).count());
  return v;
}

}  // namespace bo::svc::upload
