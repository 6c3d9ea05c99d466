// The skin: paths resolved against the program's folder, the pictures the
// build draws, and the style sheets it stages.

#include "services/gui/widgets/skin_paths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QRegularExpression>

#include "common/log/log_manager.h"
#include "tests/support/test_env.h"

TEST(SkinPaths, RelativePathsResolveUnderTheRoot) {
  const QString root = skinRoot();
  EXPECT_TRUE(root.startsWith('/'));
  // The expected paths below are built as root + "/res/...", so a slash at the end of the root
  // would put two in a row.
  EXPECT_FALSE(root.endsWith('/'));
  struct Case {
    const char* in;
    QString out;
  };
  // Both spellings of a relative path, with and without "./", give the same file under the root. A
  // path from "/" and a Qt resource path from ":/" come back as they went in, and an empty path
  // stays empty instead of turning into the root folder.
  const Case cases[] = {
      {"res/frame/a.png", root + "/res/frame/a.png"},
      {"./res/frame/a.png", root + "/res/frame/a.png"},
      {"./skin/css", root + "/skin/css"},
      {"/abs/a.png", "/abs/a.png"},
      {":/widgets.qm", ":/widgets.qm"},
      {"", ""},
  };
  // The path is printed with a failure because the cases share this one line, and an expectation
  // that fails does not stop the ones after it.
  for (const Case& c : cases) EXPECT_EQ(skinFile(c.in), c.out) << c.in;
}

TEST(SkinPaths, StyleSheetUrlsBecomeAbsolute) {
  const QString root = skinRoot();
  // Only what stands between the brackets changes: the four border widths after the url have to
  // survive, or the style sheet would draw its border otherwise.
  EXPECT_EQ(skinSheet("QLabel{border-image:url(res/a.png) 0 0 0 0;}"),
            "QLabel{border-image:url(" + root + "/res/a.png) 0 0 0 0;}");
  // Two urls in one sheet are both rewritten. The leading "./" goes, and so do the blanks and
  // quotes inside the brackets: url( "res/x.png" ) becomes url(<root>/res/x.png), while the blank
  // before "url" stays.
  EXPECT_EQ(skinSheet("a{image:url(./skin/mv/pre.png)} b{image: url( \"res/x.png\" )}"),
            "a{image:url(" + root + "/skin/mv/pre.png)} b{image: url(" + root + "/res/x.png)}");
  // Absolute and resource urls, and a rule with no url at all, must come back character for
  // character. A sheet whose paths are already absolute can therefore go through again without a
  // second root in front of them.
  const QString untouched = "a{image:url(/abs/x.png)} b{image:url(:/q.png)} c{color:red}";
  EXPECT_EQ(skinSheet(untouched), untouched);
}

