/*
 * Splits, searches, formats and converts narrow texts without shared state. The three option
 * lookups differ in where a name may stand: anywhere, as a whole word, or at a word start ahead of
 * a link. The first two share option_value for reading what follows the name, while the third
 * works on a copy cut by option_stretch. Case handling covers ASCII letters only, so the bytes of
 * UTF-8 characters pass through unchanged.
 */
#include "common/text/text_helpers.h"

#include <strings.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/text/hex_digit.h"

namespace bo::utils {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value that follows a name ending at value_start, as get_option reads it.
std::string option_value(const char* value_start, const char* terminator) {
  const char* v = value_start;
  while (*v == ' ' || *v == '=') ++v;
  // An empty terminator must not reach strstr, which would match it at once and make every value
  // empty.
  const char* e = terminator && *terminator ? std::strstr(v, terminator) : nullptr;
  if (!e) e = v + std::strlen(v);
  while (e > v && (e[-1] == ' ' || e[-1] == '\t')) --e;
  return std::string(v, e);
}

// Length of the text that options may be read from: up to the first word
// that starts a link argument.
std::size_t option_stretch(const char* text) {
  const std::size_t n = std::strlen(text);
  for (std::size_t i = 0; i + 6 <= n; ++i) {
    if (i > 0 && text[i - 1] != ' ' && text[i - 1] != '\t') continue;
    if (strncasecmp(text + i, "aro://", 6) == 0) return i;
  }
  return n;
}

}  // namespace

// Pieces are added behind what out already holds; the result counts only the new ones. ",a,,b"
// split at "," adds a and b and returns 2.
int split(const std::string& text, std::vector<std::string>* out, const std::string& delimiters) {
  if (!out) return 0;
  int count = 0;
  std::string::size_type pos = 0;
  while ((pos = text.find_first_not_of(delimiters, pos)) != std::string::npos) {
    std::string::size_type next = text.find_first_of(delimiters, pos);
    if (next == std::string::npos) next = text.size();
    out->push_back(text.substr(pos, next - pos));
    ++count;
    pos = next;
  }
  return count;
}

std::string trim_char(const char* text, char c) {
  if (!text) return {};
  const char* b = text;
  const char* e = text + std::strlen(text);
  while (b < e && *b == c) ++b;
  while (e > b && e[-1] == c) --e;
  return std::string(b, e);
}

bool get_option(const char* command, const char* name, const char* terminator, std::string* value) {
  if (!command || !name || !*name) return false;
  // The first match decides even inside a longer word: looking for "--id" in "--idle" succeeds and
  // yields "le".
  const char* found = std::strstr(command, name);
  if (!found) return false;
  if (value) *value = option_value(found + std::strlen(name), terminator);
  return true;
}

bool get_option_word(const char* command, const char* name, const char* terminator,
                     std::string* value) {
  if (!command || !name || !*name) return false;
  const size_t name_len = std::strlen(name);
  // A rejected match moves the search on by one character. In "--idle --id=5" the first "--id" is
  // followed by "l" and skipped, the second by "=" and gives "5".
  for (const char* p = std::strstr(command, name); p; p = std::strstr(p + 1, name)) {
    const bool starts_word = p == command || is_blank(p[-1]);
    const char after = p[name_len];
    const bool ends_word = after == '\0' || after == '=' || is_blank(after);
    if (!starts_word || !ends_word) continue;
    if (value) *value = option_value(p + name_len, terminator);
    return true;
  }
  return false;
}

