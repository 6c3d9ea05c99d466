/*
 * Searches backwards for the end record, follows it to the central entry and on to the local
 * header, then decrypts if needed, unpacks and compares the CRC. The number reader does no bounds
 * check of its own, so each offset taken from the archive has to be checked before it is read
 * through. On failure the output may already hold the name or some data, so only a true result
 * makes it usable.
 */
#include "tools/sitesim/zip_reader.h"

#include <zlib.h>

#include <cstdint>

namespace sitesim {
namespace {

constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t local_signature = 0x04034b50;

// Reads up to four bytes, lowest first: 50 4b 05 06 in hex gives 0x06054b50. The cast to uint8_t
// keeps bytes above 0x7f from being sign-extended.
uint32_t le(const std::string& s, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  return v;
}

// The traditional PKWARE stream cipher.
class Decipher {
 public:
  explicit Decipher(const std::string& password) {
    for (char c : password) update(uint8_t(c));
  }
  // The keys advance on the plain byte, so data must be deciphered in order from its first byte
  // with nothing skipped.
  uint8_t next(uint8_t c) {
    uint32_t t = (keys_[2] | 2) & 0xFFFF;
    uint8_t plain = c ^ uint8_t((t * (t ^ 1)) >> 8);
    update(plain);
    return plain;
  }

 private:
  // One bare CRC-32 step from zlib's table; crc32() itself would also invert the value before and
  // after.
  static uint32_t crc_byte(uint32_t crc, uint8_t b) {
    return uint32_t(get_crc_table()[(crc ^ b) & 0xFF]) ^ (crc >> 8);
  }
  // Order matters: each key is mixed from the new value of the one before it.
  void update(uint8_t c) {
    keys_[0] = crc_byte(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc_byte(keys_[2], uint8_t(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

bool inflate_raw(const std::string& in, std::size_t expected, std::size_t max_bytes,
                 std::string& out) {
  // The declared size is checked before it is used to allocate the output.
  if (expected > max_bytes) return false;
  z_stream z{};
  // Negative window bits select raw deflate, without a zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  out.assign(expected, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  // The stream must end exactly at the declared size with no input left over. One that would give
  // 101 bytes for a declared 100 runs out of room and never reaches Z_STREAM_END.
  const bool whole = r == Z_STREAM_END && z.total_out == expected && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

}  // namespace

bool read_single_entry_zip(const std::string& a, const std::string& password, std::size_t max_bytes,
                           Zip_Entry& out, std::string& problem) {
  out = Zip_Entry();
  // 22 bytes is an end record without a comment; the check also keeps the subtraction below from
  // wrapping.
  if (a.size() < 22) return problem = "too short for a zip archive", false;
  std::size_t end = a.size() - 22;
  // The end record may be followed by a comment of up to 64 KiB.
  while (le(a, end, 4) != end_signature) {
    // With a 10-byte comment the record is found after ten steps back. Testing for zero first
    // keeps end from wrapping.
    if (end == 0 || a.size() - end > 22 + 65535) return problem = "no end record", false;
    --end;
  }
  if (le(a, end + 8, 2) != 1 || le(a, end + 10, 2) != 1)
    return problem = "not exactly one entry", false;
  const std::size_t central = le(a, end + 16, 4);
  const std::size_t central_size = le(a, end + 12, 4);
  if (central + central_size > end || central + 46 > a.size() ||
      le(a, central, 4) != central_signature)
    return problem = "central directory out of place", false;
  const uint32_t flags = le(a, central + 8, 2);
  const uint32_t method = le(a, central + 10, 2);
  const uint32_t crc = le(a, central + 16, 4);
  const std::size_t packed = le(a, central + 20, 4);
  const std::size_t size = le(a, central + 24, 4);
  const std::size_t name_length = le(a, central + 28, 2);
  const std::size_t local = le(a, central + 42, 4);
  if (central + 46 + name_length > a.size()) return problem = "central entry cut short", false;
  out.name = a.substr(central + 46, name_length);
  // The fixed 30 bytes of the local header must lie wholly before the central directory.
  if (local + 30 > central || le(a, local, 4) != local_signature)
    return problem = "local header out of place", false;
  if (le(a, local + 8, 2) != method || a.compare(local + 30, name_length, out.name) != 0)
    return problem = "local header disagrees with the central entry", false;
  // The local header has its own name and extra-field lengths, and the data starts after both: at
  // 35 for a header at 0 with a 5-byte name and no extra field.
  const std::size_t data_at = local + 30 + le(a, local + 26, 2) + le(a, local + 28, 2);
  if (data_at + packed > central) return problem = "entry data out of place", false;
  std::string data = a.substr(data_at, packed);

  out.encrypted = flags & 1;
  // A mismatch either way is refused, including a password given for a plain entry.
  if (out.encrypted != !password.empty())
    return problem = out.encrypted ? "entry encrypted unexpectedly" : "entry not encrypted", false;
  if (out.encrypted) {
    if (data.size() < 12) return problem = "encryption header cut short", false;
    Decipher cipher(password);
    for (char& c : data) c = char(cipher.next(uint8_t(c)));
    // The last byte of the 12-byte encryption header repeats a known byte: the CRC's top byte, or
    // with flag bit 3 the high byte of the modification time. A wrong password passes about once
    // in 256 times, which leaves the later checks to catch it.
    const uint8_t check = (flags & 8) ? uint8_t(le(a, local + 10, 2) >> 8) : uint8_t(crc >> 24);
    if (uint8_t(data[11]) != check) return problem = "wrong password", false;
    data.erase(0, 12);
  }
  if (method == 8) {
    if (!inflate_raw(data, size, max_bytes, out.data))
      return problem = "entry does not inflate", false;
  } else if (method == 0) {
    // The encryption header is gone by now, so a stored entry's length must equal its unpacked
    // size.
    if (data.size() != size || size > max_bytes)
      return problem = "stored entry of wrong size", false;
    out.data = data;
  } else {
    return problem = "unknown compression method", false;
  }
  if (crc32(0, reinterpret_cast<const Bytef*>(out.data.data()),
            static_cast<uInt>(out.data.size())) != crc)
    return problem = "CRC mismatch", false;
  return true;
}

}  // namespace sitesim
