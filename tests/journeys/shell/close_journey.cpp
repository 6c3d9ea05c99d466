// Closing the window on a desktop without a tray (the journeys' display has
// neither a window manager nor a tray): × ends the program the orderly way,
// asking first when the work in hand would be dropped.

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

}  // namespace
}  // namespace aro::journey
