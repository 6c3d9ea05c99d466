/*
 * Measures the processor time a callable costs by reading the calling thread's CPU clock before
 * and after it.
 */
#include "tests/support/thread_work.h"

#include <time.h>

namespace aro::test {
namespace {

std::chrono::nanoseconds thread_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::milliseconds thread_work(const std::function<void()>& work) {
  const std::chrono::nanoseconds before = thread_time();
  work();
  // Rounds up: 1.2 ms of work gives 2 ms, so a bound built on the result is not below the measured
  // time.
  return std::chrono::ceil<std::chrono::milliseconds>(thread_time() - before);
}

}  // namespace aro::test
