#include "tests/services/gui/widgets/outside_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace aro::test {
namespace {

std::string big_endian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string little_endian(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

}  // namespace

std::string blank_png(std::uint32_t width, std::uint32_t height, std::uint64_t extra_bytes) {
  std::string out;
  const auto chunk = [&out](const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    out += big_endian(static_cast<std::uint32_t>(data.size())) + body +
           big_endian(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  out += std::string("\x89PNG\r\n\x1a\n", 8);
  chunk("IHDR", big_endian(width) + big_endian(height) + std::string("\x01\0\0\0\0", 5));
  z_stream z{};
  deflateInit(&z, 6);
  const std::string row(1 + (width + 7) / 8, '\0');
  const std::string zeros(1 << 20, '\0');
  std::string idat;
  char buffer[65536];
  const auto deflate_some = [&](const std::string& data, std::size_t n, bool last) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(n);
    int status = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof(buffer);
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(buffer, sizeof(buffer) - z.avail_out);
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  };
  for (std::uint32_t y = 0; y < height; ++y) deflate_some(row, row.size(), false);
  for (std::uint64_t left = extra_bytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    deflate_some(zeros, n, false);
    left -= n;
  }
  deflate_some(row, 0, true);
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", "");
  return out;
}

void write_blank_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::ofstream(path, std::ios::binary) << blank_png(width, height);
}

std::string icon_holding(const std::string& picture, int claimed) {
  const std::uint32_t offset = 6 + 16;
  // The header (reserved, an icon, one entry), then the entry: width and
  // height (0 is 256), no palette, reserved, one plane, 32 bits, the
  // picture's length and where it lies.
  return little_endian(0, 2) + little_endian(1, 2) + little_endian(1, 2) +
         little_endian(static_cast<std::uint32_t>(claimed % 256), 1) +
         little_endian(static_cast<std::uint32_t>(claimed % 256), 1) + little_endian(0, 2) +
         little_endian(1, 2) + little_endian(32, 2) +
         little_endian(static_cast<std::uint32_t>(picture.size()), 4) + little_endian(offset, 4) +
         picture;
}

}  // namespace aro::test
