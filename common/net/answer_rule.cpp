/*
 * Decides from a status or an answer head whether to ask again later, and for how long. The head
 * functions cut the text into a status code or single header lines and pass these on to the value
 * functions, so the range and date rules stand in one place. Text that cannot be read gives false
 * or 0 instead of an error.
 */
#include "common/net/answer_rule.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace bo::net {
namespace {

std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

}  // namespace

bool asks_to_wait(int status) { return status == 429 || (status >= 500 && status <= 599); }

bool head_asks_to_wait(const std::string& head) {
  // "HTTP/1.1 503 Service Unavailable"
  if (head.compare(0, 5, "HTTP/") != 0) return false;
  const std::size_t space = head.find(' ');
  // Three digits must fit after the space: in "HTTP/1.1 503" the space is at 8 and the size is 12,
  // so 11 is still inside.
  if (space == std::string::npos || space + 3 >= head.size()) return false;
  const char* code = head.data() + space + 1;
  if (!std::isdigit(static_cast<unsigned char>(code[0])) ||
      !std::isdigit(static_cast<unsigned char>(code[1])) ||
      !std::isdigit(static_cast<unsigned char>(code[2]))) {
    return false;
  }
  if (space + 4 != head.size() && head[space + 4] != ' ' && head[space + 4] != '\r') return false;
  return asks_to_wait((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
}

int64_t retry_after_ms(const std::string& value, std::time_t now_s) {
  const std::string text = trimmed(value);
  if (text.empty()) return 0;
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // A number too large for the type asks for longer than any wait.
    if (ec == std::errc::result_out_of_range) return MAX_RETRY_AFTER_MS;
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    // Limited in seconds before the multiplication, which therefore cannot overflow.
    return std::min(seconds, MAX_RETRY_AFTER_MS / 1000) * 1000;
  }
  const std::time_t at = curl_getdate(text.c_str(), nullptr);
  // curl_getdate gives -1 for text that is no date, which this test turns into 0 as well.
  if (at <= now_s) return 0;
  return std::min<int64_t>(static_cast<int64_t>(at - now_s), MAX_RETRY_AFTER_MS / 1000) * 1000;
}

int64_t retry_after_ms_of_line(const std::string& line, std::time_t now_s) {
  static const char NAME[] = "retry-after:";
  // Leaves out the terminating zero, so that 12 characters are compared.
  constexpr std::size_t NAME_CHARS = sizeof NAME - 1;
  if (line.size() < NAME_CHARS || strncasecmp(line.c_str(), NAME, NAME_CHARS) != 0) return 0;
  return retry_after_ms(line.substr(NAME_CHARS), now_s);
}

int64_t retry_after_ms_of_head(const std::string& head, std::time_t now_s) {
  // Header lines follow the status line, each after a CR LF.
  for (std::size_t line = head.find("\r\n"); line != std::string::npos;
       line = head.find("\r\n", line + 2)) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const int64_t ms = retry_after_ms_of_line(
        head.substr(start, end == std::string::npos ? std::string::npos : end - start), now_s);
    // A line that gives 0 does not end the search; a later Retry-After can still count.
    if (ms > 0) return ms;
  }
  return 0;
}

}  // namespace bo::net
