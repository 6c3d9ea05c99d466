// Runs a script of stream operations over a buffer built from the input.
// Input: [content length][bytes consumed in front][flags][content...][ops...]
// flags bit 0: the content sits in a caller's block of exactly content + 1
// bytes (not owned), so any access outside it is caught by ASan; bit 1: the
// stream is read-only; bit 2: the stream starts at the end. Each op is one byte, some followed by
// arguments.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/io/io_exception.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"

namespace {

class Script {
 public:
  Script(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  const uint8_t* take(size_t n, size_t* got) {
    *got = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    const uint8_t* at = p_;
    p_ += *got;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

void check_invariants(const Memory_Buffer& b, bo::common::Memory_Io& io) {
  if (!b.data) return;
  if (b.begin < b.data || b.end < b.begin || b.end >= b.data + b.capacity) std::abort();
  if (*b.end != '\0') std::abort();
  if (io.tell() < 0 || io.tell() > io.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s(data, size);
  const uint8_t length = s.byte();
  const uint8_t consumed = s.byte();
  const uint8_t flags = s.byte();
  size_t got = 0;
  const uint8_t* content = s.take(length, &got);

  char* caller_block = nullptr;
  Memory_Buffer buffer;
  if (flags & 1) {
    caller_block = static_cast<char*>(std::malloc(got + 1));
    buffer.assign(caller_block, static_cast<uint32_t>(got + 1), 0);
  }
  buffer.append(content, static_cast<uint32_t>(got));
  buffer.begin += std::min<size_t>(consumed, buffer.length());

  bo::common::Memory_Io io(&buffer, (flags & 4) != 0);
  io.set_read_only((flags & 2) != 0);

  std::vector<uint8_t> scratch(70000);
  while (!s.done()) {
    try {
      switch (s.byte() % 12) {
        case 0: io.read_u8(); break;
        case 1: io.read_u16(); break;
        case 2: io.read_u32(); break;
        case 3: io.read_u64(); break;
        case 4: io.read_string(); break;
        case 5: {
          const int64_t offset = static_cast<int16_t>(s.word());
          io.seek(offset, s.byte() % 4);
          break;
        }
        case 6: io.truncate(static_cast<int64_t>(s.word() % 4096) - 8); break;
        case 7: {
          const uint8_t* bytes = s.take(s.byte(), &got);
          io.write(bytes, static_cast<int>(got));
          break;
        }
        case 8: io.write_u32(s.word()); break;
        case 9: {
          size_t n = 0;
          const uint8_t* bytes = s.take(s.byte(), &n);
          io.write_string(std::string(reinterpret_cast<const char*>(bytes), n));
          break;
        }
        case 10: io.read(scratch.data(), s.word()); break;
        case 11: {
          size_t n = 0;
          const uint8_t* bytes = s.take(s.byte(), &n);
          buffer.append(bytes, static_cast<uint32_t>(n));
          Memory_Buffer copy(buffer);
          if (copy.str() != buffer.str()) std::abort();
          break;
        }
      }
    } catch (const bo::common::Io_Exception&) {
    }
    check_invariants(buffer, io);
  }
  buffer.release();
  std::free(caller_block);
  return 0;
}
