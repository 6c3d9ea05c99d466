#pragma once
// The timing of a wait for a server that cannot be reached. Every failure
// puts the next attempt off by a pause that doubles from the first one up
// to a cap (by default a second and a half: a server back after an outage
// is asked again within moments); a success ends the wait and the pauses
// start over. A server that asked to be left alone for a while
// (Retry-After) is not asked again before that, whatever got through
// meanwhile, and the wait shows until then. When the failures have gone on for the give-up time
// with no success between them, the caller gives up; the next attempt is never due later than that.
// Several failures before the next attempt is due count as one (parallel requests that fail
// together are one outage). An answer that is no success yet (a server that answers but takes
// nothing) ends the pauses but not the give-up time.
//
// A failure right after a success is most often a line that dropped the
// connection and is back at once: the first try again goes at once, and
// the pauses after it double from QUICK_PAUSE_MS (up to the cap), so that a
// line that drops every few seconds still leaves each try most of its time.
// So is the failure of a try that made progress (the line carried it, then
// cut it off), whatever failed before it: the next try goes after
// QUICK_PAUSE_MS at most, and the pauses after it double from there. A
// line cut every few seconds thus never falls behind into long pauses that
// leave no try the time it needs.
//
// A name look-up that has gone unanswered for a moment is shown as a wait
// too (shows_wait): the server cannot be reached while its name is not
// known, however long the look-up may still try.
//
// The caller passes the time in, so the timing is testable without waiting;
// it also holds its own lock: this class is not thread-safe by itself.

#include <chrono>

namespace bo::net {

class Retry_Backoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int MAX_PAUSE_MS = 30000;
  static constexpr int CAPPED_PAUSE_MS = 1500;
  // The first pause of an outage that began right after a success (after
  // the try at once), when the first pause is longer.
  static constexpr int QUICK_PAUSE_MS = 100;
  // How long a look-up may go unanswered before it shows as a wait.
  static constexpr std::chrono::milliseconds LOOKUP_SHOWN_AFTER{500};

  // The pauses (up to max_pause_ms) and the give-up time of the coming
  // run; no wait.
  void configure(int first_pause_ms, int give_up_ms, int max_pause_ms = CAPPED_PAUSE_MS);
  // An attempt succeeded: no wait, and a failure after it is tried again
  // at once.
  void got_through();
  // Something got through on the same line since the last failure (another
  // transfer's success): the next failure is tried again at once, as one
  // right after a success, but the give-up time runs on.
  void moved();
  // An attempt was answered without success: no wait now, but the give-up
  // time of failures before it still runs.
  void answered();
  // An attempt failed at now; made_progress: the line carried it for a
  // while before it was cut off. False when the failures have lasted the
  // give-up time: the caller gives up.
  bool failed(Clock::time_point now, bool made_progress = false);
  // At now the server asked not to be asked again for ms (taken for the
  // give-up time at most).
  void asked_to_wait(Clock::time_point now, long long ms);
  // How long from now the server asked to be left alone still (0: no
  // longer).
  std::chrono::milliseconds asked_left(Clock::time_point now) const;
  // One call of an attempt failed at now (the attempt may go on with
  // another): no wait yet, but the give-up time runs from the first such
  // failure.
  void failing(Clock::time_point now);

  // A name look-up began, and one ended (look-ups may overlap).
  void looking_up(Clock::time_point now);
  void looked_up();

  bool waiting() const { return waiting_; }
  // When the failures since the last success reach the give-up time; the
  // latest time point while nothing failed.
  Clock::time_point give_up_at() const;
  int give_up_ms() const { return give_up_ms_; }
  // Whether the wait is to be shown at now: a wait, a server's ask that
  // still holds, or a look-up that has gone unanswered for
  // LOOKUP_SHOWN_AFTER.
  bool shows_wait(Clock::time_point now) const;
  // When the next attempt is due; the epoch when there is no wait.
  Clock::time_point next_attempt() const;
  // How long from now until the next attempt is due, or the server's ask
  // ends (0 when it is due, or when there is neither).
  std::chrono::milliseconds until_next(Clock::time_point now) const;

 private:
  int first_pause_ms_ = 1000;
  int give_up_ms_ = 600000;
  int max_pause_ms_ = CAPPED_PAUSE_MS;
  bool waiting_ = false;
  bool failing_ = false;    // failures since the last success
  bool succeeded_ = false;  // the last attempt before the wait succeeded
  bool quick_ = false;      // the wait began right after a success
  int pause_ms_ = 0;
  Clock::time_point failing_since_{};
  Clock::time_point next_attempt_{};
  Clock::time_point asked_until_{};
  int lookups_ = 0;
  Clock::time_point lookup_since_{};
};

}  // namespace bo::net
