#include "common/text/url_escape.h"

namespace bo::utils {

std::string url_escape(const std::string& text, bool keep_dot) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                       b == '_' || b == '-' || (keep_dot && b == '.');
    if (plain) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0x0F]);
  }
  return out;
}

}  // namespace bo::utils
