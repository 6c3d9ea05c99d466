#pragma once
// A run's wait for its gateway. Every failure of the transport or of the
// server (a refused or dropped connection, a time-out, a 5xx answer) puts
// the next attempt off by a pause that doubles from the first one up to a
// cap; a step that gets through (the upload request, a piece taken, the
// finish) ends the wait and the pauses start over. When the failures have
// gone on for the give-up time with no step getting through, the run gives
// up. The timing is bo::net::Retry_Backoff; this adds the failure's code
// and the lock, as the wait is shared by the task's threads and read by the
// progress report.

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
  // A step failed in transport or on the server's side with code. False
  // when the failures have lasted the give-up time: the run gives up.
  // Several failures before the next attempt is due count as one.
  bool failed(int code);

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
};

}  // namespace mev::svc::upload_pl
