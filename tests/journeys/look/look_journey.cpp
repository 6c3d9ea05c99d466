// What a person sees on every screen and dialog they can open: each button
// shows its words or its picture, no words are cut off, and the program
// names no skin picture it lacks.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

// Each entry becomes an indented line of its own for a failure message; an empty list gives an
// empty string.
std::string lines(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& line : list) out += "  " + line + "\n";
  return out;
}

// The helpers are public because the lambdas in the screen table reach them through a plain
// LookJourney&, which protected members would not allow.
class LookJourney : public Journey {
 public:
  // One look serves both checks, so they judge the same moment. They are EXPECTs: a screen that
  // fails is reported under its name and the walk goes on to the next one.
  void expect_legible(const std::string& where) {
    const Look look = app().look();
    EXPECT_TRUE(look.blank.empty()) << where << " shows blank controls:\n" << lines(look.blank);
    EXPECT_TRUE(look.clipped.empty()) << where << " cuts words off:\n" << lines(look.clipped);
  }

  // The settings menu of the navigation bar, its entry chosen with the
  // keyboard (Down n times from the top, or Up once for the last).
  void choose_from_menu(int downs) {
    app().click("set_lable");
    // The keys go to the menu itself, so it has to be on screen before the first one is sent.
    app().wait_shown("CustomMenu");
    // Any negative count takes the Up branch. A count of 3 sends Down three times and then Return;
    // 0 sends Return alone.
    if (downs < 0) {
      app().key("Up", "CustomMenu");
    } else {
      for (int i = 0; i < downs; ++i) app().key("Down", "CustomMenu");
    }
    app().key("Return", "CustomMenu");
  }

  // The dialog's selector is also the start of the button's path, so the close button clicked is
  // the one inside that dialog. Waiting until it is gone keeps the next step from meeting a dialog
  // that is still closing.
  void close_dialog(const std::string& dialog) {
    app().click(dialog + "/m_btnClose_BaseDialogUI");
    app().wait_gone(dialog);
  }

