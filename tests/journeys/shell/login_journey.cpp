// Logging in as a person does off the happy path, on a desktop without a
// secret service: wrong passwords and unknown names from the first try on,
// the account remembered over a restart, and binding the first site's
// account to the second site's with a wrong password first.

#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/driver/journey.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace aro::journey {
namespace {

constexpr const char* kLoginWindow = "class=loginWnd";
constexpr const char* kAccount = "class=loginWnd/class=CustomizeLineEdit&nth=0";
constexpr const char* kPassword = "class=loginWnd/class=CustomizeLineEdit&nth=1";
constexpr const char* kLoginButton = "class=loginWnd/class=QCustomizePushButton&text=登录";
constexpr const char* kBubble = "class=loginWnd/class=BubbleWarningWidget/class=QLabel";
constexpr const char* kHead = "btnLogin_QNavigationWnd";

class LoginJourney : public Journey {
 protected:
  Program_Options options() override {
    Program_Options o;
    // No session bus: no secret service to keep a password in.
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder() / "no-bus").string();
    return o;
  }

  void open_login() {
    app().click(kHead);
    app().wait_shown(kLoginWindow);
  }

  void try_login(const std::string& name, const std::string& password) {
    app().type_into(kAccount, name);
    app().type_into(kPassword, password);
    app().click(kLoginButton);
  }
};

// From a fresh start: each refusal says why at once and the dialog takes
// the next try; the right password then logs in.
TEST_F(LoginJourney, EveryFailedLoginSaysWhyAndTheDialogStaysUsable) {
  open_login();
  const struct {
    const char* name;
    const char* password;
    const char* told;
  } refusals[] = {
      {"carol", "not-carol-pw", "密码错误"},
      {"nobody", "pw", "用户不存在"},
      {"carol", "carol", "密码错误"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.name) + " / " + r.password);
    try_login(r.name, r.password);
    app().wait_text(kBubble, r.told);
    app().wait_until("the login button is back",
                     [&] { return app().widget(kLoginButton).enabled; });
    EXPECT_TRUE(app().shown(kLoginWindow));
  }
  try_login("carol", "carol-pw");
  app().wait_gone(kLoginWindow);
  app().wait_text(kHead, "carol");
}

// 记住密码 is ticked on a fresh profile; without a secret service the
// password cannot be kept, the account is, and the next start offers it.
TEST_F(LoginJourney, TheAccountIsRememberedOverARestart) {
  open_login();
  EXPECT_TRUE(app().widget("class=loginWnd/class=QCheckBox&text=记住密码").checked);
  try_login("carol", "carol-pw");
  app().wait_gone(kLoginWindow);
  app().wait_text(kHead, "carol");

  app().stop();
  app().start(options());
  open_login();
  EXPECT_EQ(app().text(kAccount), "carol");
  EXPECT_TRUE(app().widget("class=loginWnd/class=QCheckBox&text=记住密码").checked);
  // The password was not kept: the field shows its hint.
  EXPECT_EQ(app().text(kPassword), "请输入密码");
}

// alice has a second-site account under her e-mail address: the program
// offers to bind them. A wrong second-site password is refused with the
// site's reason in the program's words; the right one binds.
TEST_F(LoginJourney, BindingRefusesAWrongPasswordWithItsReason) {
  const sitesim::site1::Account* alice = sitesim::site1::find_account("alice");
  ASSERT_NE(alice, nullptr);
  open_login();
  try_login(alice->name, alice->password);
  app().click("class=LoginBindPrompt/text=马上绑定");
  app().wait_shown("class=BindUser");
  const std::string old_password = "class=BindUser/class=CustomizeLineEdit&nth=0";
  app().type_into(old_password, "not-her-password");
  app().type_into("class=BindUser/class=CustomizeLineEdit&nth=1", "joint-pw");
  app().type_into("class=BindUser/class=CustomizeLineEdit&nth=2", "joint-pw");
  app().click("class=BindUser/text=快速绑定");
  app().wait_shown("class=WarningWnd::QWarningWnd&text~=绑定提示");
  const std::string told = app().text("class=WarningWnd::QWarningWnd");
  EXPECT_EQ(told.substr(told.find('\n') + 1), "绑定提示：密码错误");
  app().click("class=WarningWnd::QWarningWnd/btnOK_buttom");
  app().wait_gone("class=WarningWnd::QWarningWnd");

  app().type_into(old_password, alice->pl_password);
  app().click("class=BindUser/text=快速绑定");
  app().wait_shown("class=LoginBindPrompt/text=绑定成功");
  app().click("class=LoginBindPrompt/text=我知道了");
  app().wait_gone("class=LoginBindPrompt");
}

}  // namespace
}  // namespace aro::journey
