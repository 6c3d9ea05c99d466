// Closing the window on a desktop without a tray (the journeys' display has
// neither a window manager nor a tray): × ends the program the orderly way,
// asking first when the work in hand would be dropped, and only when it
// changed since it was saved.

#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/driver/journey.h"
#include "tests/journeys/shell/program_log.h"

namespace aro::journey {
namespace {

class CloseJourney : public Journey {
 protected:
  std::string log_text() { return program_log(app()); }
  bool logged(const std::string& line) { return log_text().find(line) != std::string::npos; }

  void wait_for_the_end() {
    app().wait_until("the program ends", [&] { return !app().running(); });
    // The orderly way out: the loaders stopped, the settings saved.
    EXPECT_TRUE(logged("MainFrame::on_before_exit()")) << app().log_tail();
  }
};

TEST_F(CloseJourney, WithoutATrayTheCloseButtonEndsTheProgram) {
  app().wait_until("the program finds no tray",
                   [&] { return logged("System Tray Is Not Available"); });
  app().click("btnClose_QNavigationWnd");
  wait_for_the_end();
}

// Photos on the 图片MV screen: × asks whether to drop them; 取消 keeps the
// program and the photos, 确定 ends it.
TEST_F(CloseJourney, WithWorkInHandTheCloseButtonAsksFirst) {
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().click("mv_add_Qinitialise");
  app().choose_files({media().image("a.jpg")});
  app().wait_gone("mv_add_Qinitialise");
  // The work in hand is the photo on the strip, as the person sees it.
  app().wait_until("the strip shows the photo",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 1; });

  app().click("btnClose_QNavigationWnd");
  app().wait_shown("class=WarningWnd::QWarningWnd&text~=是否放弃本次编辑操作");
  app().click("class=WarningWnd::QWarningWnd/btnCancel_buttom");
  app().wait_gone("class=WarningWnd::QWarningWnd");
  EXPECT_TRUE(app().running());
  EXPECT_TRUE(app().shown("MainFrame"));
  EXPECT_FALSE(app().shown("mv_add_Qinitialise"));

  app().click("btnClose_QNavigationWnd");
  app().wait_shown("class=WarningWnd::QWarningWnd&text~=是否放弃本次编辑操作");
  app().click("class=WarningWnd::QWarningWnd/btnOK_buttom");
  wait_for_the_end();
}

// Right after the whole work was saved there is nothing to drop: × ends the
// program without a question.
TEST_F(CloseJourney, RightAfterASaveTheCloseButtonAsksNothing) {
  save_photo_show("假日");
  app().click("btnEditAgain_QMvSaveCompletedWnd");
  app().wait_shown("photoWnd_QOperationContainer");
  app().click("btnClose_QNavigationWnd");
  wait_for_the_end();
}

// A change after the save is asked about again; saved once more, the work
// may be left for another screen without a question.
TEST_F(CloseJourney, AChangeAfterTheSaveIsAskedAboutAndASaveSettlesItAgain) {
  const char* screen = "photoWnd_QOperationContainer";
  const std::string question = "class=WarningWnd::QWarningWnd&text~=是否放弃本次编辑操作";
  save_photo_show("假日");
  app().click("btnEditAgain_QMvSaveCompletedWnd");
  app().wait_shown(screen);
  app().drop(screen, {media().colour_image("red.png", "red")});
  app().wait_until("the strip shows three photos",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 3; });
  app().click("btnClose_QNavigationWnd");
  app().wait_shown(question);
  app().click("class=WarningWnd::QWarningWnd/btnCancel_buttom");
  app().wait_gone(question);

  app().click(std::string(screen) + "/btnSave_QContainer");
  app().type_into("class=QPhotoSaveWnd/class=CustomizeLineEdit&nth=0", "假日三张");
  app().click("class=QPhotoSaveWnd/btnOK_buttom");
  app().wait_shown("btnEditAgain_QMvSaveCompletedWnd", std::chrono::seconds(120));
  app().click("btnEditAgain_QMvSaveCompletedWnd");
  app().wait_shown(screen);
  app().click("QNavigationWnd_btnClipConnectVideo");
  app().wait_shown("clipconnectVideoWnd_QOperationContainer");
  EXPECT_FALSE(app().shown(question));
}

}  // namespace
}  // namespace aro::journey
