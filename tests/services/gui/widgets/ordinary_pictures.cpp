/*
 * Builds a fixed table of two-toned picture kinds, each paired with a function that writes a file
 * of that kind at a requested size. The pixels come from one painter of halves, or are laid out
 * byte by byte with the same colours and the same split at half the height. They reach the disk
 * through Qt's writer, through the ffmpeg tool fed with temporary PNGs, or as hand-assembled BMP,
 * PNG and ICO bytes. A caller picks a kind from the table or by label, then asks for its file,
 * which bounds the size, derives a name from label and size, and runs the kind's function through
 * the fixture cache.
 */
#include "tests/services/gui/widgets/ordinary_pictures.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

namespace fs = std::filesystem;

constexpr QRgb k_top = qRgb(230, 220, 60);
constexpr QRgb k_bottom = qRgb(20, 30, 120);
// These greys are what qGray gives for the two colours above: (230 * 11 + 220 * 16 + 60 * 5) / 32
// = 198, and likewise 40 for the bottom.
constexpr int k_top_grey = 198;
constexpr int k_bottom_grey = 40;

QRgb grey(int level) { return qRgb(level, level, level); }

void transparent_edge(QImage* image) {
  QPainter painter(image);
  // Source mode overwrites the pixels, alpha included. Under the default mode, painting with a
  // transparent colour would change nothing.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // At least one column is cleared, so pictures narrower than 8 pixels still hold transparency; a
  // width of 80 clears 10.
  painter.fillRect(0, 0, std::max(image->width() / 8, 1), image->height(), Qt::transparent);
}

// The picture in a Qt format; with alpha its left eighth is transparent.
QImage two_toned(const QSize& size, QImage::Format format, bool alpha = false) {
  QImage image(size, format);
  // With an odd height the bottom half gets the extra row: 7 rows split into 3 and 4.
  const int half = size.height() / 2;
  const auto rows = [&image, half](const std::function<void(uchar * row, bool top)>& fill) {
    for (int y = 0; y < image.height(); ++y) fill(image.scanLine(y), y < half);
  };
  // The grey, one-bit and palette formats are filled as raw rows and return early, so the alpha
  // argument has no effect on them. The other formats are painted below.
  switch (format) {
    case QImage::Format_Grayscale8:
      rows([&](uchar* row, bool top) {
        std::memset(row, top ? k_top_grey : k_bottom_grey, static_cast<std::size_t>(size.width()));
      });
      return image;
    case QImage::Format_Grayscale16:
      rows([&](uchar* row, bool top) {
        // Multiplying by 257 repeats the byte in both halves of the 16-bit level, so 255 becomes
        // 65535 and 198 (0xC6) becomes 0xC6C6.
        const auto level = static_cast<uint16_t>((top ? k_top_grey : k_bottom_grey) * 257);
        std::fill_n(reinterpret_cast<uint16_t*>(row), size.width(), level);
      });
      return image;
    case QImage::Format_Mono:
      // White above black.
      image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
      rows([&](uchar* row, bool top) {
        // One byte holds eight pixels, so 0xFF sets eight of them to index 1, white. The fill
        // covers the whole line, padding included.
        std::memset(row, top ? 0xFF : 0x00, static_cast<std::size_t>(image.bytesPerLine()));
      });
      return image;
    case QImage::Format_Indexed8:
      image.setColorTable({k_top, k_bottom});
      rows([&](uchar* row, bool top) {
        std::memset(row, top ? 0 : 1, static_cast<std::size_t>(size.width()));
      });
      return image;
    default: break;
  }
  {
    // The inner scope ends this painter before transparent_edge opens its own, since an image can
    // be painted by only one painter at a time.
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), half, QColor(k_top));
    painter.fillRect(0, half, size.width(), size.height() - half, QColor(k_bottom));
  }
  if (alpha) transparent_edge(&image);
  return image;
}

// The second frame of the animated GIF. Its colour matches neither half, so a reader that shows
// this frame instead of the first is noticed.
QImage green(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(40, 200, 40));
  return image;
}

bool written(const QImage& image, const fs::path& path, const char* format,
             bool progressive = false) {
  QImageWriter writer(QString::fromStdString(path.string()), format);
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  return writer.write(image);
}

