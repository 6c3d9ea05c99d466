#include "services/gui/picture_decoder/fitted_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where each source pixel along one side falls in the result: the first
// result pixel it covers, and the share of itself in that one (the rest,
// if any, falls in the next).
struct Spread {
  int first = 0;
  float share = 1;
};

std::vector<Spread> spreads(int source, int result) {
  std::vector<Spread> out(static_cast<std::size_t>(source));
  const double step = static_cast<double>(source) / result;
  for (int i = 0; i < source; ++i) {
    const int first = std::min(static_cast<int>(i / step), result - 1);
    const double end = (first + 1) * step;
    Spread& s = out[static_cast<std::size_t>(i)];
    s.first = first;
    s.share = first + 1 < result && i + 1 > end ? static_cast<float>(end - i) : 1.0f;
  }
  return out;
}

}  // namespace

QImage fittedPicture(const QImage& image, const QSize& wanted) {
  const QSize size = wanted.boundedTo(image.size());
  if (image.isNull() || size.isEmpty()) return QImage();
  const int width = size.width();
  const int height = size.height();
  const bool alpha = image.hasAlphaChannel();
  QImage out(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (out.isNull()) return out;
  const std::vector<Spread> across = spreads(image.width(), width);
  const std::vector<Spread> down = spreads(image.height(), height);
  // Opacity-weighed sums of blue, green, red and the opacity, for one
  // source row and for the result's rows still open (two at the most).
  std::vector<float> row(static_cast<std::size_t>(width) * 4);
  std::vector<float> sums(static_cast<std::size_t>(width) * 4 * 2, 0.0f);
  const float area =
      static_cast<float>(static_cast<double>(image.width()) / width * image.height() / height);
  int open = 0;  // the result row sums[0..] holds
  const auto close_row = [&](int y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const float* s = sums.data();
    for (int x = 0; x < width; ++x, s += 4) {
      const float opacity = s[3];
      if (opacity <= 0) {
        line[x] = 0;  // transparent (a picture without alpha has none)
        continue;
      }
      const auto channel = [opacity](float sum) {
        return std::clamp(static_cast<int>(std::lround(sum / opacity)), 0, 255);
      };
      const int a = alpha ? std::clamp(static_cast<int>(std::lround(opacity / area)), 0, 255) : 255;
      line[x] = qRgba(channel(s[2]), channel(s[1]), channel(s[0]), a);
    }
    // The next row's sums move up; the one after starts empty.
    std::copy(sums.begin() + width * 4, sums.end(), sums.begin());
    std::fill(sums.begin() + width * 4, sums.end(), 0.0f);
  };
  for (int y = 0; y < image.height(); ++y) {
    // The row in one format, through Qt's converters without a copy of
    // the whole picture.
    QImage source(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
    if (image.format() == QImage::Format_Indexed8 || image.depth() == 1)
      source.setColorTable(image.colorTable());
    const QImage converted = source.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull()) return QImage();
    const QRgb* pixels = reinterpret_cast<const QRgb*>(converted.constScanLine(0));
    std::fill(row.begin(), row.end(), 0.0f);
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = pixels[x];
      const float opacity = static_cast<float>(qAlpha(pixel));
      const Spread& s = across[static_cast<std::size_t>(x)];
      const float b = qBlue(pixel) * opacity;
      const float g = qGreen(pixel) * opacity;
      const float r = qRed(pixel) * opacity;
      float* at = &row[static_cast<std::size_t>(s.first) * 4];
      at[0] += b * s.share;
      at[1] += g * s.share;
      at[2] += r * s.share;
      at[3] += opacity * s.share;
      if (s.share < 1.0f) {
        const float rest = 1.0f - s.share;
        at[4] += b * rest;
        at[5] += g * rest;
        at[6] += r * rest;
        at[7] += opacity * rest;
      }
    }
    const Spread& d = down[static_cast<std::size_t>(y)];
    while (open < d.first) close_row(open++);
    for (std::size_t i = 0; i < row.size(); ++i) {
      sums[i] += row[i] * d.share;
      if (d.share < 1.0f) sums[row.size() + i] += row[i] * (1.0f - d.share);
    }
  }
  while (open < height) close_row(open++);
  return out;
}
