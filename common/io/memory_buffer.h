#pragma once
// The byte buffer that crosses module borders: reply buffers, the command
// text of "internal.init" and out-of-band payloads. The sender creates it,
// the receiver appends, the sender reads and frees. Blocks come from the C
// allocator shared by every module of the process, so any module may grow
// or free a buffer it was handed.

#include <cstddef>
#include <cstdint>
#include <string>

struct Memory_Buffer {
  char* data = nullptr;   // start of the block (null when none)
  uint32_t capacity = 0;  // size of the block in bytes
  char* begin = nullptr;  // first unread byte
  char* end = nullptr;    // one past the last byte; a NUL always follows
  int owns = 0;           // non-zero when the buffer frees the block

  Memory_Buffer() = default;
  Memory_Buffer(char* block, uint32_t size, int owns);
  Memory_Buffer(const Memory_Buffer& other);
  Memory_Buffer& operator=(const Memory_Buffer&) = delete;
  ~Memory_Buffer();

  void assign(char* block, uint32_t size, int owns);
  void release();
  // Grows to at least n bytes; returns the capacity, or 0 when it cannot.
  uint32_t reserve(uint32_t n);
  void compact();
  // Appends len bytes and a NUL; returns len, or 0 when the buffer cannot
  // grow (nothing is written then).
  uint32_t append(const void* src, uint32_t len);

  uint32_t length() const { return begin && end ? static_cast<uint32_t>(end - begin) : 0; }
  std::string str() const { return length() ? std::string(begin, end) : std::string(); }
};
