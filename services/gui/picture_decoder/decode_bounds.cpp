#include "services/gui/picture_decoder/decode_bounds.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "services/gui/picture_decoder/decode_memory.h"

namespace {

// What the C library may keep of what decodes freed, for the next: kept,
// it spares the next decode the cost of having the system map it again.
constexpr std::size_t k_kept_free_bytes = 32 << 20;

// Sets the soft limit of resource (never past the hard one).
void setSoftLimit(int resource, rlim_t soft) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
  ::setrlimit(resource, &limit);
}

rlim_t processSeconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

}  // namespace

Decode_Bounds::~Decode_Bounds() {
  if (prepared_) ::timer_delete(timer_);
}

bool Decode_Bounds::prepare() {
  // A fresh process maps every large block anew and hands it back when
  // freed, until the C library has learnt from a few frees to keep them:
  // the first pictures of a decoder would pay for it. Kept from the start.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(k_kept_free_bytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * k_kept_free_bytes));
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGPROF;
  prepared_ = ::timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer_) == 0;
  return prepared_;
}

void Decode_Bounds::readyMemory(uint64_t pixels) {
  // A decoded picture takes four bytes a pixel; what the decoder reads
  // and the fitted copy take a few MiB beside it.
  constexpr uint64_t k_beside_bytes = 4 << 20;
  const uint64_t bytes = std::min<uint64_t>(
      std::min<uint64_t>(pixels, UINT64_MAX / 8) * 4 + k_beside_bytes, k_kept_free_bytes - 1);
  auto* block = static_cast<volatile char*>(std::malloc(bytes));
  if (block == nullptr) return;
  // A page is mapped when first written, one fault each: all of them now.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t at = 0; at < bytes; at += page) block[at] = 0;
  // Freed below M_TRIM_THRESHOLD, it stays with this thread's arena.
  std::free(const_cast<char*>(block));
}

void Decode_Bounds::begin(uint64_t max_bytes, uint32_t cpu_ms) {
  setSoftLimit(RLIMIT_CPU, processSeconds() + cpu_ms / 1000 + 2);
  itimerspec time{};
  time.it_value.tv_sec = cpu_ms / 1000;
  time.it_value.tv_nsec = static_cast<long>(cpu_ms % 1000) * 1000000;
  ::timer_settime(timer_, 0, &time, nullptr);
  beginCountingAllocations(max_bytes);
}

bool Decode_Bounds::end() {
  const bool refused = endCountingAllocations();
  const itimerspec stopped{};
  ::timer_settime(timer_, 0, &stopped, nullptr);
  setSoftLimit(RLIMIT_CPU, RLIM_INFINITY);
  if (::mallinfo2().fordblks > k_kept_free_bytes) ::malloc_trim(0);
  return refused;
}
