#include "services/multimedia/media/work_deadline.h"

#include <pthread.h>

namespace mev::svc::multimedia {

namespace {

// The processor time of the thread a clock belongs to; false when it cannot
// be read (the thread has ended).
bool cpu_time_ns(clockid_t clock, int64_t& ns) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return false;
  ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

}  // namespace

void Work_Deadline::arm(int limit_ms) {
  clockid_t clock{};
  int64_t now = 0;
  const bool known = pthread_getcpuclockid(pthread_self(), &clock) == 0 && cpu_time_ns(clock, now);
  std::lock_guard<std::mutex> guard(lock_);
  armed_ = known;
  clock_ = clock;
  end_ns_ = now + static_cast<int64_t>(limit_ms) * 1000000;
}

void Work_Deadline::disarm() {
  std::lock_guard<std::mutex> guard(lock_);
  armed_ = false;
}

bool Work_Deadline::passed() const {
  std::lock_guard<std::mutex> guard(lock_);
  int64_t now = 0;
  return armed_ && cpu_time_ns(clock_, now) && now > end_ns_;
}

int work_deadline_passed(void* deadline) {
  return static_cast<const Work_Deadline*>(deadline)->passed() ? 1 : 0;
}

}  // namespace mev::svc::multimedia
