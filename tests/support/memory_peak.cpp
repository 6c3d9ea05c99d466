/*
 * Reports peak memory from one of two sources, chosen when compiling. Under AddressSanitizer,
 * hooks on allocation and free keep a running byte count and its highest value, which the query
 * reads; otherwise the kernel's own peak for the process is read.
 */
#include "tests/support/memory_peak.h"

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define ARO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARO_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ARO_ADDRESS_SANITIZER
#include <atomic>
#include <cstddef>

// The allocator interface of the sanitizer run-time (g++ ships no header).
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t __sanitizer_get_heap_size();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace aro::test {

#ifdef ARO_ADDRESS_SANITIZER
namespace {

std::atomic<long long> g_in_use{0};
std::atomic<long long> g_peak{0};

void on_malloc(const volatile void*, std::size_t size) {
  const long long now = g_in_use.fetch_add(static_cast<long long>(size)) + size;
  long long peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
  // value. With 100 bytes in use, a 50-byte block gives now = 150, stored only if peak is below
  // that.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void on_free(const volatile void* p) {
  if (!p) return;
  g_in_use.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}

// From the start of the process, so the peak covers everything.
const bool g_hooked = [] {
  // Counts blocks that predate the hooks, whose later frees on_free will subtract.
  g_in_use = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
  g_peak = g_in_use.load();
  return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}();

}  // namespace

long peak_memory_kib() {
  if (g_hooked) return static_cast<long>(g_peak.load() / 1024);
  // Without hooks, this is the allocator's current heap size, not a recorded peak.
  return static_cast<long>(__sanitizer_get_heap_size() / 1024);
}
#else
long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux already gives this in KiB, hence no division.
  return usage.ru_maxrss;
}
#endif

}  // namespace aro::test