// Written by Qt in format from a picture of qt_format.
Ordinary_Picture::Maker by_qt(const char* format, QImage::Format qt_format, bool alpha = false,
                              bool progressive = false) {
  // Everything is captured by value because the maker is kept in the table long after this call.
  // The format is held as a bare pointer, so callers must pass a string literal.
  return [=](const fs::path& path, const QSize& size) {
    return written(two_toned(size, qt_format, alpha), path, format, progressive);
  };
}

// Written by the ffmpeg tool from the pictures (as PNGs), with these
// arguments before the file's name.
bool by_ffmpeg(const std::vector<QImage>& pictures, const fs::path& path,
               std::vector<std::string> args) {
  const fs::path folder = make_temp_subdir("ordinary");
  // Numbered from 1 without gaps, to match the p%d.png pattern that ffmpeg reads as a sequence.
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (!written(pictures[i], folder / ("p" + std::to_string(i + 1) + ".png"), "png")) return false;
  // Options before -i apply to the input, so two pictures a second are read. The caller's
  // arguments follow the input and therefore apply to the output file, which must come last.
  std::vector<std::string> all = {"-framerate", "2", "-i", (folder / "p%d.png").string()};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(path.string());
  return run_ffmpeg(all);
}

// A GIF's palette made of its pictures' own colours, none dithered.
const std::vector<std::string> k_gif_palette = {
    "-filter_complex",
    "[0:v]split[a][b];[a]palettegen=reserve_transparent=0[p];[b][p]paletteuse=dither=none"};

// Lowest byte first, as BMP stores its numbers: le(2835, 4) gives 13 0B 00 00. At most 4 bytes may
// be asked for, as the value has no more.
std::string le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// Highest byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
std::string be32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A BMP of two palette entries (the top's colour and the bottom's), of 4
// or 8 bits a pixel, its rows plain or run-length coded (compression 2:
// RLE4, 1: RLE8).
std::string indexed_bmp(const QSize& size, int bits, int compression) {
  const int width = size.width();
  const int height = size.height();
  std::string rows;
  // Bottom row first.
  for (int y = height - 1; y >= 0; --y) {
    const int index = y < height / 2 ? 0 : 1;
    if (compression == 0) {
      // Plain rows are padded to a multiple of 4 bytes: 10 pixels of 4 bits need 5 bytes and take
      // (40 + 31) / 32 * 4 = 8.
      const int row_bytes = (width * bits + 31) / 32 * 4;
      // At 4 bits a byte holds two pixels, so the index goes into both nibbles: 1 becomes 0x11.
      const int byte = bits == 4 ? index << 4 | index : index;
      rows += std::string(static_cast<std::size_t>(row_bytes), static_cast<char>(byte));
      continue;
    }
    // Runs of at most 255 pixels of one index (RLE4: both nibbles), then
    // the end of the row.
    for (int left = width; left > 0; left -= 255) {
      // The count is one byte and counts pixels, in RLE4 too. A width of 600 gives runs of 255,
      // 255 and 90.
      rows += static_cast<char>(std::min(left, 255));
      rows += static_cast<char>(compression == 2 ? index << 4 | index : index);
    }
    // The length is given because the literal consists of zero bytes, at the first of which a
    // plain conversion would stop.
    rows += std::string("\0\0", 2);
  }
  // A zero followed by a one marks the end of the whole bitmap, after the last row's own end mark.
  if (compression != 0) rows += std::string("\0\1", 2);
  // Palette entries are stored as blue, green, red and a zero byte, so blue goes into the lowest
  // byte: the top colour becomes 3C DC E6 00.
  const std::string palette = le(qBlue(k_top) | qGreen(k_top) << 8 | qRed(k_top) << 16, 4) +
                              le(qBlue(k_bottom) | qGreen(k_bottom) << 8 | qRed(k_bottom) << 16, 4);
  // The pixels start after the 14-byte file header, the 40-byte info header and two palette
  // entries of 4 bytes, at byte 62.
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  // The height is written as a positive number, which tells readers that the rows run from the
  // bottom up, as they were built above.
  const std::string info =
      le(40, 4) + le(static_cast<uint32_t>(width), 4) + le(static_cast<uint32_t>(height), 4) +
      le(1, 2) + le(static_cast<uint32_t>(bits), 2) + le(static_cast<uint32_t>(compression), 4) +
      le(static_cast<uint32_t>(rows.size()), 4) + le(2835, 4) + le(2835, 4) + le(2, 4) + le(0, 4);
  return "BM" + le(offset + static_cast<uint32_t>(rows.size()), 4) + le(0, 4) + le(offset, 4) +
         info + palette + rows;
}

