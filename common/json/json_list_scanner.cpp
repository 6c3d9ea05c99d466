#include "common/json/json_list_scanner.h"

#include <algorithm>

namespace bo::common {
namespace {

constexpr std::size_t k_read_bytes = 64 * 1024;
// A key longer than this is no key of the file; it is not kept.
constexpr std::size_t k_max_key_bytes = 64;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Json_List_Scanner::Json_List_Scanner(std::string key, Read read, On_Entry on_entry,
                                     std::size_t max_entry_bytes)
    : key_(std::move(key)),
      read_(std::move(read)),
      on_entry_(std::move(on_entry)),
      max_entry_bytes_(max_entry_bytes),
      buffer_(k_read_bytes, '\0') {}

int Json_List_Scanner::peek() {
  if (pos_ < len_) return static_cast<unsigned char>(buffer_[pos_]);
  if (eof_) return -1;
  // The buffer is read over: what the capture holds of it is kept first.
  keep_captured();
  const long n = read_(buffer_.data(), buffer_.size());
  if (n <= 0) {
    eof_ = true;
    read_failed_ = n < 0;
    return -1;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  capture_from_ = 0;
  return static_cast<unsigned char>(buffer_[pos_]);
}

void Json_List_Scanner::advance() {
  if (peek() < 0) return;
  ++pos_;
}

// The bytes captured since the last call, from the buffer into capture_.
void Json_List_Scanner::keep_captured() {
  if (!capturing_) return;
  const std::size_t n = pos_ - capture_from_;
  capture_from_ = pos_;
  if (capture_overflow_) return;
  if (capture_.size() + n <= max_entry_bytes_) {
    capture_.append(buffer_.data() + (pos_ - n), n);
  } else {
    capture_overflow_ = true;
    capture_.clear();
    capture_.shrink_to_fit();
  }
}

bool Json_List_Scanner::take(char c) {
  if (peek() != static_cast<unsigned char>(c)) return false;
  advance();
  return true;
}

void Json_List_Scanner::skip_spaces() {
  while (is_space(peek())) advance();
}

bool Json_List_Scanner::at_end_after_spaces() {
  skip_spaces();
  return at_end();
}

// A string starting at '"'; its raw content (escapes kept) into out. The
// bytes are looked at where they lie in the buffer, a buffer at a time.
bool Json_List_Scanner::string_value(std::string* out) {
  if (peek() != '"') return false;
  advance();
  bool escaped = false;
  while (peek() >= 0) {
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* p = begin;
    for (; p < end; ++p) {
      if (escaped) {
        escaped = false;
      } else if (*p == '\\') {
        escaped = true;
      } else if (*p == '"') {
        break;
      }
    }
    if (out && out->size() < k_max_key_bytes) {
      out->append(begin, std::min<std::size_t>(p - begin, k_max_key_bytes - out->size()));
    }
    pos_ += static_cast<std::size_t>(p - begin);
    if (p < end) {
      ++pos_;
      return true;
    }
  }
  return false;
}

// Any value; brackets balanced and strings honoured.
bool Json_List_Scanner::skip_value() {
  const int c = peek();
  if (c == '"') return string_value(nullptr);
  if (c == '{' || c == '[') return balanced();
  bool moved = false;
  for (int d = peek(); d >= 0 && d != ',' && d != '}' && d != ']' && !is_space(d); d = peek()) {
    advance();
    moved = true;
  }
  return moved;
}

// From an opening bracket to its partner; false when the text ends first.
// The bytes between strings are looked at where they lie in the buffer.
bool Json_List_Scanner::balanced() {
  int depth = 0;
  while (peek() >= 0) {
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* p = begin;
    for (; p < end && *p != '"'; ++p) {
      if (*p == '{' || *p == '[') {
        ++depth;
      } else if ((*p == '}' || *p == ']') && --depth == 0) {
        pos_ += static_cast<std::size_t>(p + 1 - begin);
        return true;
      }
    }
    pos_ += static_cast<std::size_t>(p - begin);
    if (p < end && !string_value(nullptr)) return false;
  }
  return false;
}

void Json_List_Scanner::capture_start() {
  capture_.clear();
  capture_overflow_ = false;
  capturing_ = true;
  capture_from_ = pos_;
}

std::string Json_List_Scanner::capture_end() {
  keep_captured();
  capturing_ = false;
  std::string entry = capture_overflow_ ? std::string() : std::move(capture_);
  capture_.clear();
  return entry;
}

// The elements of the list after its '['; true when the list closed
// cleanly. After a stray character the scan goes on at the next '{'.
bool Json_List_Scanner::elements() {
  bool clean = true;
  skip_spaces();
  if (take(']')) return true;
  for (;;) {
    skip_spaces();
    if (at_end()) return false;
    capture_start();
    const bool whole = skip_value();
    std::string entry = capture_end();
    if (whole) {
      on_entry_(std::move(entry));
    } else {
      // Cut short or unreadable: nothing after this point is whole.
      if (at_end()) return false;
      clean = false;
    }
    skip_spaces();
    if (take(',')) continue;
    if (take(']')) return clean;
    clean = false;
    if (peek() != '{') advance();
    while (!at_end() && peek() != '{') advance();
    if (at_end()) return false;
  }
}

// A text whose reading failed is not known to end where the read did,
// however whole the part read looks.
bool Json_List_Scanner::run() { return scan() && !read_failed_; }

bool Json_List_Scanner::scan() {
  // A byte-order mark some editors add changes nothing of the content.
  if (peek() == 0xEF) {
    advance();
    if (!take('\xBB') || !take('\xBF')) return false;
  }
  skip_spaces();
  if (!take('{')) return false;
  skip_spaces();
  if (take('}')) return at_end_after_spaces();
  bool ok = true;
  bool seen_tasks = false;
  for (;;) {
    skip_spaces();
    std::string key;
    if (!string_value(&key)) return false;
    skip_spaces();
    if (!take(':')) return false;
    skip_spaces();
    if (key == key_ && !seen_tasks && peek() == '[') {
      seen_tasks = true;
      advance();
      if (!elements()) ok = false;
      if (!ok && at_end()) return false;
    } else if (!skip_value()) {
      return false;
    }
    skip_spaces();
    if (take(',')) continue;
    if (take('}')) break;
    return false;
  }
  return ok && seen_tasks && at_end_after_spaces();
}

}  // namespace bo::common
