/*
 * Defines malloc and its kin over glibc's __libc_ functions and keeps a running total while
 * counting is on. A new block is obtained first and then charged at its usable size, the amount
 * free gives back; realloc charges its growth beforehand. The counters are shared by the whole
 * process, so what other threads allocate and free meanwhile counts too.
 */
#include "services/gui/picture_decoder/decode_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

std::atomic<bool> g_counting{false};
// Signed, since freeing a block from before the count began subtracts it too and can take the
// total below zero.
std::atomic<int64_t> g_taken{0};
std::atomic<int64_t> g_most{0};
std::atomic<bool> g_refused{false};

}  // namespace

void beginCountingAllocations(uint64_t most_bytes) {
  g_taken = 0;
  g_refused = false;
  // The cap keeps the cast positive: UINT64_MAX would otherwise become -1, a limit below the
  // starting total.
  g_most = static_cast<int64_t>(std::min<uint64_t>(most_bytes, INT64_MAX / 2));
  g_counting = true;
}

bool endCountingAllocations() {
  g_counting = false;
  return g_refused;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Counts bytes more; false (nothing counted) past the most.
bool take(std::size_t bytes) {
  if (!g_counting.load(std::memory_order_relaxed)) return true;
  const auto more = static_cast<int64_t>(bytes);
  // Adding before comparing keeps two threads from claiming the same last bytes. With a most of
  // 100 and 90 taken, 20 more makes 110, so the 20 is taken off again and refused.
  if (g_taken.fetch_add(more) + more <= g_most.load()) return true;
  g_taken.fetch_sub(more);
  g_refused = true;
  return false;
}

void give(std::size_t bytes) {
  if (g_counting.load(std::memory_order_relaxed)) g_taken.fetch_sub(static_cast<int64_t>(bytes));
}

// A block just allocated: kept when it may be counted, else freed.
void* counted(void* block) {
  if (block == nullptr || take(malloc_usable_size(block))) return block;
  // Not the free defined below, which would subtract a block that take() never charged.
  __libc_free(block);
  errno = ENOMEM;
  return nullptr;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }

void free(void* block) {
  if (block == nullptr) return;
  give(malloc_usable_size(block));
  __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }

void* realloc(void* block, std::size_t size) {
  if (block == nullptr) return malloc(size);
  const std::size_t before = malloc_usable_size(block);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  // Counted before it grows, so that a block past the most stays as it
  // was (a failed realloc leaves it).
  const std::size_t more = size > before ? size - before : 0;
  if (!take(more)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* moved = __libc_realloc(block, size);
  if (moved == nullptr) {
    give(more);
    return nullptr;
  }
  // What it takes now, to the byte.
  const auto after = static_cast<int64_t>(malloc_usable_size(moved));
  // Growing 24 usable bytes to 100 charged 76; if the block now holds 104, the other 4 are added
  // here. A shrink charged 0, so its difference is negative.
  if (g_counting.load(std::memory_order_relaxed))
    g_taken.fetch_add(after - static_cast<int64_t>(before) - static_cast<int64_t>(more));
  return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  // A wrapped product could pass for a small size, or for 0, which realloc treats as a free.
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // The mask test passes only powers of two: 16 & 15 is 0, but 24 & 23 is 16.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = counted(__libc_memalign(alignment, size));
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t size) { return counted(__libc_valloc(size)); }

void* pvalloc(std::size_t size) { return counted(__libc_pvalloc(size)); }

}  // extern "C"

#endif
