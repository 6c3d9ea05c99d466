#pragma once
// A run's wait for servers it cannot reach. Every request that gets no
// answer at all (refused, dropped or silent connection, a name that does
// not resolve) puts the next attempt off by a pause that doubles from the
// first one up to a cap; a request that gets an answer ends the wait and
// the pauses start over. When the failures have gone on for the give-up
// time with no answer between them, the run gives up. Shared by the
// task's threads and read by the progress report.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace bo::svc::upload {

class Gateway_Wait {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int MAX_PAUSE_MS = 30000;

  // The pauses and the give-up time of the coming run; no wait.
  void configure(int first_pause_ms, int give_up_ms);
  // A request got an answer: no wait.
  void got_through();
  // A request got no answer, for this reason. False when the failures
  // have lasted the give-up time: the run gives up. Several failures
  // before the next attempt is due count as one.
  bool failed(const std::string& reason);
  // How long until the next attempt is due (0 when it is due, or when
  // there is no wait).
  std::chrono::milliseconds until_next() const;

  struct View {
    bool waiting = false;
    std::string reason;        // of the last failure while waiting
    uint64_t retry_in_ms = 0;  // until the next attempt is due
  };
  View view() const;

 private:
  mutable std::mutex lock_;
  int first_pause_ms_ = 1000;
  int give_up_ms_ = 600000;
  bool waiting_ = false;
  std::string reason_;
  int pause_ms_ = 0;
  Clock::time_point failing_since_{};
  Clock::time_point next_attempt_{};
};

}  // namespace bo::svc::upload
