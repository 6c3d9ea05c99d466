// Every ordinary picture the readers of outside pictures take, of every
// kind and from 16x16 to the pixel limit, is decoded by the real picture
// decoder and shown whole: in a tile and in the play area, the right way up,
// in its colours and with its transparency.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>

#include "services/gui/widgets/bounded_picture.h"
#include "tests/services/gui/widgets/ordinary_pictures.h"

namespace {

using aro::test::Ordinary_Picture;

constexpr QSize k_tile(80, 80);
constexpr QSize k_play_area(640, 360);

// Each colour channel within the distance a lossy kind (JPEG) or a
// 16-bit one moves it.
bool near(QRgb got, QRgb wanted) {
  constexpr int k_most = 24;
  return std::abs(qRed(got) - qRed(wanted)) <= k_most &&
         std::abs(qGreen(got) - qGreen(wanted)) <= k_most &&
         std::abs(qBlue(got) - qBlue(wanted)) <= k_most && qAlpha(got) == 255;
}

void expect_shown(const Ordinary_Picture& kind, const QSize& made, const QSize& box) {
  const std::filesystem::path file = aro::test::ordinary_picture_file(kind, made);
  ASSERT_FALSE(file.empty()) << "not made";
  const QSize size =
      kind.most_side > 0 ? made.boundedTo(QSize(kind.most_side, kind.most_side)) : made;
  SCOPED_TRACE(file.filename().string() + " into " + std::to_string(box.width()) + "x" +
               std::to_string(box.height()));
  const BoundedPicture picture = readBoundedPicture(QString::fromStdString(file.string()), box);
  ASSERT_FALSE(picture.image.isNull()) << picture.reason.toStdString();
  EXPECT_FALSE(picture.refused);
  EXPECT_FALSE(picture.partial);
  EXPECT_EQ(picture.size, size);
  const QSize shown = size.width() > box.width() || size.height() > box.height()
                          ? size.scaled(box, Qt::KeepAspectRatio)
                          : size;
  ASSERT_EQ(picture.image.size(), shown);
  const QImage& image = picture.image;
  const int x = shown.width() / 2;
  EXPECT_TRUE(near(image.pixel(x, shown.height() / 4), kind.top))
      << std::hex << image.pixel(x, shown.height() / 4);
  EXPECT_TRUE(near(image.pixel(x, shown.height() * 3 / 4), kind.bottom))
      << std::hex << image.pixel(x, shown.height() * 3 / 4);
  if (kind.alpha) {
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_LT(qAlpha(image.pixel(0, shown.height() / 4)), 64);
  }
}

class OrdinaryPicture : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Ordinary_Picture& kind() const { return aro::test::ordinary_pictures()[GetParam()]; }
};

// From the smallest to the pixel limit (logo_max_pixels: 2048x2048), into
// a tile and into the play area.
TEST_P(OrdinaryPicture, IsShownFromTheSmallestToThePixelLimit) {
  for (const QSize made : {QSize(16, 16), QSize(2048, 2048)})
    for (const QSize box : {k_tile, k_play_area}) expect_shown(kind(), made, box);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, OrdinaryPicture,
                         ::testing::Range<std::size_t>(0, aro::test::ordinary_pictures().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = aro::test::ordinary_pictures()[info.param].label;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The pictures seen held in their decoders, or refused for the time a busy
// machine's start of a decoder took, and other shapes.
TEST(OrdinaryPictures, ThoseOnceHeldOrRefusedAndOtherShapesAreShown) {
  const struct {
    const char* kind;
    QSize made;
    QSize box;
  } cases[] = {
      {"GIF", {1024, 1024}, k_tile},
      {"BMP 24-bit", {2048, 2048}, k_play_area},
      {"PNG 16-bit RGBA", {2048, 2048}, k_tile},
      {"JPEG baseline", {1920, 1080}, k_tile},
      {"JPEG progressive", {1920, 1080}, k_play_area},
      {"PNG 8-bit RGB", {3000, 1398}, k_play_area},
      {"GIF animated", {360, 1024}, k_tile},
      {"BMP RLE8", {1000, 30}, k_play_area},
  };
  for (const auto& c : cases)
    expect_shown(aro::test::ordinary_picture_named(c.kind), c.made, c.box);
}

}  // namespace
