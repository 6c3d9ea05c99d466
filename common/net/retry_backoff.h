#pragma once
// The timing of a wait for a server that cannot be reached. Every failure
// puts the next attempt off by a pause that doubles from the first one up
// to a cap; a success ends the wait and the pauses start over. When the
// failures have gone on for the give-up time with no success between them,
// the caller gives up. Several failures before the next attempt is due
// count as one (parallel requests that fail together are one outage). An
// answer that is no success yet (a server that answers but takes nothing)
// ends the pauses but not the give-up time.
//
// The caller passes the time in, so the timing is testable without waiting;
// it also holds its own lock: this class is not thread-safe by itself.

#include <chrono>

namespace bo::net {

class Retry_Backoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int MAX_PAUSE_MS = 30000;

  // The pauses (up to max_pause_ms) and the give-up time of the coming
  // run; no wait.
  void configure(int first_pause_ms, int give_up_ms, int max_pause_ms = MAX_PAUSE_MS);
  // An attempt succeeded: no wait.
  void got_through();
  // An attempt was answered without success: no wait now, but the give-up
  // time of failures before it still runs.
  void answered();
  // An attempt failed at now. False when the failures have lasted the
  // give-up time: the caller gives up.
  bool failed(Clock::time_point now);

  bool waiting() const { return waiting_; }
  // When the next attempt is due; the epoch when there is no wait.
  Clock::time_point next_attempt() const;
  // How long from now until the next attempt is due (0 when it is due, or
  // when there is no wait).
  std::chrono::milliseconds until_next(Clock::time_point now) const;

 private:
  int first_pause_ms_ = 1000;
  int give_up_ms_ = 600000;
  int max_pause_ms_ = MAX_PAUSE_MS;
  bool waiting_ = false;
  bool failing_ = false;  // failures since the last success
  int pause_ms_ = 0;
  Clock::time_point failing_since_{};
  Clock::time_point next_attempt_{};
};

}  // namespace bo::net
