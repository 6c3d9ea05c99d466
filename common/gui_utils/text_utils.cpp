/*
 * Reads numbers, durations and ids out of loosely formed text and writes durations back. Most of
 * the parsing rests on read_leading_int, which ignores whatever follows the digits, and clamp_int,
 * which brings wide results into the int range. Unusable durations and page addresses give 0,
 * which callers cannot tell from a real 0.
 */
#include "common/gui_utils/text_utils.h"

#include <locale.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/codec/base64.h"
#include "common/config/settings_catalogue.h"

namespace bo::utils {
namespace {

constexpr const char* k_video_page_path = "/v_play/id_X";
constexpr size_t k_video_token_chars = 12;

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_blanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

// Leading blanks, an optional sign and decimal digits, as atoi reads them;
// *digits tells whether there were any. Saturates at the 64-bit range.
long long read_leading_int(std::string_view text, bool* digits = nullptr) {
  size_t i = skip_blanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  long long value = 0;
  bool saturated = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    const int d = text[i] - '0';
    // Tested before multiplying, so value never overflows: after 922337203685477580 a 7 still
    // fits, while an 8 saturates.
    if (saturated || value > (LLONG_MAX - d) / 10) {
      saturated = true;
      // The remaining digits are still consumed, but no longer change the value.
      continue;
    }
    value = value * 10 + d;
  }
  if (digits) *digits = i > first;
  if (saturated) return negative ? LLONG_MIN : LLONG_MAX;
  return negative ? -value : value;
}

// The limits are tested before the cast, since converting an out-of-range value to int is
// undefined. Fractions are cut towards zero.
int clamp_int(long double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= static_cast<long double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<long double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

bool text_between(const std::string& text, const std::string& start, const std::string& stop,
                  std::string& out) {
  // out must not be the same string as text, which would be emptied before the search.
  out.clear();
  const size_t at = text.find(start);
  if (at == std::string::npos) return false;
  const size_t from = at + start.size();
  const size_t to = stop.empty() ? std::string::npos : text.find(stop, from);
  // A stop text that is missing is no failure: the rest of the text is returned, as for an empty
  // stop.
  out = to == std::string::npos ? text.substr(from) : text.substr(from, to - from);
  return true;
}

bool is_loopback_text(const std::string& text) {
  bool digits = false;
  const long long first = read_leading_int(text, &digits);
  return digits && first == 127;
}

std::string minutes_seconds_text(long long seconds) {
  const bool negative = seconds < 0;
  // The magnitude is taken unsigned, so the most negative value is safe.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(seconds) : seconds;
  const unsigned long long rest = magnitude % 60;
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 60);
  out += ':';
  // 125 gives "2:05" and -5 gives "-0:05"; minutes are not split into hours, so 3600 gives
  // "60:00".
  if (rest < 10) out += '0';
  out += std::to_string(rest);
  return out;
}

int duration_seconds(const std::string& text) {
  if (text.find(':') != std::string::npos) {
    std::vector<long long> parts;
    size_t pos = 0;
    for (;;) {
      const size_t colon = text.find(':', pos);
      const size_t end = colon == std::string::npos ? text.size() : colon;
      // A part without digits reads as 0, so ":30" has the parts 0 and 30.
      parts.push_back(read_leading_int(std::string_view(text).substr(pos, end - pos)));
      if (colon == std::string::npos) break;
      pos = colon + 1;
    }
    // Summed in long double, so huge parts clamp instead of overflowing.
    if (parts.size() == 2) return clamp_int(parts[0] * 60.0L + parts[1]);
    // "1:30" gives 90 and "1:02:03" gives 3723; four or more parts fall through to 0.
    if (parts.size() == 3) return clamp_int(parts[0] * 3600.0L + parts[1] * 60.0L + parts[2]);
    return 0;
  }
  // A plain whole number such as "90" is not accepted as a duration; "90.0" gives 90.
  if (text.find('.') == std::string::npos) return 0;
  // atof's reading, in the "C" locale whatever the process's locale is;
  // only plain decimal forms count, never "inf" or "nan".
  size_t i = skip_blanks(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size() || !(text[i] == '.' || is_digit(text[i]))) return 0;
  // Created once, on the first call that gets here, and kept for the life of the process.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!c_locale) return 0;
  return clamp_int(static_cast<long double>(::strtod_l(text.c_str(), nullptr, c_locale)));
}

int video_id_from_page_address(const std::string& text) {
  const std::string marker =
      bo::config::setting(bo::config::settings::site1_video_host) + k_video_page_path;
  const size_t at = text.find(marker);
  if (at == std::string::npos) return 0;
  const size_t token = at + marker.size();
  // token is at most text.size(), because the marker was found in full, so the subtraction cannot
  // wrap.
  if (text.size() - token < k_video_token_chars) return 0;
  const std::string decoded = base64_decode_string(text.substr(token, k_video_token_chars));
  // The decoded text is read as a decimal number and its two lowest bits are dropped: "4000" gives
  // 1000. Clamping comes before the shift, so the result is at most 536870911.
  return clamp_int(static_cast<long double>(read_leading_int(decoded))) >> 2;
}

}  // namespace bo::utils
