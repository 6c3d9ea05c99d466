#pragma once
// Ordinary pictures of every kind the readers of outside pictures take, as
// people and packs bring them, written at test time (by Qt, by the ffmpeg
// tool, or byte by byte where neither writes the kind): each is two-toned,
// its top half one colour and its bottom half another, so that a picture
// decoded blank, upside down or cut shows.

#include <QRgb>
#include <QSize>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace aro::test {

struct Ordinary_Picture {
  // "PNG 16-bit", "BMP RLE4"...
  std::string label;
  // The file's extension (".png").
  std::string extension;
  // The largest side the kind holds (an icon's own bitmaps: 256); 0: any.
  int most_side = 0;
  // What its halves show once decoded.
  QRgb top = 0;
  QRgb bottom = 0;
  // Whether it holds transparency (transparent at its left edge).
  bool alpha = false;
  // Writes a picture of that size to the path; false when it could not.
  using Maker = std::function<bool(const std::filesystem::path& path, const QSize& size)>;
  Maker make;
};

// One of each kind.
const std::vector<Ordinary_Picture>& ordinary_pictures();

// The kind of that label ("GIF").
const Ordinary_Picture& ordinary_picture_named(const std::string& label);

// The kind's picture of that size (its side bounded by most_side), made
// once per test program; empty when it could not be made.
std::filesystem::path ordinary_picture_file(const Ordinary_Picture& kind, QSize size);

}  // namespace aro::test
