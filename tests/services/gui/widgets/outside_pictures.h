#pragma once
// Pictures from outside as a hostile server or pack may make them, written
// by the tests: tiny on disk, huge once decoded.

#include <cstdint>
#include <string>

namespace aro::test {

// A blank PNG of one bit a pixel: a few hundred kilobytes on disk that
// decode to gigabytes. Its image data inflate to extra_bytes zero bytes
// more than its rows need (a decoder inflates them all). Made a row at a
// time.
std::string blank_png(std::uint32_t width, std::uint32_t height, std::uint64_t extra_bytes = 0);
void write_blank_png(const std::string& path, std::uint32_t width, std::uint32_t height);

// An icon whose directory says its one picture is claimed x claimed
// pixels, holding picture (a PNG, say) whatever its size.
std::string icon_holding(const std::string& picture, int claimed);

}  // namespace aro::test