  std::string log_text() {
    std::ifstream in(app().log_file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// One stop of the walk. It starts from whatever the stop before it left open, so the order of the
// table matters.
struct Screen {
  const char* name;
  std::function<void(LookJourney&, Program&)> open;  // then the look
  std::function<void(LookJourney&, Program&)> close;
};

// For stops with nothing to open or to close: calling an empty std::function would throw.
void nothing(LookJourney&, Program&) {}

TEST_F(LookJourney, EveryScreenAndDialogShowsItsControlsWhole) {
  const fs::path clip = media().clip("clip.mp4");
  const fs::path photo1 = media().image("a.jpg");
  const fs::path photo2 = media().colour_image("b.jpg", "0x3070c0");
  // Some rows build on each other. The three settings rows share one dialog, opened by the first
  // and cancelled by the third; the save dialog needs the clip loaded in the row before it, and
  // the last row needs that clip still there to be asked about leaving it.
  const Screen screens[] = {
      {"the cut-and-join start page", nothing, nothing},
      {"the photo slide-show start page",
       [](LookJourney&, Program& p) {
         p.click("QNavigationWnd_btnDynamicPhoto");
         p.wait_shown("mv_add_Qinitialise");
       },
       nothing},
      {"the embellish start page",
       [](LookJourney&, Program& p) {
         p.click("QNavigationWnd_btnEmbelishVideo");
         p.wait_shown("embelishvide_add_Qinitialise");
       },
       nothing},
      {"the works manager",
       [](LookJourney&, Program& p) {
         p.click("QNavigationWnd_labelMyWorks");
         p.wait_shown("QWorksManager/btnPhoto");
       },
       nothing},
      {"the login dialog",
       [](LookJourney&, Program& p) {
         p.click("QNavigationWnd_m_btnUpload");
         p.wait_shown("class=loginWnd");
       },
       [](LookJourney& j, Program&) { j.close_dialog("class=loginWnd"); }},
      {"the settings dialog's basic tab",
       [](LookJourney& j, Program& p) {
         j.choose_from_menu(1);
         p.wait_shown("class=settingWnd");
       },
       nothing},
      {"the settings dialog's hot keys",
       [](LookJourney&, Program& p) { p.click("hotkey_tab_btn_settingWnd"); }, nothing},
      {"the settings dialog's folders",
       [](LookJourney&, Program& p) { p.click("path_tab_btn_settingWnd"); },
       [](LookJourney&, Program& p) {
         p.click("btn_cancel_settingWnd");
         p.wait_gone("class=settingWnd");
       }},
      {"the feedback dialog",
       [](LookJourney& j, Program& p) {
         j.choose_from_menu(3);
         p.wait_shown("class=feedBackWnd");
       },
       [](LookJourney& j, Program&) { j.close_dialog("class=feedBackWnd"); }},
      {"the about box",
       [](LookJourney& j, Program& p) {
         // A negative count picks the menu's last entry, which is the about box.
         j.choose_from_menu(-1);
         p.wait_shown("class=aboutAroWnd");
       },
       [](LookJourney& j, Program&) { j.close_dialog("class=aboutAroWnd"); }},
      {"the cut-and-join screen with a clip",
       [&clip](LookJourney&, Program& p) {
         p.click("QNavigationWnd_btnClipConnectVideo");
         p.click("clipconnect_add_Qinitialise");
         p.choose_files({clip});
         // Once the start page's add button is gone, the look judges the screen with the clip and
         // not the start page.
         p.wait_gone("clipconnect_add_Qinitialise");
       },
       nothing},
      {"the save dialog",
       [](LookJourney&, Program& p) {
         p.click("clipconnectVideoWnd_QOperationContainer/btnSave_QContainer");
         p.wait_shown("class=QPhotoSaveWnd");
       },
       [](LookJourney&, Program& p) {
         p.click("class=QPhotoSaveWnd/btnCancel_buttom");
         p.wait_gone("class=QPhotoSaveWnd");
       }},
      {"the photo slide-show screen with photos",
       [&photo1, &photo2](LookJourney& j, Program& p) {
         // Leaving the clip behind is asked first.
         p.click("QNavigationWnd_btnDynamicPhoto");
         p.wait_shown("class=WarningWnd::QWarningWnd");
         // This question shows only on the way to the photo screen, so it gets its own look here,
         // before OK dismisses it.
         j.expect_legible("the question before leaving an edit");
         p.click("class=WarningWnd::QWarningWnd/btnOK_buttom");
         p.click("mv_add_Qinitialise");
         p.choose_files({photo1, photo2});
         p.wait_gone("mv_add_Qinitialise");
       },
       nothing},
  };
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    s.open(*this, app());
    expect_legible(s.name);
    s.close(*this, app());
  }
  // Read once after the walk, so a picture missed on any of the screens counts; a failure prints
  // the whole log.
  const std::string log = log_text();
  EXPECT_EQ(log.find("skinFile: missing picture"), std::string::npos) << log;
  EXPECT_EQ(log.find("load nav_bg.png failed"), std::string::npos) << log;
}

// The size tab of the photo slide-show, as the engine names the work's
// size and after 16:9 is chosen: every value and choice shows whole.
TEST_F(LookJourney, TheSizeTabShowsItsValuesAndChoicesWhole) {
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().click("mv_add_Qinitialise");
  app().choose_files({media().image("a.jpg", 1280, 720), media().image("b.jpg", 1280, 720)});
  app().wait_until("the strip shows the photos",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 2; });
  // 主题 配乐 边框 滤镜 转场 尺寸
  app().click("class=QMainEffectTab/class=QCustomizePushButton&nth=5");
  // Both "0" and "1920" count as not yet named: the photos are 1280 wide, and a look taken too
  // early would judge values that are about to change.
  app().wait_until("the size tab names the work's size", [&] {
    return app().text("m_LabelXRecommend") != "0" && app().text("m_LabelXRecommend") != "1920";
  });
  expect_legible("the size tab");
  app().click("QSizePanel/text=16 : 9");
  // The choice brings up edit boxes; the second look waits for the first of them so that it covers
  // them too.
  app().wait_shown("edit_QSizePanel&nth=0");
  expect_legible("the size tab after 16 : 9");
}

// A button the pointer has left looks as it did before it was hovered:
// the settings button after its menu and the dialog chosen from it.
TEST_F(LookJourney, AButtonThePointerLeftLooksAsAtRest) {
  // Averages the whole grabbed control into one colour, so two states can be compared without
  // matching pixels.
  const auto mean_of = [&](const std::string& selector, const std::string& name) {
    const Picture p = read_picture(app().grab(selector, name));
    return p.mean(0, 0, p.width, p.height);
  };
  // The three channel differences are added up: 2, 2 and 1 make 5 and pass, 2, 2 and 2 make 6 and
  // fail.
  const auto same = [](const Colour& a, const Colour& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 6;
  };
  // The pointer is parked on another button before every grab, so a difference from this first
  // colour comes from a hover look that stayed behind.
  app().hover("QNavigationWnd_btnDynamicPhoto");
  const Colour rest = mean_of("set_lable", "menu-at-rest");
  choose_from_menu(-1);
  app().wait_shown("class=aboutAroWnd");
  close_dialog("class=aboutAroWnd");
  app().hover("QNavigationWnd_btnDynamicPhoto");
  const Colour after_dialog = mean_of("set_lable", "menu-after-dialog");
  EXPECT_TRUE(same(rest, after_dialog)) << "after the about box";

  // The menu left with Esc, the pointer on it.
  app().click("set_lable");
  app().wait_shown("CustomMenu");
  // The pointer moves from the button onto the menu, so the menu closes under it, unlike the first
  // case, where an entry is chosen by keyboard.
  app().hover("CustomMenu");
  app().key("Esc", "CustomMenu");
  app().wait_gone("CustomMenu");
  app().hover("QNavigationWnd_btnDynamicPhoto");
  const Colour after_menu = mean_of("set_lable", "menu-after-menu");
  EXPECT_TRUE(same(rest, after_menu)) << "after the menu";
}

}  // namespace
}  // namespace aro::journey
