#pragma once
// A run's wait for its gateway. Every failure of the transport or of the
// server (a refused or dropped connection, a time-out, a 5xx or 429
// answer) puts the next attempt off by a pause that doubles from the first
// one up to a cap, or to what the server asked for (Retry-After); a step
// that gets through (the upload request, a piece taken, the finish) ends
// the wait and the pauses start over. When the failures have gone on for
// the give-up time with no step getting through, the run gives up. A name
// look-up that goes unanswered shows as a wait while it lasts. The timing
// is bo::net::Retry_Backoff; this adds the failure's code and the lock, as
// the wait is shared by the task's threads and read by the progress report.

#include <chrono>
#include <cstdint>
#include <mutex>

#include "common/net/retry_backoff.h"

namespace mev::svc::upload_pl {

class Gateway_Wait {
 public:
  using Clock = bo::net::Retry_Backoff::Clock;

  // The pauses and the give-up time of the coming run.
  void configure(int first_pause_ms, int give_up_ms);
  // A step got through: no wait.
  void got_through();
  // The gateway asked not to be asked again for ms (Retry-After): no
  // attempt after a failure comes sooner, whatever got through meanwhile,
  // and the wait shows until then.
  void asked_to_wait(int64_t ms);
  // A step failed in transport or on the server's side with code. False
  // when the failures have lasted the give-up time: the run gives up.
  // Several failures before the next attempt is due count as one. When
  // the gateway asked (Retry-After) for a wait that reaches the give-up
  // time, the run still makes one more attempt then, as a server back by
  // then would be missed otherwise: that attempt is not past the give-up
  // time, its calls have their own time-outs, and its failure ends the run.
  // made_progress: the line cut the step off after it made progress (the
  // next attempt comes after a short pause at most, Retry_Backoff).
  bool failed(int code, bool made_progress = false);
  // One call of a step failed so (the step may try another form): the
  // give-up time runs from the first such failure. A call that went
  // without an answer or progress failed since then (since), not when its
  // time-out said so.
  void call_failed(Clock::time_point since = Clock::now());

  // The give-up rule for every wait of a run: a call that begins at start
  // and fails counts as failing from then on, so no call, nor any wait
  // within it, lasts beyond the give-up time of the wait under way, or of
  // the wait its own failure would begin. When that is.
  Clock::time_point give_up_by(Clock::time_point start) const;
  // timeout_ms for a call or an exchange beginning now, cut to the time
  // left before give_up_by(now) (0: nothing left).
  int bounded_ms(int timeout_ms) const;
  // The failures under way have lasted the give-up time.
  bool past_give_up() const;
  // Failures are under way: the give-up time bounds every call.
  bool failing() const;
  // The code of the last failure the wait counted (0: none since the run
  // began).
  int last_code() const;

  // A look-up of the gateway's name (which failing would have code) began;
  // and it ended.
  void looking_up(int code);
  void looked_up();
  // A look-up while the scope lasts.
  class Lookup {
   public:
    Lookup(Gateway_Wait& wait, int code) : wait_(wait) { wait_.looking_up(code); }
    ~Lookup() { wait_.looked_up(); }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

   private:
    Gateway_Wait& wait_;
  };

  struct View {
    bool waiting = false;
    int code = 0;              // of the last failure while waiting
    uint64_t retry_in_ms = 0;  // until the next attempt is due
  };
  View view() const;
  Clock::time_point next_attempt() const;

 private:
  mutable std::mutex lock_;
  bo::net::Retry_Backoff backoff_;
  int code_ = 0;
  int last_code_ = 0;
  int lookup_code_ = 0;
  bool last_try_ = false;  // the attempt at the give-up time is due or under way
  // When the gateway's asks end, as it asked (the wait itself holds them
  // for the give-up time at most).
  Clock::time_point asked_until_{};
};

}  // namespace mev::svc::upload_pl
