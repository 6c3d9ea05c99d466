/*
 * Turns bytes into Base64 text through OpenSSL and decodes it with code of its own. Both decoders
 * collect sextets into a group of four and hand each full group to flush_group(). They differ in
 * how they treat characters outside the alphabet and a group left unfinished at the end. Nothing
 * is kept between calls.
 */
#include "common/codec/base64.h"

#include <openssl/evp.h>

#include <cstdint>
#include <limits>

namespace bo::utils {
namespace {

// The value of an alphabet character, or -1.
int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the bytes of a group of count sextets (2 to 4); the missing ones
// count as zero.
void flush_group(const int* group, int count, std::string& out) {
  // Four times six bits make 24: "TWFu" has the sextets 19, 22, 5, 46, which give 0x4D616E, the
  // bytes of "Man". The short group "TQ" (19, 16) gives 0x4D0000, of which only the first byte is
  // kept.
  const uint32_t bits = static_cast<uint32_t>(group[0]) << 18 |
                        static_cast<uint32_t>(group[1]) << 12 |
                        static_cast<uint32_t>(count > 2 ? group[2] : 0) << 6 |
                        static_cast<uint32_t>(count > 3 ? group[3] : 0);
  out += static_cast<char>(bits >> 16);
  if (count > 2) out += static_cast<char>(bits >> 8);
  if (count > 3) out += static_cast<char>(bits);
}

}  // namespace

std::string base64_encode(const void* data, std::size_t length) {
  if (!data || length == 0) return std::string();
  // EVP_EncodeBlock takes an int count; larger inputs go in pieces of a
  // multiple of three bytes.
  constexpr std::size_t k_piece = (std::numeric_limits<int>::max() / 4) / 3 * 3;
  std::string out;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    // Only the last piece can have a length that is no multiple of three, so "=" appears only at
    // the end of the whole text.
    const std::size_t n = length < k_piece ? length : k_piece;
    const std::size_t start = out.size();
    // EVP_EncodeBlock also writes a NUL after the text, hence the extra byte: n = 4 needs 8 + 1.
    // The resize after the call cuts it off again.
    out.resize(start + (n + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), bytes,
                                        static_cast<int>(n));
    out.resize(start + static_cast<std::size_t>(written));
    bytes += n;
    length -= n;
  }
  return out;
}

std::string base64_encode(const std::string& data) {
  return base64_encode(data.data(), data.size());
}

std::string base64_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  int group[4];
  int count = 0;
  for (const char ch : text) {
    const int value = sextet(static_cast<unsigned char>(ch));
    if (value < 0) break;  // "=" or anything outside the alphabet ends the text
    group[count++] = value;
    if (count == 4) {
      flush_group(group, 4, out);
      count = 0;
    }
  }
  // A single leftover sextet carries six bits, less than a byte, and is dropped.
  if (count >= 2) flush_group(group, count, out);
  return out;
}

std::string base64_decode_string(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  int group[4];
  int count = 0;
  bool padded = false;
  for (const char ch : text) {
    if (ch == '=') {
      padded = true;
      break;
    }
    const int value = sextet(static_cast<unsigned char>(ch));
    // The pending group survives a skipped character, so a line break in the middle of a group
    // does no harm.
    if (value < 0) continue;
    group[count++] = value;
    if (count == 4) {
      flush_group(group, 4, out);
      count = 0;
    }
  }
  if (count == 0) return out;
  // Failing here discards the groups already decoded as well: "TWFuTQ==" gives "ManM", but
  // "TWFuTQ" and "TWFuT=" give the empty text.
  if (!padded || count == 1) return std::string();
  flush_group(group, count, out);
  return out;
}

}  // namespace bo::utils
