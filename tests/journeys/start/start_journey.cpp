// The program as a person meets it: it starts on the cut-and-join screen,
// and every entry of the navigation bar shows its screen.

#include <gtest/gtest.h>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

class StartJourney : public Journey {};

struct Entry {
  const char* button;  // the navigation bar's entry
  const char* text;    // what it reads
  const char* screen;  // a widget only its screen shows
  const char* detail;  // and one inside that screen
};

// The three editors start empty: each shows its own large add button.
const Entry kEntries[] = {
    {"QNavigationWnd_btnDynamicPhoto", "图片MV", "photoWnd_QOperationContainer",
     "mv_add_Qinitialise"},
    {"QNavigationWnd_btnEmbelishVideo", "美化", "embelishWnd_QOperationContainer",
     "embelishvide_add_Qinitialise"},
    {"QNavigationWnd_btnClipConnectVideo", "剪辑", "clipconnectVideoWnd_QOperationContainer",
     "clipconnect_add_Qinitialise"},
    {"QNavigationWnd_labelMyWorks", "作品", "QWorksManager", "QWorksManager/label_localFile"},
};

TEST_F(StartJourney, StartsOnTheCutAndJoinScreen) {
  EXPECT_TRUE(app().widget("QNavigationWnd_btnClipConnectVideo").checked);
  app().wait_shown("clipconnectVideoWnd_QOperationContainer");
  app().wait_shown("clipconnect_add_Qinitialise");
}

TEST_F(StartJourney, EveryNavigationEntryShowsItsScreen) {
  // Twice round, so each screen is also left and shown again.
  for (int round = 0; round < 2; ++round) {
    for (const Entry& e : kEntries) {
      SCOPED_TRACE(e.text);
      EXPECT_EQ(app().text(e.button), e.text);
      app().click(e.button);
      app().wait_shown(e.screen);
      app().wait_shown(e.detail);
      EXPECT_TRUE(app().widget(e.button).checked);
      for (const Entry& other : kEntries) {
        if (&other != &e) {
          EXPECT_FALSE(app().shown(other.screen)) << other.screen;
        }
      }
    }
  }
}

// Uploading needs an account: 上传 without one asks to log in first, and
// closing that window leaves the program as it was.
TEST_F(StartJourney, UploadAsksToLogInFirst) {
  app().click("QNavigationWnd_m_btnUpload");
  EXPECT_EQ(app().text("class=loginWnd/m_labelName_BaseDialogUI"), "登录账户");
  app().click("class=loginWnd/m_btnClose_BaseDialogUI");
  app().wait_gone("class=loginWnd");
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().wait_shown("photoWnd_QOperationContainer");
}

}  // namespace
}  // namespace aro::journey
