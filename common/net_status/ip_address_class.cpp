/*
 * Sorts dotted IPv4 text into usable, private and public by its leading numbers, all through one
 * reader. That reader stops at the first character that does not fit and reports no error, so
 * these tests classify an address but do not check that the text is one.
 */
#include "common/net_status/ip_address_class.h"

namespace bo::utils {
namespace {

// Up to four decimal numbers separated by dots, as far as they can be read;
// the rest count as 0.
void read_parts(const std::string& text, long parts[4]) {
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return;
    long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Once the value reaches 100000 further digits are skipped: it stays below 1000000 and
      // cannot overflow.
      if (value < 100000) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    parts[i] = value;
    // So "10.1x.2" reads as 10, 1, 0, 0.
    if (pos >= text.size() || text[pos] != '.') return;
    ++pos;
  }
}

}  // namespace

bool is_usable_ip(const std::string& text) {
  if (text.empty()) return false;
  long parts[4];
  read_parts(text, parts);
  if (parts[0] == 127) return false;
  if (parts[0] >= 224 && parts[0] <= 239) return false;
  return true;
}

bool is_private_ip(const std::string& text) {
  if (text.empty() || text == "127.0.0.1") return false;
  long parts[4];
  read_parts(text, parts);
  if (parts[0] == 10) return true;
  if (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) return true;
  if (parts[0] == 192 && parts[1] == 168) return true;
  if (parts[0] == 169 && parts[1] == 254) return true;
  return false;
}

bool is_public_ip(const std::string& text) { return is_usable_ip(text) && !is_private_ip(text); }

}  // namespace bo::utils
