#pragma once
// Pictures from outside as a hostile server or pack may make them, written
// by the tests: tiny on disk, huge once decoded.

#include <cstdint>
#include <string>

namespace aro::test {

// A blank PNG of one bit a pixel: a few hundred kilobytes on disk that
// decode to gigabytes. Written a row at a time.
void write_blank_png(const std::string& path, std::uint32_t width, std::uint32_t height);

}  // namespace aro::test