bool get_option_before_link(const char* command, const char* name, std::string* value) {
  if (!command || !name || !*name) return false;
  // Both the name and its value are searched in this copy, so a value cannot run into the link
  // either.
  const std::string stretch(command, option_stretch(command));
  const std::size_t name_length = std::strlen(name);
  std::size_t at = 0;
  for (;;) {
    at = stretch.find(name, at);
    if (at == std::string::npos) return false;
    // Only the start of the word is checked; the name may be the beginning of a longer word.
    if (at == 0 || stretch[at - 1] == ' ' || stretch[at - 1] == '\t') break;
    ++at;
  }
  std::size_t begin = at + name_length;
  while (begin < stretch.size() && (stretch[begin] == ' ' || stretch[begin] == '=')) ++begin;
  // The next "--" ends the value wherever it stands, so "--dir /a--b" gives "/a". If another
  // option follows directly, it is found at begin and the value is empty.
  std::size_t end = stretch.find("--", begin);
  if (end == std::string::npos) end = stretch.size();
  while (end > begin && stretch[end - 1] == ' ') --end;
  if (value) value->assign(stretch, begin, end - begin);
  return true;
}

std::string join_args(int argc, char** argv) {
  std::string text;
  if (!argv) return text;
  for (int i = 0; i < argc; ++i) {
    // Null entries are skipped without leaving a blank behind.
    if (!argv[i]) continue;
    text += argv[i];
    text += ' ';
  }
  return text;
}

std::string hex_encode(const uint8_t* data, int length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  if (!data || length <= 0) return text;
  text.reserve(static_cast<size_t>(length) * 2);
  for (int i = 0; i < length; ++i) {
    // High half first: 0x3F becomes "3F".
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 0x0F]);
  }
  return text;
}

int hex_decode(const std::string& text, uint8_t* out, int size) {
  // The size checks come before any write, and the sign of size is tested before the cast, where a
  // negative number would become a huge one.
  if (text.size() % 2 != 0) return -1;
  const size_t count = text.size() / 2;
  if (size < 0 || static_cast<size_t>(size) < count) return -1;
  if (count > 0 && !out) return -1;
  // Check every digit first so that a bad text leaves out untouched.
  for (char c : text)
    if (hex_value(c) < 0) return -1;
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
  return static_cast<int>(count);
}

std::string minute_time_text(time_t t) {
  struct tm local {};
  // localtime_r fills the caller's own struct, so threads do not share a result.
  if (t < 0 || !localtime_r(&t, &local)) return "0000-00-00 00:00:00";
  char text[64];
  std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

int vsprintf_200(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The limit is fixed, so the caller's buffer must really hold 200 bytes. A result of 200 or more
  // means the text was cut.
  const int n = std::vsnprintf(buffer, 200, format, args);
  va_end(args);
  return n;
}

int vsprintf_32(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, 32, format, args);
  va_end(args);
  return n;
}

std::string printed(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

void to_lower(char* buffer, int n) {
  if (!buffer) return;
  for (int i = 0; i < n; ++i) buffer[i] = ascii_lower(buffer[i]);
}

int stricmp(const char* a, const char* b) {
  // Null sorts before any text and equals another null.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(ascii_lower(*a));
    const unsigned char cb = static_cast<unsigned char>(ascii_lower(*b));
    // Comparing as unsigned char puts bytes above 0x7F after the ASCII ones. Equal bytes end the
    // loop only at the NUL.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int lexical_cast_to_int(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars takes no '+', which the usual decimal form allows.
  if (b != e && *b == '+') {
    ++b;
    // Without this check "+-5" would be read as -5 once the plus is gone.
    if (b != e && *b == '-') return 0;
  }
  int value = 0;
  const auto [ptr, ec] = std::from_chars(b, e, value);
  // The number must reach the end of the text: "-7" gives -7, "12a" gives 0. A result of 0 can
  // thus mean zero or a bad text.
  if (ec != std::errc() || ptr != e) return 0;
  return value;
}

int string_replace_all(std::string& text, const std::string& what, const std::string& with) {
  // An empty what would be found at every position and the loop would not end properly.
  if (what.empty()) return 0;
  int count = 0;
  for (std::string::size_type pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos)) {
    text.replace(pos, what.size(), with);
    // Stepping over the inserted text keeps it from being searched again; replacing "a" by "aa"
    // would otherwise never finish.
    pos += with.size();
    ++count;
  }
  return count;
}

}  // namespace bo::utils
