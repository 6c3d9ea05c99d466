#pragma once
// The binary stream of the common library: integers are big-endian (most
// significant byte first), a string is a big-endian u32 length followed by
// that many bytes without a terminator.

#include <cstdint>
#include <string>

namespace bo::common {

class Io {
 public:
  // Values of seek's whence: note that 1 counts from the end and 2 from the
  // current position; any other value counts from the start.
  static constexpr int seek_begin = 0;
  static constexpr int seek_end = 1;
  static constexpr int seek_current = 2;

  virtual ~Io() = default;

  // Bytes read, 0 at the end, -1 when the stream cannot be read.
  virtual int read(void* dst, int n) = 0;
  // Bytes written, -1 on failure.
  virtual int write(const void* src, int n) = 0;
  // The new position, -1 when the target is refused.
  virtual int64_t seek(int64_t offset, int whence) = 0;
  virtual int64_t tell() = 0;
  virtual int64_t size() = 0;
  virtual bool eof();

  // The fixed-size reads and writes throw Io_Exception when the stream
  // gives fewer bytes than asked for.
  virtual uint8_t read_u8();
  virtual uint16_t read_u16();
  virtual uint32_t read_u32();
  virtual uint64_t read_u64();
  virtual void write_u8(uint8_t v);
  virtual void write_u16(uint16_t v);
  virtual void write_u32(uint32_t v);
  virtual void write_u64(uint64_t v);
  // A length larger than what remains is a short read: a corrupt record is
  // reported, never silently cut.
  virtual std::string read_string();
  virtual void write_string(const std::string& s);
  virtual void read_exact(void* dst, int n);
  virtual void write_exact(const void* src, int n);
};

}  // namespace bo::common