// A picture the program asks for but does not have is said in the log,
// once; a picture that is there, or a folder, is not.
TEST(SkinPaths, AMissingPictureIsLoggedOnce) {
  bo::common::Log_Manager log;
  // The lines are kept in memory, where the test can read them back as one text.
  log.set_sinks(bo::common::MEM);
  log.set_mask(bo::common::LM_INFO);
  // The log in use is kept so that it can be put back: the one installed next is a local object
  // and is gone when the test returns.
  bo::common::Log_Manager* before = bo::common::current_log();
  bo::common::install_log(&log, false);
  skinFile("res/no/such/picture.png");
  // The same picture spelled with "./" must not bring a second line, so the two spellings count as
  // one missing picture.
  skinFile("./res/no/such/picture.png");
  // This one has to be staged for the count below to hold; if it were missing it would be logged
  // too and the count would be 2.
  skinFile("res/frame/logo32.png");
  skinFile("skin/css");
  // Nothing between the two installs can leave the test early, since no assertion stands there;
  // keep it so, or the program would go on with a pointer to a log that no longer exists. The text
  // can still be read afterwards because the local log lives to the end of the test.
  bo::common::install_log(before, false);
  const std::string text = log.memory_text();
  std::size_t said = 0;
  // Each search starts one character past the last find; from the same place it would find the
  // same line for ever.
  for (auto at = text.find("skinFile: missing picture"); at != std::string::npos;
       at = text.find("skinFile: missing picture", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << text;
  // The line names the path as the program asked for it, relative and without the root, which is
  // how it can be searched for in the sources.
  EXPECT_NE(text.find("skinFile: missing picture res/no/such/picture.png"), std::string::npos);
}

TEST(SkinPaths, EmptyRootGoesBackToTheProgramFolder) {
  // The root is shared by the whole process, so whatever it is now has to be set again at the end,
  // or later tests would look for their pictures in the wrong folder.
  const QString pinned = skinRoot();
  setSkinRoot("/tmp/elsewhere/");
  // The slash given at the end is dropped, which keeps the rule that the root never ends in one.
  EXPECT_EQ(skinRoot(), "/tmp/elsewhere");
  // A null string is no root of its own but takes the set one away; the root read after it is
  // neither "/tmp/elsewhere" nor empty.
  setSkinRoot(QString());
  EXPECT_NE(skinRoot(), "/tmp/elsewhere");
  EXPECT_FALSE(skinRoot().isEmpty());
  // The checks above are expectations and not assertions, so this line is reached even when one of
  // them fails.
  setSkinRoot(pinned);
}

namespace {

// The path is relative to the skin's root and spelled without "./", the form in which the search
// through the sources finds it.
struct NamedPicture {
  const char* path;
  int w;
  int h;
};

// Every picture the screens and the style sheets name, with the size the
// build draws it in. The widths are whole numbers of the frames the code
// cuts the strips into (three frames of 245 x 35 for the login button).
const std::vector<NamedPicture>& namedPictures() {
  // Built on the first call and kept to the end of the program, so the reference handed out stays
  // good for each test that loops over it. The order of the rows does not matter to them: one test
  // takes the rows one by one and the other puts the paths in a set. A picture drawn in a new size
  // needs its row changed with it.
  static const std::vector<NamedPicture> pictures = {
      {"res/frame/button/btn_close.png", 40, 20},
      {"res/frame/button/btn_cut.png", 72, 24},
      {"res/frame/button/btn_delete.png", 40, 20},
      {"res/frame/button/btn_time.png", 102, 39},
      {"res/frame/button/btn_tool_delete.png", 102, 39},
      {"res/frame/button/btn_turnleft.png", 102, 39},
      {"res/frame/button/btn_turnright.png", 102, 39},
      {"res/frame/button/checkbox_disable.png", 11, 11},
      {"res/frame/button/checkbox_normal.png", 11, 11},
      {"res/frame/button/checkbox_selected.png", 11, 11},
      {"res/frame/button/clip_handle.png", 12, 60},
      {"res/frame/button/combobox_down.png", 12, 8},
      {"res/frame/button/combobox_up.png", 12, 8},
      {"res/frame/button/controlbar_icon_pause.png", 90, 30},
      {"res/frame/button/controlbar_icon_play.png", 90, 30},
      {"res/frame/button/cut_duration.png", 100, 22},
      {"res/frame/button/dialog_close.png", 12, 12},
      {"res/frame/button/dialog_close_hover.png", 12, 12},
      {"res/frame/button/highlight_button.png", 300, 30},
      {"res/frame/button/highlight_button_m.png", 267, 35},
      {"res/frame/button/landscape_drag_left_button.png", 20, 60},
      {"res/frame/button/landscape_drag_right_button.png", 20, 60},
      {"res/frame/button/login_button.png", 735, 35},
      {"res/frame/button/m_button.png", 267, 35},
      {"res/frame/button/round_btn_close.png", 40, 20},
      {"res/frame/button/s_button.png", 225, 30},
      {"res/frame/button/stuff_arrowB_left.png", 78, 40},
      {"res/frame/button/stuff_arrowB_right.png", 78, 40},
      {"res/frame/button/stuff_menu2_focus2_bg.png", 40, 22},
      {"res/frame/button/stuffcenter_backbutton.png", 105, 35},
      {"res/frame/button/upload_new_button.png", 180, 29},
      {"res/frame/button/upload_tab_pallo.png", 240, 30},
      {"res/frame/button/upload_tab_vesto.png", 240, 30},
      {"res/frame/effectpanel/cornermark_login.gif", 40, 40},
      {"res/frame/effectpanel/cornermark_login.png", 40, 40},
      {"res/frame/effectpanel/cornermark_subscribe.png", 40, 40},
      {"res/frame/effectpanel/img_border.png", 84, 84},
      {"res/frame/effectpanel/music_add.png", 240, 30},
      {"res/frame/effectpanel/none.png", 80, 80},
      {"res/frame/effectpanel/stuff_page_left.png", 80, 20},
      {"res/frame/effectpanel/stuff_page_right.png", 80, 20},
      {"res/frame/effectpanel/stuffcenter_defaultimg.png", 80, 80},
      {"res/frame/effectpanel/stuffcenter_downloaded.png", 42, 22},
      {"res/frame/effectpanel/stuffcenter_icon_download.png", 22, 22},
      {"res/frame/effectpanel/stuffcenter_loading.gif", 32, 32},
      {"res/frame/effectpanel/stuffcenter_page_left.png", 116, 29},
      {"res/frame/effectpanel/stuffcenter_page_right.png", 116, 29},
      {"res/frame/login/login_logo.png", 31, 26},
      {"res/frame/login/share_pay_button.png", 417, 45},
      {"res/frame/login/share_qq_button.png", 417, 45},
      {"res/frame/login/share_qqweibo.png", 48, 16},
      {"res/frame/login/share_qzone.png", 48, 16},
      {"res/frame/login/share_weibo.png", 48, 16},
      {"res/frame/login/share_weibo_button.png", 417, 45},
      {"res/frame/logo16.png", 16, 16},
      {"res/frame/logo32.png", 32, 32},
      {"res/frame/misc/controlbar_icon_progress_slider.png", 32, 16},
      {"res/frame/misc/error_tip.png", 40, 40},
      {"res/frame/misc/red_tips_bg.png", 48, 42},
      {"res/frame/misc/shadow.png", 50, 50},
      {"res/frame/misc/white_tips_bg.png", 46, 30},
      {"res/frame/navigation/btn_close.png", 16, 16},
      {"res/frame/navigation/btn_max.png", 16, 16},
      {"res/frame/navigation/btn_menu.png", 16, 16},
      {"res/frame/navigation/btn_min.png", 16, 16},
      {"res/frame/navigation/btn_restore.png", 16, 16},
      {"res/frame/navigation/btn_upload.png", 24, 24},
      {"res/frame/navigation/head_default.png", 40, 40},
      {"res/frame/navigation/logo.png", 120, 40},
      {"res/frame/navigation/nav_bg.png", 100, 70},
      {"res/frame/navigation/triangle.png", 14, 7},
      {"res/frame/navigation/upload_count.png", 16, 16},
      {"res/frame/recordvoice/controlbar_icon_record_start.png", 72, 24},
      {"res/frame/recordvoice/controlbar_icon_sound.png", 40, 20},
      {"res/frame/recordvoice/controlbar_icon_volume_slider.png", 36, 15},
      {"res/frame/savefinished/banner.png", 306, 35},
      {"res/frame/savefinished/close.png", 80, 40},
      {"res/frame/savefinished/edit_again.png", 240, 38},
      {"res/frame/savefinished/make_again.png", 240, 38},
      {"res/frame/savefinished/open_folder.png", 240, 38},
      {"res/frame/savefinished/popup_ok.png", 51, 40},
      {"res/frame/savefinished/to_cut_join.png", 240, 38},
      {"res/frame/savefinished/to_embellish.png", 240, 38},
      {"res/frame/savefinished/upload_pallo.png", 496, 38},
      {"res/frame/savefinished/upload_vesto.png", 494, 38},
      {"res/frame/scrollbar/down.png", 9, 9},
      {"res/frame/scrollbar/up.png", 9, 9},
      {"res/frame/subtitle/bar_icon_color-06.png", 32, 20},
      {"res/frame/subtitle/bar_icon_color.png", 32, 20},
      {"res/frame/subtitle/bar_icon_del-08.png", 32, 20},
      {"res/frame/subtitle/bar_icon_del.png", 32, 20},
      {"res/frame/subtitle/color_focus.png", 24, 24},
      {"res/frame/subtitle/time_arrow_down_bg.png", 16, 11},
      {"res/frame/subtitle/time_arrow_up_bg.png", 16, 11},
      {"res/frame/subtitle/time_icon_down_over.png", 7, 7},
      {"res/frame/subtitle/time_icon_down_up.png", 7, 7},
      {"res/frame/subtitle/time_icon_up_over.png", 7, 7},
      {"res/frame/subtitle/time_icon_up_up.png", 7, 7},
      {"res/setting/hotkey_page.png", 380, 232},
      {"res/setting/loading.gif", 24, 24},
      {"res/setting/menu_item_down.png", 10, 26},
      {"res/setting/settings_icon_about.png", 16, 16},
      {"res/setting/settings_icon_box.gif", 44, 40},
      {"res/setting/settings_icon_feedback.png", 16, 16},
      {"res/setting/settings_icon_help.png", 16, 16},
      {"res/setting/settings_icon_ok.png", 40, 40},
      {"res/setting/settings_icon_settings.png", 16, 16},
      {"res/setting/settings_icon_update.png", 16, 16},
      {"res/setting/settings_icon_warning.png", 40, 40},
      {"res/setting/settings_logo.png", 64, 64},
      {"res/upload/Video1.png", 16, 16},
      {"res/upload/btn_null_add.png", 543, 61},
      {"res/upload/delete.png", 16, 16},
      {"res/upload/edit.png", 16, 16},
      {"res/upload/favourite.png", 16, 16},
      {"res/upload/no-favourite.png", 16, 16},
      {"res/upload/refresh.png", 32, 16},
      {"res/upload/start.png", 16, 16},
      {"res/upload/stop.png", 16, 16},
      {"res/upload/upload_icon_delete.png", 16, 16},
      {"res/upload/upload_icon_help.png", 16, 16},
      {"res/upload/upload_icon_play.png", 84, 46},
      {"res/upload/upload_icon_start.png", 48, 16},
      {"res/upload/upload_icon_stop.png", 48, 16},
      {"res/upload/upload_layer_bg.png", 48, 48},
      {"res/upload/upload_pallologo.png", 95, 20},
      {"res/upload/upload_prompt_logo.png", 54, 56},
      {"res/upload/upload_state/blocked.png", 56, 18},
      {"res/upload/upload_state/checking.png", 56, 18},
      {"res/upload/upload_state/encoding.png", 56, 18},
      {"res/upload/upload_state/error.png", 56, 18},
      {"res/upload/upload_state/hashing.png", 56, 18},
      {"res/upload/upload_state/normal.png", 56, 18},
      {"res/upload/upload_state/paused.png", 56, 18},
      {"res/upload/upload_state/processing.png", 56, 18},
      {"res/upload/upload_state/repeated.png", 56, 18},
      {"res/upload/upload_state/uploading.png", 56, 18},
      {"res/upload/upload_state/wait.png", 56, 18},
      {"res/upload/upload_video_bg.png", 496, 202},
      {"res/upload/upload_video_lock.png", 16, 16},
      {"res/upload/upload_video_progress.png", 456, 128},
      {"res/works/button/ck_checked_gray.png", 13, 13},
      {"res/works/button/ck_uncheck_gray.png", 13, 13},
      {"res/works/button/close.png", 16, 16},
      {"res/works/button/work_tab_item_btn.png", 510, 36},
      {"res/works/error.png", 16, 16},
      {"res/works/item_high.png", 10, 40},
      {"res/works/item_low.png", 10, 40},
      {"res/works/wk_cut.png", 16, 16},
      {"res/works/wk_embelish.png", 16, 16},
      {"res/works/wk_mv.png", 16, 16},
      {"res/works/wk_upload_fail.png", 16, 16},
      {"res/works/wk_uploaded.png", 16, 16},
      {"res/works/wk_uploading.png", 16, 16},
      {"res/works/work_arrow_down_normal.png", 9, 6},
      {"res/works/work_arrow_up_normal.png", 9, 6},
      {"res/works/work_row_gray.png", 20, 40},
      {"res/works/work_row_white.png", 20, 40},
      {"skin/general/loading.gif", 64, 64},
      {"skin/initialise/clipconnect.png", 458, 368},
      {"skin/initialise/clipconnect_add.png", 430, 50},
      {"skin/initialise/embelishvide.png", 491, 368},
      {"skin/initialise/embelishvide_add.png", 332, 50},
      {"skin/initialise/mv.png", 379, 368},
      {"skin/initialise/mv_add.png", 332, 50},
      {"skin/music/bg.png", 300, 90},
      {"skin/music/sound.png", 40, 30},
      {"skin/mv/animation.png", 228, 40},
      {"skin/mv/border.png", 228, 40},
      {"skin/mv/decoration.png", 228, 40},
      {"skin/mv/filter.png", 228, 40},
      {"skin/mv/music.png", 228, 40},
      {"skin/mv/nopicture.png", 100, 56},
      {"skin/mv/nopicturefirst.png", 100, 56},
      {"skin/mv/post.png", 47, 22},
      {"skin/mv/pre.png", 47, 22},
      {"skin/mv/size.png", 228, 40},
      {"skin/mv/sound.png", 228, 40},
      {"skin/mv/subtitle.png", 228, 40},
      {"skin/mv/theme.png", 228, 40},
      {"skin/mv/transiton.png", 22, 16},
      {"skin/mv/transitons.png", 228, 40},
      {"skin/play/loading.gif", 48, 48},
  };
  return pictures;
}

}  // namespace

TEST(SkinPictures, EveryPictureTheWidgetsNameIsStaged) {
  for (const NamedPicture& c : namedPictures()) {
    QImageReader reader(skinFile(c.path));
    // For an animation this reads the first picture only; that there are more is checked in the
    // next test.
    const QImage picture = reader.read();
    // The reader's error text tells a file that is not there from one that cannot be decoded. It
    // is asked for after the read, which is what sets it.
    EXPECT_FALSE(picture.isNull()) << c.path << ": " << reader.errorString().toStdString();
    // A null image has the size 0 x 0, so a missing picture fails here as well. Neither check ends
    // the loop, and one run lists all the pictures that are wrong.
    EXPECT_EQ(picture.size(), QSize(c.w, c.h)) << c.path;
  }
}

TEST(SkinPictures, AnimationsHaveFrames) {
  // This list is written by hand and not drawn from the table, so a new animation has to be added
  // here as well as there.
  for (const char* path : {"res/setting/loading.gif", "res/setting/settings_icon_box.gif",
                           "res/frame/effectpanel/stuffcenter_loading.gif",
                           "skin/general/loading.gif", "skin/play/loading.gif"}) {
    QMovie movie(skinFile(path));
    EXPECT_TRUE(movie.isValid()) << path;
    // A still picture saved as a GIF would load and pass the size check above, but it would not
    // move: more than one frame is asked for.
    EXPECT_GT(movie.frameCount(), 1) << path;
  }
}

// A picture named in the sources but missing from the table above would
// go unchecked: every literal picture path of the program is in it.
TEST(SkinPictures, TheTableHoldsEveryPictureTheSourcesName) {
  std::set<std::string> known;
  for (const NamedPicture& c : namedPictures()) known.insert(c.path);
  // The pattern may start anywhere in a literal, so "./res/a.png" gives "res/a.png", as the table
  // spells it. Quotes, blanks and percent signs end a match: a name put together at run time, such
  // as "res/upload/%1.png", is not found and needs its rows added by hand.
  const QRegularExpression name(
      QStringLiteral(R"re(((?:res|skin)/[A-Za-z0-9_/.-]*\.(?:png|gif)))re"));
  const QString services = QString::fromStdString((aro::test::source_dir() / "services").string());
  QDirIterator files(services, {"*.cpp", "*.h", "*.css"}, QDir::Files,
                     QDirIterator::Subdirectories);
  int scanned = 0;
  while (files.hasNext()) {
    const QString path = files.next();
    // The painter writes the pictures; it does not name them for a screen.
    if (path.contains(QLatin1String("/skin/painter/"))) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ++scanned;
    // Literals written in pieces ("res/frame/" "button/a.png") are joined.
    QString text = QString::fromUtf8(file.readAll());
    // A closing quote, blanks or line breaks, and an opening quote are taken out: "res/frame/"
    // "button/a.png" turns into "res/frame/button/a.png". Without this the first piece has no
    // ending and the second no "res/", and neither would match. Two literals with a comma between
    // them stay apart.
    text.replace(QRegularExpression(QStringLiteral("\"\\s*\"")), QString());
    auto it = name.globalMatch(text);
    while (it.hasNext()) {
      const std::string found = it.next().captured(1).toStdString();
      if (found == "res/a.png") continue;  // the example of a comment
      // The check goes one way: a path in the sources must be in the table, but a row that no
      // source names is not reported here.
      EXPECT_TRUE(known.count(found)) << found << " named in " << path.toStdString();
    }
  }
  // With a wrong source folder the loop would find no files and every check in it would pass
  // unseen; a floor on the files read makes that a failure.
  EXPECT_GT(scanned, 100);
}

TEST(SkinPictures, StyleSheetsAreStagedAndNameOnlyStagedPictures) {
  const QDir css(skinFile("skin/css"));
  const QStringList sheets = css.entryList({"*.css"}, QDir::Files);
  // An empty folder would leave the loop below with nothing to check, so one sheet is asked for by
  // name.
  EXPECT_TRUE(sheets.contains("widgets.css"));
  for (const QString& name : sheets) {
    QFile file(css.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The sheet goes through the same rewriting as the test of urls above, so the paths taken from
    // it are absolute and can be looked up whatever the working folder is.
    const QString sheet = skinSheet(QString::fromUtf8(file.readAll()));
    // Every picture a sheet names exists under the root.
    int at = 0;
    while ((at = sheet.indexOf("url(", at)) >= 0) {
      const int end = sheet.indexOf(')', at);
      // The 4 is the length of "url(". In "url(/r/a.png)" found at 0 the bracket closes at 12, and
      // the 12 - 0 - 4 = 8 characters from 4 on are "/r/a.png".
      const QString path = sheet.mid(at + 4, end - at - 4);
      EXPECT_TRUE(QFile::exists(path)) << name.toStdString() << ": " << path.toStdString();
      // The next search goes on from the closing bracket; left where it was, it would find the
      // same url again and never end.
      at = end;
    }
  }
}
