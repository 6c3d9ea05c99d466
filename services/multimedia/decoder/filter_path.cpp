#include "services/multimedia/decoder/filter_path.h"

#include <cstring>

namespace mev::svc::multimedia {

namespace {

// Puts a backslash before every character of specials. av_get_token, which
// reads both option values and filter arguments, takes "\x" as x at any
// place, and keeps escaped blanks at either end of a value.
std::string escape_chars(const std::string& text, const char* specials) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c != '\0' && std::strchr(specials, c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Special in an option value of a filter ("key=value:key=value").
constexpr const char* OPTION_SPECIALS = "\\':= \t\r\n";
// Special in the argument text of a filter inside a graph description.
constexpr const char* GRAPH_SPECIALS = "\\'[],;= \t\r\n";

}  // namespace

std::string escape_filter_path(const std::string& path) {
  return utf8_to_ansi(escape_chars(escape_chars(path, OPTION_SPECIALS), GRAPH_SPECIALS));
}

std::string utf8_to_ansi(const std::string& text) { return text; }

bool point_in_rect(double x, double y, double left, double top, double width, double height) {
  return left <= x && x <= left + width && top <= y && y <= top + height;
}

}  // namespace mev::svc::multimedia