std::string png_chunk(const char* type, const std::string& data) {
  // The checksum covers the type and the data, while the length counts the data alone; IEND thus
  // has length 0 but still a checksum over its four letters.
  const std::string body = std::string(type, 4) + data;
  return be32(static_cast<uint32_t>(data.size())) + body +
         be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                          static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG whose rows come in the seven passes of Adam7.
std::string interlaced_png(const QSize& size) {
  static constexpr std::array<int, 7> first_row = {0, 0, 4, 0, 2, 0, 1};
  static constexpr std::array<int, 7> first_column = {0, 4, 0, 2, 0, 1, 0};
  static constexpr std::array<int, 7> row_step = {8, 8, 8, 4, 4, 2, 2};
  static constexpr std::array<int, 7> column_step = {8, 8, 4, 4, 2, 2, 1};
  std::string raw;
  for (std::size_t pass = 0; pass < 7; ++pass) {
    // A pass without columns must add nothing, not even filter bytes. A picture 4 pixels wide has
    // no second pass, which starts at column 4. A pass whose first row is beyond the height is
    // skipped by the row loop itself.
    if (first_column[pass] >= size.width()) continue;
    for (int y = first_row[pass]; y < size.height(); y += row_step[pass]) {
      // Chosen by the row in the full picture, not by the row within the pass, so the passes agree
      // on where the halves meet.
      const QRgb colour = y < size.height() / 2 ? k_top : k_bottom;
      // Each row of a pass starts with its filter type; 0 means the bytes are stored unfiltered.
      raw += '\0';
      for (int x = first_column[pass]; x < size.width(); x += column_step[pass]) {
        raw += static_cast<char>(qRed(colour));
        raw += static_cast<char>(qGreen(colour));
        raw += static_cast<char>(qBlue(colour));
      }
    }
  }
  // An upper bound for the buffer. compress2 replaces it with the size really used, and the string
  // is then cut to that, so that no unused bytes end up in the IDAT chunk.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
  packed.resize(packed_size);
  // After width and height come 8 bits a channel, colour type 2 (RGB), the standard compression
  // and filter methods, and 1 for Adam7 interlacing. The explicit length keeps the zero bytes.
  const std::string header = be32(static_cast<uint32_t>(size.width())) +
                             be32(static_cast<uint32_t>(size.height())) +
                             std::string("\x08\x02\x00\x00\x01", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
         png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

Ordinary_Picture::Maker by_hand(std::function<std::string(const QSize&)> bytes) {
  return [bytes](const fs::path& path, const QSize& size) {
    write_file(path, bytes(size));
    return true;
  };
}

// Encodes into memory rather than a file, so that the PNG can be embedded in an icon.
std::string png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace

const std::vector<Ordinary_Picture>& ordinary_pictures() {
  const QRgb white = qRgb(255, 255, 255);
  const QRgb black = qRgb(0, 0, 0);
  const QRgb top_grey = grey(k_top_grey);
  const QRgb bottom_grey = grey(k_bottom_grey);
  // Makes single-picture makers. The inner function copies the format and arguments, as it
  // outlives this call.
  const auto ffmpeg = [](QImage::Format format, bool alpha, std::vector<std::string> args) {
    return [=](const fs::path& path, const QSize& size) {
      return by_ffmpeg({two_toned(size, format, alpha)}, path, args);
    };
  };
  // Built on the first call and kept until the program ends, so references to its entries stay
  // valid. Each row follows the struct's field order: label, extension, largest side, top, bottom,
  // alpha, maker.
  static const std::vector<Ordinary_Picture> kinds = {
      {"PNG 8-bit RGB", ".png", 0, k_top, k_bottom, false, by_qt("png", QImage::Format_RGB32)},
      {"PNG 8-bit RGBA", ".png", 0, k_top, k_bottom, true,
       by_qt("png", QImage::Format_ARGB32, true)},
      {"PNG 16-bit RGBA", ".png", 0, k_top, k_bottom, true,
       by_qt("png", QImage::Format_RGBA64, true)},
      {"PNG 16-bit grey", ".png", 0, top_grey, bottom_grey, false,
       by_qt("png", QImage::Format_Grayscale16)},
      {"PNG palette", ".png", 0, k_top, k_bottom, false, by_qt("png", QImage::Format_Indexed8)},
      {"PNG grey", ".png", 0, top_grey, bottom_grey, false,
       by_qt("png", QImage::Format_Grayscale8)},
      {"PNG one bit", ".png", 0, white, black, false, by_qt("png", QImage::Format_Mono)},
      {"PNG grey with alpha", ".png", 0, top_grey, bottom_grey, true,
       [](const fs::path& path, const QSize& size) {
         // The grey format ignores the alpha argument and has no room for transparency, so the
         // picture is converted first and its edge cleared afterwards.
         QImage image =
             two_toned(size, QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
         transparent_edge(&image);
         return by_ffmpeg({image}, path, {"-pix_fmt", "ya8"});
       }},
      {"PNG interlaced", ".png", 0, k_top, k_bottom, false, by_hand(interlaced_png)},
      {"JPEG baseline", ".jpg", 0, k_top, k_bottom, false, by_qt("jpeg", QImage::Format_RGB32)},
      {"JPEG progressive", ".jpg", 0, k_top, k_bottom, false,
       by_qt("jpeg", QImage::Format_RGB32, false, true)},
      {"JPEG grey", ".jpg", 0, top_grey, bottom_grey, false,
       by_qt("jpeg", QImage::Format_Grayscale8)},
      {"GIF", ".gif", 0, k_top, k_bottom, false,
       ffmpeg(QImage::Format_RGB32, false, k_gif_palette)},
      {"GIF animated", ".gif", 0, k_top, k_bottom, false,
       [](const fs::path& path, const QSize& size) {
         return by_ffmpeg({two_toned(size, QImage::Format_RGB32), green(size)}, path,
                          k_gif_palette);
       }},
      {"BMP one bit", ".bmp", 0, white, black, false, by_qt("bmp", QImage::Format_Mono)},
      {"BMP 4-bit", ".bmp", 0, k_top, k_bottom, false,
       by_hand([](const QSize& size) { return indexed_bmp(size, 4, 0); })},
      {"BMP RLE4", ".bmp", 0, k_top, k_bottom, false,
       by_hand([](const QSize& size) { return indexed_bmp(size, 4, 2); })},
      {"BMP 8-bit", ".bmp", 0, k_top, k_bottom, false, by_qt("bmp", QImage::Format_Indexed8)},
      {"BMP RLE8", ".bmp", 0, k_top, k_bottom, false,
       by_hand([](const QSize& size) { return indexed_bmp(size, 8, 1); })},
      {"BMP 16-bit 565", ".bmp", 0, k_top, k_bottom, false,
       ffmpeg(QImage::Format_RGB32, false, {"-pix_fmt", "rgb565le"})},
      {"BMP 16-bit 555", ".bmp", 0, k_top, k_bottom, false,
       ffmpeg(QImage::Format_RGB32, false, {"-pix_fmt", "rgb555le"})},
      {"BMP 24-bit", ".bmp", 0, k_top, k_bottom, false, by_qt("bmp", QImage::Format_RGB32)},
      {"BMP 32-bit", ".bmp", 0, k_top, k_bottom, false,
       ffmpeg(QImage::Format_RGB32, false, {"-pix_fmt", "bgra"})},
      {"ICO", ".ico", 256, k_top, k_bottom, true, by_qt("ico", QImage::Format_ARGB32, true)},
      {"ICO holding a PNG", ".ico", 0, k_top, k_bottom, false, by_hand([](const QSize& size) {
         return icon_holding(png_bytes(two_toned(size, QImage::Format_RGB32)), size.width());
       })},
  };
  return kinds;
}

const Ordinary_Picture& ordinary_picture_named(const std::string& label) {
  for (const Ordinary_Picture& kind : ordinary_pictures())
    if (kind.label == label) return kind;
  // There is no value to return for an unknown label, so a misspelt one ends the test program at
  // once.
  std::abort();
}

std::filesystem::path ordinary_picture_file(const Ordinary_Picture& kind, QSize size) {
  // Each side is bounded on its own, so proportions may change: with a limit of 256, 400x300
  // becomes 256x256. This comes before naming, so the name states the size really written.
  if (kind.most_side > 0) size = size.boundedTo(QSize(kind.most_side, kind.most_side));
  // The name tells fixtures apart by label and size, so labels must stay unique: "BMP RLE4" at
  // 64x48 becomes BMP_RLE4_64x48.bmp.
  std::string name = kind.label;
  std::replace(name.begin(), name.end(), ' ', '_');
  name += "_" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + kind.extension;
  return cached_fixture(name, [&](const fs::path& path) { return kind.make(path, size); });
}

}  // namespace aro::test
