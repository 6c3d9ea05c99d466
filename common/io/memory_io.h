#pragma once
// The binary stream over a caller's Memory_Buffer. Positions count from the
// buffer's first unread byte (begin); the stream never reads or writes
// outside the buffer's block, and after every write the content is followed
// by a NUL, as Memory_Buffer promises.

#include <cstdint>

#include "common/io/io.h"

struct Memory_Buffer;

namespace bo::common {

class Memory_Io : public Io {
 public:
  // With at_end set the stream starts at the end of the content (to append).
  explicit Memory_Io(Memory_Buffer* buffer, bool at_end = false);
  ~Memory_Io() override = default;

  // Reads at most the bytes left after the position; -1 when the buffer has
  // no block.
  int read(void* dst, int n) override;
  // Writes at the position, growing the block to a multiple of the growth
  // step when needed; -1 when read-only or when it cannot grow.
  int write(const void* src, int n) override;
  // A target beyond the content is clamped to the size; a negative target
  // is refused with -1 and the position stays.
  int64_t seek(int64_t offset, int whence) override;
  int64_t tell() override { return position_; }
  int64_t size() override;

  // Lowers the position to n when it lies beyond, then ends the content at
  // the position; the block is first grown to hold n bytes. False when
  // read-only or when the block cannot grow.
  virtual bool truncate(int64_t n);

  void set_read_only(bool read_only) { read_only_ = read_only ? 1 : 0; }
  bool read_only() const { return read_only_ != 0; }

 private:
  // Makes room for content_bytes bytes of content after begin plus the NUL.
  bool ensure_room(uint64_t content_bytes);

  uint16_t growth_step_ = 1024;
  int position_ = 0;
  uint8_t read_only_ = 0;
  Memory_Buffer* buffer_;
};

}  // namespace bo::common
