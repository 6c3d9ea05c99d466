/*
 * Escapes and unescapes text in one left-to-right pass that builds a new string. Both encoders
 * share the letter test and append_escaped, but differ in the bytes they let through, and
 * url_escape_once also looks ahead for an escape already present. url_unescape uses the same digit
 * check and copies a malformed escape as it stands.
 */
#include "common/text/url_escape.h"

#include "common/text/hex_digit.h"

namespace bo::utils {
namespace {

constexpr char k_hex_digits[] = "0123456789ABCDEF";

// c is unsigned, so both indexes stay within 0..15; a blank, 0x20, gives the digits 2 and 0.
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += k_hex_digits[c >> 4];
  out += k_hex_digits[c & 15];
}

bool letter_or_digit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool kept(unsigned char c, bool keep_dot) {
  return letter_or_digit(c) || c == '_' || c == '-' || (keep_dot && c == '.');
}

}  // namespace

std::string url_escape(const std::string& text, bool keep_dot) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c, keep_dot)) {
      out += ch;
      continue;
    }
    append_escaped(out, c);
  }
  return out;
}

std::string url_escape_once(const std::string& text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool unreserved = letter_or_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
    const bool in_keep = keep.find(static_cast<char>(c)) != std::string_view::npos;
    // Both digits must lie inside the text. Only the "%" is copied here; its digits pass as
    // letters or digits on the next rounds. "a%2F" stays, while "50%" becomes "50%25".
    const bool escape = c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                        hex_value(text[i + 2]) >= 0;
    if (unreserved || in_keep || escape) {
      out += static_cast<char>(c);
      continue;
    }
    append_escaped(out, c);
  }
  return out;
}

std::string url_unescape(const std::string& text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_space) {
      out += ' ';
      continue;
    }
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the digits, so a decoded byte is not read again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace bo::utils
