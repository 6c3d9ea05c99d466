// Pictures from outside are decoded only up to the pixel limit and straight
// to the size they are shown at; a larger one becomes a placeholder and the
// log says why.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "services/gui/widgets/bounded_picture.h"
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

TEST(BoundedPicture, DecodesToTheBoxOrGivesAPlaceholderPastTheLimit) {
  aro::test::Scoped_Settings settings({{"logo_max_pixels", "40000"}});
  const QSize box(80, 80);
  const struct {
    const char* label;
    QString path;
    QSize shown;  // empty: no picture
    bool placeholder;
  } cases[] = {
      {"smaller than the box", saved("small.png", {40, 20}), {40, 20}, false},
      {"larger than the box", saved("wide.png", {400, 100}), {80, 20}, false},
      {"at the limit", saved("limit.jpg", {200, 200}), {80, 80}, false},
      {"past the limit", saved("large.png", {201, 200}), {80, 80}, true},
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
    const QPixmap picture = loadBoundedPicture(c.path, box);
    if (c.shown.isEmpty()) {
      EXPECT_TRUE(picture.isNull());
    } else {
      EXPECT_EQ(picture.size(), c.shown);
    }
    EXPECT_EQ(log.lines_with("more than logo_max_pixels"), c.placeholder ? 1u : 0u);
    if (c.placeholder) {
      EXPECT_EQ(picture.toImage(), boundedPicturePlaceholder(box).toImage());
    } else if (!c.shown.isEmpty()) {
      EXPECT_NEAR(picture.toImage().pixelColor(c.shown.width() / 2, c.shown.height() / 2).red(),
                  200, 8);
    }
  }
}

}  // namespace
