/*
 * Builds picture files as byte strings in memory, mostly by hand, so that a test can choose sizes,
 * counts and repeated parts freely. The PNG builders share one path: blank_png deflates its rows
 * and joins framed chunks, and png_with_chunks cuts such a picture open to put more chunks in. The
 * icon builders put a directory before a picture they are given, and the GIF is put together from
 * fixed bytes. The JPEGs come from Qt's writer, and the progressive one is then spliced at its
 * scan markers.
 */
#include "tests/services/gui/widgets/outside_pictures.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <fstream>

namespace aro::test {
namespace {

std::string big_endian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Lowest byte first, and bits above the asked bytes are dropped: 300 in one byte becomes 44. No
// more than 4 bytes may be asked, since shifting a 32-bit value by 32 is undefined.
std::string little_endian(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

std::string png_chunk(const char* type, const std::string& data) {
  // The checksum covers the type and the data but not the length, so these two are joined first.
  // The type must have at least four characters, as four are read whatever it holds.
  const std::string body = std::string(type, 4) + data;
  return big_endian(static_cast<std::uint32_t>(data.size())) + body +
         big_endian(static_cast<std::uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

std::string deflated(const std::string& data) {
  // compressBound gives the worst case for the buffer; compress2 then writes the true length back
  // into size, and the resize cuts off the unused tail.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  out.resize(size);
  return out;
}

QImage gradient(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      image.setPixel(x, y, qRgb(x * 7 & 255, y * 5 & 255, (x ^ y) & 255));
  return image;
}

std::string jpeg(const QImage& image, bool progressive) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  writer.write(image);
  return bytes.toStdString();
}

}  // namespace

std::string blank_png(std::uint32_t width, std::uint32_t height, std::uint64_t extra_bytes) {
  std::string out;
  const auto chunk = [&out](const char* type, const std::string& data) {
    out += png_chunk(type, data);
  };
  out += std::string("\x89PNG\r\n\x1a\n", 8);
  // One bit a pixel, greyscale, then three zero fields. The length 5 is given because the literal
  // holds zero bytes, at which a plain C string would end.
  chunk("IHDR", big_endian(width) + big_endian(height) + std::string("\x01\0\0\0\0", 5));
  z_stream z{};
  deflateInit(&z, 6);
  // A row is its filter byte and the pixels rounded up to whole bytes: a width of 12000 gives 1 +
  // 1500 bytes.
  const std::string row(1 + (width + 7) / 8, '\0');
  const std::string zeros(1 << 20, '\0');
  std::string idat;
  char buffer[65536];
  const auto deflate_some = [&](const std::string& data, std::size_t n, bool last) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(n);
    int status = Z_OK;
    // A full output buffer may mean that more is waiting, so deflate is called again until it
    // leaves room. The last call goes on until the stream's end is reported, or the checksum at
    // its tail could be lost.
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
  // No input is left: a length of 0 with Z_FINISH only flushes what deflate still holds and closes
  // the stream.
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

namespace aro::test {

std::string icon_of_entries(const std::string& picture, int entries) {
  // Every entry gives this same offset, just past the directory, so the picture is stored once: 3
  // entries give 6 + 48 = 54.
  const auto offset = static_cast<std::uint32_t>(6 + 16 * entries);
  std::string out = little_endian(0, 2) + little_endian(1, 2) + little_endian(entries, 2);
  for (int i = 0; i < entries; ++i)
    out += little_endian(16, 1) + little_endian(16, 1) + little_endian(0, 2) + little_endian(1, 2) +
           little_endian(32, 2) + little_endian(static_cast<std::uint32_t>(picture.size()), 4) +
           little_endian(offset, 4);
  return out + picture;
}

std::string png_with_chunks(std::uint32_t width, std::uint32_t height, const char* type, int count,
                            std::size_t inflated_bytes) {
  const std::string blank = blank_png(width, height);
  const std::string text(inflated_bytes, '\0');
  const std::string kind(type);
  std::string data;
  if (kind == "tEXt") {
    data = std::string("Comment\0", 8) + std::string(inflated_bytes, 'a');
  } else if (kind == "zTXt") {
    data = std::string("Comment\0\0", 9) + deflated(text);
  } else if (kind == "iTXt") {
    // Compressed, then no language and no translated keyword.
    data = std::string("Comment\0\1\0\0\0", 12) + deflated(text);
  } else {
    // Any type not named above gets the layout of iCCP: a profile name, its ending zero, the
    // compression method, then the deflated bytes.
    data = std::string("profile\0\0", 9) + deflated(text);
  }
  std::string chunks;
  for (int i = 0; i < count; ++i) chunks += png_chunk(type, data);
  // After the signature and the header chunk.
  const std::size_t after_header = 8 + 25;
  // The header chunk's 25 bytes are 4 of length, 4 of type, 13 of data and 4 of checksum, so the
  // cut at 33 falls between two chunks.
  return blank.substr(0, after_header) + chunks + blank.substr(after_header);
}

std::string jpeg_with_scans(int side, int extra_scans) {
  const std::string whole = jpeg(gradient(side), true);
  // Searching from the back finds the last scan's marker. Inside coded data a 0xff byte is
  // followed by a zero, so the pair cannot be picture data.
  const std::size_t last = whole.rfind("\xff\xda");
  const std::size_t end = whole.rfind("\xff\xd9");
  const std::string scan = whole.substr(last, end - last);
  // The end marker is left off here and put back after the copies, because a decoder stops at it.
  std::string out = whole.substr(0, end);
  for (int i = 0; i < extra_scans; ++i) out += scan;
  return out + "\xff\xd9";
}

std::string jpeg_of(int side) { return jpeg(gradient(side), false); }

std::string gif_of_frames(int frames) {
  // A 1x1 screen with two colours, then each picture: its descriptor, the
  // code size and one block of data.
  std::string out("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
  const std::string picture("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  for (int i = 0; i < frames; ++i) out += picture;
  return out + "\x3b";
}

}  // namespace aro::test
