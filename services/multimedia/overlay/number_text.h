#pragma once
// Numbers in the "%f" form of filter-graph texts, without the locale.

#include <charconv>
#include <string>

namespace mev::svc::multimedia {

// Six decimals, as printf's "%f" writes them in the "C" locale.
inline std::string fixed6(double value) {
  char digits[64];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(digits, result.ptr);
}

inline std::string int_text(long long value) { return std::to_string(value); }

}  // namespace mev::svc::multimedia
