#pragma once
// The transfer speed of a task: only bytes the upload server acknowledged
// count, over the last few seconds. A request that fails at once adds
// nothing, and when nothing is acknowledged for a while the speed falls to
// zero by itself. Safe from every slice worker and the notifying thread.

#include <chrono>
#include <cstdint>
#include <vector>
#include <mutex>
#include <utility>

namespace bo::svc::upload {

class Speed_Meter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds WINDOW{3000};

  // The server took bytes of the task (a slice it answered usably).
  void acknowledged(uint64_t bytes, Clock::time_point now = Clock::now());
  // Bytes per second acknowledged over the window before now.
  int64_t bytes_per_second(Clock::time_point now = Clock::now()) const;
  // A new run of the task measures afresh.
  void reset();

 private:
  void drop_before(Clock::time_point start) const;

  mutable std::mutex lock_;
  // Few samples at a time (those of the window); an empty vector costs no
  // memory, which matters in a list of thousands of idle tasks.
  mutable std::vector<std::pair<Clock::time_point, uint64_t>> samples_;
  mutable uint64_t bytes_ = 0;  // the sum of the samples
  Clock::time_point started_{};
};

}  // namespace bo::svc::upload
