#pragma once
// The monotonic clock of the basic service's schedules, in milliseconds.

#include <chrono>
#include <cstdint>

namespace mev::svc::basic {

inline int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace mev::svc::basic
