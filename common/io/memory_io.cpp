/*
 * Reads and writes a Memory_Buffer through a position kept as an offset from begin, so it stays
 * valid when the block moves. Reading advances only this position and leaves begin alone. Writing
 * and truncating first make room, which may compact or replace the block, and only then form
 * pointers into it.
 */
#include "common/io/memory_io.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/io/memory_buffer.h"

namespace bo::common {

Memory_Io::Memory_Io(Memory_Buffer* buffer, bool at_end) : buffer_(buffer) {
  if (at_end) seek(0, seek_end);
}

int64_t Memory_Io::size() { return buffer_ ? buffer_->length() : 0; }

int Memory_Io::read(void* dst, int n) {
  if (!buffer_ || !buffer_->data || n < 0) return -1;
  const int64_t available = size() - position_;
  // The remainder is negative if the buffer was shortened elsewhere; that reads as the end.
  if (available <= 0 || n == 0) return 0;
  const int count = static_cast<int>(std::min<int64_t>(n, available));
  std::memcpy(dst, buffer_->begin + position_, count);
  position_ += count;
  return count;
}

bool Memory_Io::ensure_room(uint64_t content_bytes) {
  Memory_Buffer& b = *buffer_;
  const uint64_t needed = content_bytes + 1;  // the NUL after the content
  if (needed > UINT32_MAX) return false;
  if (b.data && static_cast<uint64_t>(b.begin - b.data) + needed <= b.capacity) return true;
  // Bytes consumed in front of begin are reclaimed before the block grows,
  // so a write at begin + position always lies inside the block.
  b.compact();
  if (b.data && needed <= b.capacity) return true;
  // Rounds up to whole steps: 1500 content bytes need 1501, which gives 2048.
  const uint64_t rounded = (needed + growth_step_ - 1) / growth_step_ * growth_step_;
  if (rounded > UINT32_MAX) return b.reserve(static_cast<uint32_t>(needed)) >= needed;
  return b.reserve(static_cast<uint32_t>(rounded)) >= needed;
}

int Memory_Io::write(const void* src, int n) {
  if (read_only_ || !buffer_ || n < 0 || (n > 0 && !src)) return -1;
  const uint64_t target = static_cast<uint64_t>(position_) + static_cast<uint64_t>(n);
  // The position is an int, so content reached by writing ends at INT_MAX.
  if (target > INT_MAX) return -1;
  if (!ensure_room(target)) return -1;
  Memory_Buffer& b = *buffer_;
  if (n > 0) std::memcpy(b.begin + position_, src, n);
  position_ = static_cast<int>(target);
  // Overwriting inside the content keeps its end: with 10 bytes, writing 3 at position 4 moves the
  // position to 7 and leaves the length at 10.
  if (b.begin + position_ > b.end) {
    b.end = b.begin + position_;
    *b.end = '\0';
  }
  return n;
}

int64_t Memory_Io::seek(int64_t offset, int whence) {
  int64_t base = 0;
  if (whence == seek_end) base = size();
  if (whence == seek_current) base = position_;
  // Saturate rather than overflow on absurd offsets.
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? -1 : INT64_MAX;
  if (target < 0) return -1;
  // With 10 bytes of content, an offset of 5 from the end aims at 15 and lands on 10, so a write
  // cannot leave a gap.
  position_ = static_cast<int>(std::min({target, size(), int64_t{INT_MAX}}));
  return position_;
}

bool Memory_Io::truncate(int64_t n) {
  if (read_only_ || !buffer_ || n < 0 || n > INT_MAX) return false;
  if (!ensure_room(static_cast<uint64_t>(n))) return false;
  Memory_Buffer& b = *buffer_;
  if (position_ > n) position_ = static_cast<int>(n);
  b.end = b.begin + position_;
  *b.end = '\0';
  return true;
}

}  // namespace bo::common
