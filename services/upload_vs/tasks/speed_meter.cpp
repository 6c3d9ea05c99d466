#include "services/upload_vs/tasks/speed_meter.h"

#include <algorithm>

namespace bo::svc::upload {

void Speed_Meter::acknowledged(uint64_t bytes, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (started_ == Clock::time_point{}) started_ = now;
  samples_.emplace_back(now, bytes);
  bytes_ += bytes;
  drop_before(now - WINDOW);
}

int64_t Speed_Meter::bytes_per_second(Clock::time_point now) const {
  std::lock_guard<std::mutex> guard(lock_);
  drop_before(now - WINDOW);
  if (bytes_ == 0) return 0;
  // A run younger than the window is measured over its own age (at least a
  // second, so the first slice does not read as a burst).
  const auto span = std::clamp<Clock::duration>(now - started_, std::chrono::seconds(1), WINDOW);
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  return static_cast<int64_t>(bytes_ * 1000 / static_cast<uint64_t>(ms));
}

void Speed_Meter::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  samples_.clear();
  samples_.shrink_to_fit();
  bytes_ = 0;
  started_ = Clock::time_point{};
}

void Speed_Meter::drop_before(Clock::time_point start) const {
  auto end = samples_.begin();
  while (end != samples_.end() && end->first < start) {
    bytes_ -= end->second;
    ++end;
  }
  samples_.erase(samples_.begin(), end);
}

}  // namespace bo::svc::upload
