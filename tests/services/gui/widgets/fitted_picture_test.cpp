// A picture made smaller by the picture decoder is the picture's mean over
// each pixel's part, whatever format its decoder made: it shows as Qt's
// smooth scaling shows it, transparent parts weigh nothing in its colours,
// and a picture kept at its size is kept pixel for pixel.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "services/gui/picture_decoder/fitted_picture.h"

namespace {

// Stripes, rings and a gradient: detail at every scale.
QImage busy_picture(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const int ring = ((x - 300) * (x - 300) + (y - 200) * (y - 200)) / 900 % 2;
      image.setPixel(x, y,
                     qRgba((x * 255 / size.width()) ^ (ring * 90), (x / 3 + y / 5) % 2 ? 230 : 30,
                           y * 255 / size.height(), 255));
    }
  return image;
}

// The mean difference of two pictures' channels, in levels of 255.
double mean_difference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row);
      const QRgb q = y.pixel(column, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
    }
  return sum / (4.0 * x.width() * x.height());
}

TEST(FittedPicture, ShowsAsQtsSmoothScalingInEveryFormatADecoderMakes) {
  const QImage source = busy_picture({1000, 700});
  const QImage::Format formats[] = {QImage::Format_RGB32,      QImage::Format_ARGB32,
                                    QImage::Format_RGBA64,     QImage::Format_Indexed8,
                                    QImage::Format_Grayscale8, QImage::Format_Grayscale16,
                                    QImage::Format_Mono,       QImage::Format_RGB16};
  const QSize sizes[] = {{80, 56}, {640, 448}, {999, 699}, {1, 1}, {333, 7}};
  for (const QImage::Format format : formats) {
    const QImage picture = source.convertToFormat(format);
    for (const QSize& size : sizes) {
      SCOPED_TRACE(std::to_string(format) + " into " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      const QImage fitted = fittedPicture(picture, size);
      ASSERT_EQ(fitted.size(), size);
      EXPECT_EQ(fitted.format(),
                picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      const QImage qt = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_LT(mean_difference(fitted, qt), 3.0);
    }
  }
}

TEST(FittedPicture, TransparentPartsWeighNothingInTheColours) {
  // Red, and beside it a transparent part whose colour is green.
  QImage picture(200, 100, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 255, 0, 0));
  {
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, 100, 100, QColor(255, 0, 0));
  }
  const QImage fitted = fittedPicture(picture, {2, 1});
  EXPECT_EQ(fitted.pixel(0, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(qAlpha(fitted.pixel(1, 0)), 0);
  // Half of it opaque red: red, half transparent.
  const QImage half = fittedPicture(picture, {1, 1});
  EXPECT_EQ(qRed(half.pixel(0, 0)), 255);
  EXPECT_EQ(qGreen(half.pixel(0, 0)), 0);
  EXPECT_NEAR(qAlpha(half.pixel(0, 0)), 128, 1);
}

TEST(FittedPicture, APictureKeptAtItsSizeIsKeptPixelForPixel) {
  const QImage source = busy_picture({123, 77});
  EXPECT_EQ(fittedPicture(source, source.size()), source);
  EXPECT_EQ(fittedPicture(source, {500, 500}).size(), source.size());
  EXPECT_TRUE(fittedPicture(QImage(), {10, 10}).isNull());
}

}  // namespace
