// The skin: paths resolved against the program's folder, the pictures the
// build draws, and the style sheets it stages.

#include "services/gui/widgets/skin_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

TEST(SkinPaths, RelativePathsResolveUnderTheRoot) {
  const QString root = skinRoot();
  EXPECT_TRUE(root.startsWith('/'));
  EXPECT_FALSE(root.endsWith('/'));
  struct Case {
    const char* in;
    QString out;
  };
  const Case cases[] = {
      {"res/frame/a.png", root + "/res/frame/a.png"},
      {"./res/frame/a.png", root + "/res/frame/a.png"},
      {"./skin/css", root + "/skin/css"},
      {"/abs/a.png", "/abs/a.png"},
      {":/widgets.qm", ":/widgets.qm"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(skinFile(c.in), c.out) << c.in;
}

TEST(SkinPaths, StyleSheetUrlsBecomeAbsolute) {
  const QString root = skinRoot();
  EXPECT_EQ(skinSheet("QLabel{border-image:url(res/a.png) 0 0 0 0;}"),
            "QLabel{border-image:url(" + root + "/res/a.png) 0 0 0 0;}");
  EXPECT_EQ(skinSheet("a{image:url(./skin/mv/pre.png)} b{image: url( \"res/x.png\" )}"),
            "a{image:url(" + root + "/skin/mv/pre.png)} b{image: url(" + root + "/res/x.png)}");
  const QString untouched = "a{image:url(/abs/x.png)} b{image:url(:/q.png)} c{color:red}";
  EXPECT_EQ(skinSheet(untouched), untouched);
}

TEST(SkinPaths, EmptyRootGoesBackToTheProgramFolder) {
  const QString pinned = skinRoot();
  setSkinRoot("/tmp/elsewhere/");
  EXPECT_EQ(skinRoot(), "/tmp/elsewhere");
  setSkinRoot(QString());
  EXPECT_NE(skinRoot(), "/tmp/elsewhere");
  EXPECT_FALSE(skinRoot().isEmpty());
  setSkinRoot(pinned);
}

TEST(SkinPictures, EveryPictureTheWidgetsNameIsStaged) {
  struct Case {
    const char* path;
    int w;
    int h;
  };
  const Case cases[] = {
      {"res/frame/button/checkbox_normal.png", 11, 11},
      {"res/frame/button/checkbox_selected.png", 11, 11},
      {"res/frame/button/checkbox_disable.png", 11, 11},
      {"res/frame/misc/error_tip.png", 40, 40},
      {"res/setting/settings_icon_ok.png", 40, 40},
      {"res/frame/misc/controlbar_icon_progress_slider.png", 32, 16},
      {"res/frame/scrollbar/up.png", 9, 9},
      {"res/frame/scrollbar/down.png", 9, 9},
      {"res/frame/misc/white_tips_bg.png", 46, 30},
      {"res/frame/button/btn_close.png", 40, 20},
      {"res/frame/button/s_button.png", 180, 26},
      {"res/setting/settings_logo.png", 64, 64},
      {"res/setting/menu_item_down.png", 10, 26},
      {"res/frame/misc/red_tips_bg.png", 48, 42},
      {"res/frame/button/round_btn_close.png", 40, 20},
      {"skin/mv/pre.png", 47, 22},
      {"skin/mv/post.png", 47, 22},
      {"skin/mv/transiton.png", 22, 16},
      {"skin/mv/transitons.png", 228, 40},  // three 76 x 40 tab frames
      {"skin/music/bg.png", 300, 90},       // three 30-pixel row bands
  };
  for (const Case& c : cases) {
    const QImage picture(skinFile(c.path));
    EXPECT_EQ(picture.size(), QSize(c.w, c.h)) << c.path;
  }
}

TEST(SkinPictures, StyleSheetsAreStagedAndNameOnlyStagedPictures) {
  const QDir css(skinFile("skin/css"));
  const QStringList sheets = css.entryList({"*.css"}, QDir::Files);
  EXPECT_TRUE(sheets.contains("widgets.css"));
  for (const QString& name : sheets) {
    QFile file(css.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString sheet = skinSheet(QString::fromUtf8(file.readAll()));
    // Every picture a sheet names exists under the root.
    int at = 0;
    while ((at = sheet.indexOf("url(", at)) >= 0) {
      const int end = sheet.indexOf(')', at);
      const QString path = sheet.mid(at + 4, end - at - 4);
      EXPECT_TRUE(QFile::exists(path)) << name.toStdString() << ": " << path.toStdString();
      at = end;
    }
  }
}
