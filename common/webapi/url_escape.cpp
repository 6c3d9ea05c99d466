/*
 * Encodes byte by byte, so a multi-byte UTF-8 character becomes one escape for each of its bytes.
 */
#include "common/webapi/url_escape.h"

namespace bo::utils {

std::string url_escape(const std::string& text, bool keep_dot) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '_' || b == '-' || (keep_dot && b == '.');
    if (plain) {
      out += c;
      continue;
    }
    // Byte 0xC3 splits into 12 and 3, giving "%C3"; the unsigned cast above keeps the index from
    // going negative.
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace bo::utils
