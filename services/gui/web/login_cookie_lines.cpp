/*
 * Reads cookies from text with one cookie per line in seven tab-separated fields. The outer
 * function cuts the text at newlines and gives read_line a fresh cookie for each piece; a refused
 * line is skipped and the rest still count. A refusal can leave the cookie half filled, so it is
 * stored only on true.
 */
#include "services/gui/web/login_cookie_lines.h"

#include <array>
#include <charconv>

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

bool read_flag(std::string_view text, bool* flag) {
  if (text == "TRUE") {
    *flag = true;
    return true;
  }
  if (text == "FALSE") {
    *flag = false;
    return true;
  }
  return false;
}

bool read_line(std::string_view line, Login_Cookie* cookie) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Tested before the comment check, because this prefix starts with '#' as well and its cookies
  // would be dropped as comments.
  if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
    cookie->http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  } else if (line.empty() || line.front() == '#') {
    return false;
  }
  // Exactly seven fields: a tab inside the value would make an eighth.
  std::array<std::string_view, 7> fields;
  std::size_t count = 0;
  for (;;) {
    const std::size_t tab = line.find('\t');
    // Stops an eighth field before it is written past the array.
    if (count == fields.size()) return false;
    fields[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (count != fields.size()) return false;
  if (fields[0].empty() || fields[5].empty()) return false;
  if (!read_flag(fields[1], &cookie->include_subdomains)) return false;
  if (!read_flag(fields[3], &cookie->secure)) return false;
  const std::string_view expires = fields[4];
  const auto [end, error] =
      std::from_chars(expires.data(), expires.data() + expires.size(), cookie->expires);
  // The number must fill the whole field: "12x" stops at the x and is refused, as is an empty
  // field.
  if (error != std::errc() || end != expires.data() + expires.size() || cookie->expires < 0)
    return false;
  cookie->domain = fields[0];
  cookie->path = fields[2].empty() ? std::string("/") : std::string(fields[2]);
  cookie->name = fields[5];
  cookie->value = fields[6];
  return true;
}

}  // namespace

std::vector<Login_Cookie> read_login_cookie_lines(std::string_view text) {
  std::vector<Login_Cookie> cookies;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline takes all that remains, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    Login_Cookie cookie;
    if (read_line(line, &cookie)) cookies.push_back(std::move(cookie));
  }
  return cookies;
}
