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
      {"named in Chinese", saved("标志.png", {40, 20}), {40, 20}, false},
      {"larger than the box", saved("wide.png", {400, 100}), {80, 20}, false},
      {"at the limit", saved("limit.jpg", {200, 200}), {80, 80}, false},
      {"past the limit", saved("large.png", {201, 200}), {}, true},
      {"not a picture",
       QString::fromStdString((aro::test::make_temp_subdir("text") / "logo.png").string()),
       {},
       false},
      {"no file", QStringLiteral("/nonexistent/logo.png"), {}, false},
  };
  aro::test::write_file(cases[5].path.toStdString(), "not a picture");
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

namespace {

// Pictures that stay inside every size bound, but whose decoder would
// inflate, walk or work over far more than their pixels: each is refused
// before a decoder sees it, with the reason in the log; the same kinds
// within their bounds are shown.
TEST(BoundedPicture, APictureWhoseDecoderWouldExpandOrWalkPastABoundIsRefused) {
  aro::test::Scoped_Settings settings({{"logo_max_pixels", "262144"}});
  const std::string small_png = aro::test::blank_png(16, 16);
  const char* const texts = "holds texts or a colour profile of more than 1048576 bytes";
  const struct {
    const char* label;
    std::string bytes;
    const char* reason;  // null: shown
  } cases[] = {
      {"two zTXt chunks of 1 MiB", aro::test::png_with_chunks(64, 64, "zTXt", 2, 1 << 20), texts},
      {"an iTXt chunk of 2 MiB", aro::test::png_with_chunks(64, 64, "iTXt", 1, 2 << 20), texts},
      {"a colour profile of 2 MiB", aro::test::png_with_chunks(64, 64, "iCCP", 1, 2 << 20), texts},
      {"texts of 2 MiB in an icon's PNG",
       aro::test::icon_holding(aro::test::png_with_chunks(64, 64, "zTXt", 2, 1 << 20), 64), texts},
      {"5000 text chunks", aro::test::png_with_chunks(64, 64, "tEXt", 5000, 1),
       "holds more than 4096 chunks beside its image data"},
      {"600 scans", aro::test::jpeg_with_scans(64, 600), "holds more than 500 scans"},
      {"70 scans of 512x512", aro::test::jpeg_with_scans(512, 70),
       "holds 65 scans of 512x512 pixels, more than 64 passes over logo_max_pixels (262144)"},
      {"300 icon entries", aro::test::icon_of_entries(small_png, 300),
       "holds 300 pictures in its directory, more than 256"},
      {"65535 icon entries", aro::test::icon_of_entries(small_png, 65535),
       "holds 65535 pictures in its directory, more than 256"},
      {"1001 GIF pictures", aro::test::gif_of_frames(1001), "holds more than 1000 pictures"},
      {"a zTXt chunk of 64 KiB", aro::test::png_with_chunks(64, 64, "zTXt", 1, 65536), nullptr},
      {"40 scans", aro::test::jpeg_with_scans(64, 30), nullptr},
      {"16 icon entries", aro::test::icon_of_entries(small_png, 16), nullptr},
      {"3 GIF pictures", aro::test::gif_of_frames(3), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_LT(c.bytes.size(), 2000000u) << "not small on disk";
    aro::test::Log_Capture log;
    const BoundedPicture picture = readBoundedPicture(written("logo.png", c.bytes), QSize(80, 80));
    EXPECT_EQ(picture.refused, c.reason != nullptr);
    EXPECT_EQ(picture.image.isNull(), c.reason != nullptr);
    if (c.reason) {
      EXPECT_EQ(log.lines_with(c.reason), 1u) << log.text();
    }
  }
}

// A picture whose data end early is shown as far as they go, and the log
// names it.
TEST(BoundedPicture, APictureCutShortIsShownAndNamedInTheLog) {
  const std::string whole = aro::test::jpeg_of(64);
  const struct {
    const char* label;
    std::string bytes;
    bool cut;
  } cases[] = {
      {"whole", whole, false},
      {"cut in its data", whole.substr(0, whole.size() * 2 / 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    aro::test::Log_Capture log;
    const QString path = written("cut.jpg", c.bytes);
    const BoundedPicture picture = readBoundedPicture(path, QSize(80, 80));
    EXPECT_FALSE(picture.refused);
    EXPECT_EQ(picture.image.size(), QSize(64, 64));
    EXPECT_EQ(log.lines_with(path.toStdString() + " ends before its picture does"), c.cut ? 1u : 0u)
        << log.text();
  }
}

// Each decode's memory and processor time are bounded by settings, counted
// from the start of that decode: a picture that needs more is refused with
// the reason, never an abort, and the next is decoded; one that needs
// less is decoded whatever starting a decoder and its libraries takes.
TEST(BoundedPicture, ADecodePastItsMemoryOrProcessorTimeIsRefused) {
  // 16 MiB once decoded: heavy enough to go past the bounds below, light
  // enough to decode a few times on a slow, busy machine.
  QImage plain(2048, 2048, QImage::Format_RGB32);
  plain.fill(QColor(40, 120, 200));
  const QString path =
      QString::fromStdString((aro::test::make_temp_subdir("heavy") / "heavy.png").string());
  ASSERT_TRUE(plain.save(path));
  const QString tile = saved("tile.png", {16, 16});
  const auto refused = [&](const char* reason) {
    aro::test::Log_Capture log;
    const BoundedPicture picture = readBoundedPicture(path, QSize());
    EXPECT_TRUE(picture.refused);
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_EQ(log.lines_with(reason), 1u) << log.text();
    // The decoder that went past it is replaced for the next picture.
    EXPECT_EQ(readBoundedPicture(tile, QSize(80, 80)).image.size(), QSize(16, 16));
  };
  {
    SCOPED_TRACE("5 ms of processor time");
    aro::test::Scoped_Settings settings(
        {{"logo_max_pixels", "16000000"}, {"picture_decode_cpu_ms", "5"}});
    refused("takes more than 5 ms of processor time to decode");
  }
  {
    // Far less than a decoder's start and the loading of its libraries
    // take, far more than a tile's decode.
    SCOPED_TRACE("20 ms of processor time for a tile");
    aro::test::Scoped_Settings settings({{"picture_decode_cpu_ms", "20"}});
    for (int i = 0; i < 3; ++i) {
      aro::test::Log_Capture log;
      EXPECT_EQ(readBoundedPicture(saved("new.png", {16, 16}), QSize(80, 80)).image.size(),
                QSize(16, 16))
          << log.text();
    }
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  {
    // A sanitizer's allocator keeps what is freed and pads what is not:
    // its decodes are not bounded so.
    SCOPED_TRACE("8 MiB of memory");
    aro::test::Scoped_Settings settings(
        {{"logo_max_pixels", "16000000"}, {"picture_decode_max_bytes", "8388608"}});
    refused("needs more than the decoder's 8388608 bytes of memory");
  }
  {
    // The 16 MiB the picture takes, and less than the decoder's libraries
    // take besides.
    SCOPED_TRACE("24 MiB of memory");
    aro::test::Scoped_Settings settings({{"logo_max_pixels", "16000000"},
                                         {"picture_decode_max_bytes", "25165824"},
                                         {"picture_decode_cpu_ms", "30000"}});
    const BoundedPicture picture = readBoundedPicture(path, QSize());
    EXPECT_EQ(picture.image.size(), QSize(2048, 2048)) << picture.reason.toStdString();
  }
#endif
  // Within its bounds the same picture decodes whole.
  aro::test::Scoped_Settings settings(
      {{"logo_max_pixels", "16000000"}, {"picture_decode_cpu_ms", "30000"}});
  const BoundedPicture whole = readBoundedPicture(path, QSize());
  EXPECT_EQ(whole.image.size(), QSize(2048, 2048)) << whole.reason.toStdString();
}

}  // namespace
