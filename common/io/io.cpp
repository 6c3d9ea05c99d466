/*
 * Builds the typed reads and writes of a stream on its read and write primitives. Integers pass
 * through a byte array in big-endian order, and strings put a u32 length in front of their bytes.
 * Both end in read_exact or write_exact, where a short transfer becomes an Io_Exception.
 */
#include "common/io/io.h"

#include "common/io/io_exception.h"

namespace bo::common {
namespace {

constexpr const char* io_error = "IO Error";

template <typename T>
T read_big_endian(Io& io) {
  unsigned char bytes[sizeof(T)];
  io.read_exact(bytes, sizeof(T));
  T v = 0;
  // Earlier bytes move up as later ones arrive: 0x12 then 0x34 gives 0x1234.
  for (unsigned char b : bytes) v = static_cast<T>((v << 8) | b);
  return v;
}

template <typename T>
void write_big_endian(Io& io, T v) {
  unsigned char bytes[sizeof(T)];
  // Filled from the back, lowest byte first: 0x1234 puts 0x34 in bytes[1], then 0x12 in bytes[0].
  for (int i = sizeof(T) - 1; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(v & 0xFF);
    v = static_cast<T>(v >> 8);
  }
  io.write_exact(bytes, sizeof(T));
}

}  // namespace

bool Io::eof() { return tell() >= size(); }

uint8_t Io::read_u8() { return read_big_endian<uint8_t>(*this); }
uint16_t Io::read_u16() { return read_big_endian<uint16_t>(*this); }
uint32_t Io::read_u32() { return read_big_endian<uint32_t>(*this); }
uint64_t Io::read_u64() { return read_big_endian<uint64_t>(*this); }
void Io::write_u8(uint8_t v) { write_big_endian(*this, v); }
void Io::write_u16(uint16_t v) { write_big_endian(*this, v); }
void Io::write_u32(uint32_t v) { write_big_endian(*this, v); }
void Io::write_u64(uint64_t v) { write_big_endian(*this, v); }

std::string Io::read_string() {
  const uint32_t length = read_u32();
  if (length == 0) return {};
  // Check before allocating: a corrupt length must not reserve gigabytes.
  const int64_t remaining = size() - tell();
  // The sign is tested first, since a negative remainder cast to unsigned would pass as a huge
  // one.
  if (remaining < 0 || length > static_cast<uint64_t>(remaining)) {
    throw Io_Exception(io_error, "Read Io failure");
  }
  std::string s(length, '\0');
  read_exact(s.data(), static_cast<int>(length));
  return s;
}

void Io::write_string(const std::string& s) {
  // The limit keeps the later cast to int from turning negative.
  if (s.size() > INT32_MAX) throw Io_Exception(io_error, "Write Io failure");
  write_u32(static_cast<uint32_t>(s.size()));
  if (!s.empty()) write_exact(s.data(), static_cast<int>(s.size()));
}

void Io::read_exact(void* dst, int n) {
  if (n == 0) return;
  // The stream is asked once, with no loop for the rest; bytes a short read did take are not given
  // back.
  if (n < 0 || read(dst, n) != n) throw Io_Exception(io_error, "Read Io failure");
}

void Io::write_exact(const void* src, int n) {
  if (n == 0) return;
  if (n < 0 || write(src, n) != n) throw Io_Exception(io_error, "Write Io failure");
}

}  // namespace bo::common
