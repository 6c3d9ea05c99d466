#include "tests/services/gui/widgets/outside_pictures.h"

#include <zlib.h>

#include <fstream>

namespace aro::test {
namespace {

std::string big_endian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

}  // namespace

void write_blank_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::ofstream out(path, std::ios::binary);
  const auto chunk = [&out](const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    out << big_endian(static_cast<std::uint32_t>(data.size())) << body
        << big_endian(static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  out << std::string("\x89PNG\r\n\x1a\n", 8);
  chunk("IHDR", big_endian(width) + big_endian(height) + std::string("\x01\0\0\0\0", 5));
  z_stream z{};
  deflateInit(&z, 6);
  std::string row(1 + (width + 7) / 8, '\0');
  std::string idat;
  char buffer[65536];
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int status = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof(buffer);
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(buffer, sizeof(buffer) - z.avail_out);
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", "");
}

}  // namespace aro::test
