// 菜单 → 升级 as a person meets it: with nothing newer on the server the
// dialog says the program is up to date; an answer the program cannot use
// shows the error, and the log says what was wrong with it.

#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/driver/journey.h"
#include "tests/journeys/shell/program_log.h"

namespace aro::journey {
namespace {

constexpr const char* kUpToDate = "class=checkUpgradeWnd/text=您的Aro已经是最新版本，无需更新！";
constexpr const char* kFailed = "class=checkUpgradeWnd/text=更新出错，可能网络访问有问题！";

class UpgradeJourney : public Journey {
 protected:
  void ask_for_an_upgrade() {
    app().click("set_lable");
    app().wait_shown("CustomMenu");
    app().key("Down", "CustomMenu");
    app().key("Down", "CustomMenu");
    app().key("Return", "CustomMenu");
    app().wait_shown("class=checkUpgradeWnd");
  }
  std::string log_text() { return program_log(app()); }
};

TEST_F(UpgradeJourney, NothingNewerSaysTheProgramIsUpToDate) {
  ask_for_an_upgrade();
  app().wait_shown(kUpToDate);
  EXPECT_FALSE(app().shown(kFailed));
  EXPECT_EQ(app().text("class=checkUpgradeWnd/class=QCustomizePushButton&text=确定"), "确定");
  app().click("class=checkUpgradeWnd/class=QCustomizePushButton&text=确定");
  app().wait_gone("class=checkUpgradeWnd");
}

// An offer without a package to fetch cannot be used: the person is told,
// and the log says why (the query itself went through).
TEST_F(UpgradeJourney, AnOfferThatCannotBeUsedIsToldAndLogged) {
  // From the start on: a check at the start that found nothing newer would
  // otherwise be shown again.
  app().stop();
  sim().set_value("upgrade.level", "1");
  app().start(options());
  ask_for_an_upgrade();
  app().wait_shown(kFailed);
  // The log is written behind the screen: both lines come in their time.
  app().wait_until("the log says why the check failed", [&] {
    const std::string log = log_text();
    return log.find("Upgrade_Manager::parse_upgrade_file: the reply offers no usable upgrade") !=
               std::string::npos &&
           log.find("checkUpgradeWnd::recv_query_error") != std::string::npos;
  });
  app().click("class=checkUpgradeWnd/class=QCustomizePushButton&text=确定");
  app().wait_gone("class=checkUpgradeWnd");
}

}  // namespace
}  // namespace aro::journey
