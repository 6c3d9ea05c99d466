// The look check on labels: words or a picture that leave their label's
// area one colour are reported; a label with nothing to show is not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "tests/support/visible_controls_qt.h"

namespace {

TEST(BlankLabels, WordsOrAPictureThatDoNotShowAreReported) {
  const struct {
    const char* what;
    const char* style;  // the label's style sheet
    QString text;
    QColor picture;  // a picture of one colour, when valid
    bool blank;
  } cases[] = {
      {"dark words", "color: black;", "保存视频", {}, false},
      {"words in the ground's colour", "color: white;", "保存视频", {}, true},
      {"an empty label (a spacer)", "color: black;", "", {}, false},
      {"a picture of the ground's colour", "", "", QColor(Qt::white), true},
      {"a picture that shows", "", "", QColor(Qt::red), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    window.setStyleSheet("background: white;");
    window.resize(200, 60);
    auto* label = new QLabel(c.text, &window);
    label->setObjectName("probe");
    label->setStyleSheet(c.style);
    label->setGeometry(20, 10, 120, 30);
    if (c.picture.isValid()) {
      QPixmap pixmap(40, 20);
      pixmap.fill(c.picture);
      label->setPixmap(pixmap);
    }
    window.show();
    QApplication::processEvents();
    const QStringList faults = aro::test::blankControls(&window);
    EXPECT_EQ(faults.join("\n").contains("probe"), c.blank) << faults.join("\n").toStdString();
  }
}

}  // namespace
