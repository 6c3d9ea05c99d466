/*
 * Keeps a byte block with a window of unread content between begin and end. Appending uses the
 * space behind end if it suffices, otherwise moves the content to the front of the block and then
 * asks for a larger one. Both steps can change begin and end, so pointers into the content do not
 * outlast an append.
 */
#include "common/io/memory_buffer.h"

#include <cstdlib>
#include <cstring>

Memory_Buffer::Memory_Buffer(char* block, uint32_t size, int owns) { assign(block, size, owns); }

// Copies the unread bytes into a block of its own, whoever owns the source block.
Memory_Buffer::Memory_Buffer(const Memory_Buffer& other) {
  if (other.length() > 0) append(other.begin, other.length());
}

Memory_Buffer::~Memory_Buffer() { release(); }

void Memory_Buffer::assign(char* block, uint32_t size, int owns_block) {
  if (owns && data) std::free(data);
  data = block;
  capacity = size;
  owns = owns_block;
  // A null block with a size asks for a zeroed block, which the buffer owns whatever owns_block
  // says.
  if (!block && size != 0) {
    data = static_cast<char*>(std::calloc(size, 1));
    capacity = data ? size : 0;
    owns = data ? 1 : 0;
  }
  if (!data) capacity = 0;
  // The window starts empty, even when the caller's block already holds bytes.
  begin = data;
  end = data;
}

void Memory_Buffer::release() {
  // A borrowed block stays attached, with its window unchanged.
  if (!owns) return;
  std::free(data);
  data = nullptr;
  capacity = 0;
  begin = nullptr;
  end = nullptr;
  owns = 0;
}

uint32_t Memory_Buffer::reserve(uint32_t n) {
  // The whole block counts here, including consumed bytes before begin, so append compacts first.
  if (capacity >= n) return capacity;
  char* block = static_cast<char*>(std::malloc(n));
  if (!block) return 0;
  const uint32_t len = length();
  if (len > 0) std::memcpy(block, begin, len);
  // Zero the tail so the content is followed by a NUL and no stale bytes
  // of the allocator are ever handed out.
  std::memset(block + len, 0, n - len);
  if (owns && data) std::free(data);
  data = block;
  begin = block;
  end = block + len;
  owns = 1;
  capacity = n;
  return n;
}

void Memory_Buffer::compact() {
  if (!data || begin == data) return;
  const uint32_t len = length();
  if (len > 0) std::memmove(data, begin, len);
  begin = data;
  end = data + len;
  if (len < capacity) *end = '\0';
}

uint32_t Memory_Buffer::append(const void* src, uint32_t len) {
  if (len > 0 && !src) return 0;
  const uint64_t used = length();
  const uint64_t needed = used + len + 1;  // the content, the new bytes and the NUL
  const uint64_t free_after_end = data ? static_cast<uint64_t>(data + capacity - end) : 0;
  if (!data || free_after_end < static_cast<uint64_t>(len) + 1) {
    if (needed > UINT32_MAX) return 0;
    compact();
    if (reserve(static_cast<uint32_t>(needed)) < needed) return 0;
  }
  if (len > 0) std::memcpy(end, src, len);
  end += len;
  *end = '\0';
  return len;
}
