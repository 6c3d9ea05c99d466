// Pictures from outside are decoded only up to the pixel limit, whatever
// their header or their icon directory claims, only when their data inflate
// to no more than their pixels need, and straight to the size they are
// shown at; a larger one is refused (a placeholder stands for it) and the
// log says why.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "services/gui/widgets/bounded_picture.h"
#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

QString saved(const QString& name, const QSize& size) {
  const QString path = QString::fromStdString(
      (aro::test::make_temp_subdir("picture") / name.toStdString()).string());
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  EXPECT_TRUE(image.save(path));
  return path;
}

QString written(const char* name, const std::string& bytes) {
  const auto path = aro::test::make_temp_subdir("outside") / name;
  aro::test::write_file(path.string(), bytes);
  return QString::fromStdString(path.string());
}

std::string png_of(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes.toStdString();
}

TEST(BoundedPicture, DecodesToTheBoxOrRefusesPastTheLimit) {
  aro::test::Scoped_Settings settings({{"logo_max_pixels", "40000"}});
  const QSize box(80, 80);
  const struct {
    const char* label;
    QString path;
    QSize shown;  // empty: no picture
    bool refused;
  } cases[] = {
      {"smaller than the box", saved("small.png", {40, 20}), {40, 20}, false},
      {"larger than the box", saved("wide.png", {400, 100}), {80, 20}, false},
      {"at the limit", saved("limit.jpg", {200, 200}), {80, 80}, false},
      {"past the limit", saved("large.png", {201, 200}), {}, true},
      {"not a picture",
       QString::fromStdString((aro::test::make_temp_subdir("text") / "logo.png").string()),
       {},
       false},
      {"no file", QStringLiteral("/nonexistent/logo.png"), {}, false},
  };
  aro::test::write_file(cases[4].path.toStdString(), "not a picture");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    aro::test::Log_Capture log;
    const BoundedPicture picture = readBoundedPicture(c.path, box);
    EXPECT_EQ(picture.refused, c.refused);
    if (c.shown.isEmpty()) {
      EXPECT_TRUE(picture.image.isNull());
    } else {
      EXPECT_EQ(picture.image.size(), c.shown);
      EXPECT_NEAR(picture.image.pixelColor(c.shown.width() / 2, c.shown.height() / 2).red(), 200,
                  8);
    }
    EXPECT_EQ(log.lines_with("more than logo_max_pixels"), c.refused ? 1u : 0u);
  }
  EXPECT_EQ(boundedPicturePlaceholder(box).size(), box);
}

// An icon's decoder gives its directory's size, but decodes a PNG inside it
// at the PNG's own size: the size that counts is the PNG's.
TEST(BoundedPicture, AnIconIsMeasuredByThePictureInsideWhateverItsDirectorySays) {
  const QSize box(80, 80);
  const struct {
    const char* label;
    std::string picture;
    QSize size;   // the PNG's
    QSize shown;  // empty: refused
  } cases[] = {
      {"a 12000x12000 PNG", aro::test::blank_png(12000, 12000), {12000, 12000}, {}},
      {"a 400x200 PNG", png_of({400, 200}), {400, 200}, {80, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Named as a PNG, as a pack may name it: the decoder goes by what it
    // holds.
    const QString path = written("logo.png", aro::test::icon_holding(c.picture, 16));
    EXPECT_EQ(pictureDecodeSize(path), c.size);
    aro::test::Log_Capture log;
    const BoundedPicture picture = readBoundedPicture(path, box);
    EXPECT_EQ(picture.size, c.size);
    EXPECT_EQ(picture.refused, c.shown.isEmpty());
    EXPECT_EQ(picture.image.isNull(), c.shown.isEmpty());
    if (!c.shown.isEmpty()) EXPECT_EQ(picture.image.size(), c.shown);
    EXPECT_EQ(log.lines_with("is 12000x12000, more than logo_max_pixels (4194304)"),
              c.shown.isEmpty() ? 1u : 0u)
        << log.text();
  }
}

// A 64x64 PNG of a few kilobytes whose data inflate to 64 MiB: a decoder
// would inflate them all, for nothing.
TEST(BoundedPicture, APictureWhoseDataInflatePastItsPixelsIsNeverDecoded) {
  const std::string bomb = aro::test::blank_png(64, 64, std::uint64_t{64} << 20);
  ASSERT_LT(bomb.size(), 100000u) << "not tiny on disk";
  const struct {
    const char* label;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"its rows only", aro::test::blank_png(64, 64), false},
      {"64 MiB past its rows", bomb, true},
      {"64 MiB past its rows, in an icon", aro::test::icon_holding(bomb, 64), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    aro::test::Log_Capture log;
    const BoundedPicture picture = readBoundedPicture(written("logo.png", c.bytes), QSize(80, 80));
    EXPECT_EQ(picture.refused, c.refused);
    EXPECT_EQ(picture.image.isNull(), c.refused);
    EXPECT_EQ(picture.size, QSize(64, 64));
    EXPECT_EQ(log.lines_with("holds data that inflate to more than its pixels need"),
              c.refused ? 1u : 0u)
        << log.text();
  }
}

}  // namespace
