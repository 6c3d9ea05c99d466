#pragma once
// Numbers written into filter-graph texts: never through the locale (the
// window layer may switch it to one with a decimal comma or grouping).

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

namespace mev::svc::multimedia {

template <typename T>
std::string& append_int(std::string& text, T value, int base = 10) {
  static_assert(std::is_integral_v<T>);
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, value, base);
  text.append(digits, result.ptr);
  return text;
}

// Joins numbers with a separator: join_ints(":", 1, 2, 3) gives "1:2:3".
template <typename... T>
std::string join_ints(const char* separator, T... values) {
  std::string text;
  bool first = true;
  ((text.append(first ? "" : separator), append_int(text, values), first = false), ...);
  return text;
}

}  // namespace mev::svc::multimedia
