#pragma once
// A run's wait for its gateway. Every failure of the transport or of the
// server (a refused or dropped connection, a time-out, a 5xx answer) puts
// the next attempt off by a pause that doubles from the first one up to a
// cap; a step that gets through (the upload request, a piece taken, the
// finish) ends the wait and the pauses start over. When the failures have
// gone on for the give-up time with no step getting through, the run gives
// up. Shared by the task's threads and read by the progress report.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace mev::svc::upload_pl {

class Gateway_Wait {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int k_max_pause_ms = 30000;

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
  int first_pause_ms_ = 1000;
  int give_up_ms_ = 600000;
  bool waiting_ = false;
  int code_ = 0;
  int pause_ms_ = 0;
  Clock::time_point failing_since_{};
  Clock::time_point next_attempt_{};
};

}  // namespace mev::svc::upload_pl
