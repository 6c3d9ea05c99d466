// The login dialog without its partner pages: remembered account, field
// checks, the request it sends, what each outcome shows, the time-out and
// the log.

#include "services/gui/dialogs/login_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QResizeEvent>

#include "common/platform/secret_store.h"
#include "common/stat/cstat.h"
#include "common/user/login_info.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "tests/services/gui/dialogs/dialog_test_util.h"
#include "tests/services/gui/frame/recording_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_pump.h"
#include "tests/support/scoped_settings.h"

using aro::test::pump_until;
using dialog_test::jsonOf;

namespace {

// Builds the login dialog on a prepared configuration and secret store, acts on its fields and
// boxes, and checks the request, the bubble and the dialog's result. clickLogin() only checks,
// sends and disables the button; the outcome comes later through responseCaptionWnd(), which the
// tests mostly call themselves, or the time-out brings the button back. The configuration and the
// store have to be ready before the dialog is constructed. The request time-out, the secret store
// and g_loginWndOpen outlive a dialog, so the tests put them back or check them.
constexpr char kLogin[] = "user_pl.login";
// The fields hold their hints as ordinary text, so tests compare with these strings to tell that a
// field was left unfilled.
const QString kAccountHint = QString::fromUtf8("请输入您的Pallo网账号");
const QString kPasswordHint = QString::fromUtf8("请输入密码");

class LoginWndTest : public testing::Test {
 protected:
  void SetUp() override {
    UiRegistry::instance().reset();
    // The answer to the request itself carries no outcome, so a test decides when a login state
    // arrives, or that none does.
    m_host.answer(kLogin, L"");
  }
  // The time-out is static; without this the 30 ms of the time-out tests would reach the tests
  // that follow.
  void TearDown() override { loginWnd::setRequestTimeoutMs(0); }

  // Has to be called before the dialog is built, as the fields and boxes are filled during
  // construction.
  void config(const std::wstring& json) {
    m_host.answer_message("service-name.basic.get-config", json);
  }

  static void type(CustomizeLineEdit* edit, const QString& text) {
    // The normal state comes first, so that a hint passed as text is a typed value the dialog has
    // to refuse by itself.
    edit->setStateStyleSheet(EditNormal, QString());
    edit->setText(text);
  }

  // Where a bubble for this widget has to point: for one at (100, 80) that is (127, 92). It serves
  // the check boxes as well as the fields.
  static QPoint anchorOf(QWidget* edit) { return QPoint(edit->x() + 27, edit->y() + 12); }

  // A dialog that is not shown gets no resize event from Qt, so one is sent by hand to have the
  // fields placed before their positions are read.
  static void layOut(loginWnd& dialog) {
    dialog.resize(540, 299);
    QResizeEvent event(dialog.size(), dialog.size());
    QCoreApplication::sendEvent(&dialog, &event);
  }

  Recording_Host m_host;
  // Keeps the passwords in memory, so the tests neither need nor touch the desktop's own secret
  // service.
  aro::test::Scoped_Settings m_settings{{"secret_store", "memory"}};
};

// A login state as a failed login reports it. It carries the password too, which lets a test check
// that the password stays out of the log.
Login_Info failedLogin(int tokenError, const std::string& name, const std::string& password) {
  Login_Info info;
  info.login_state = 0;
  info.token_error = tokenError;
  info.user_name = name;
  info.password = password;
  return info;
}

}  // namespace

TEST_F(LoginWndTest, FillsTheRememberedAccountOnlyWhenAskedTo) {
  struct Case {
    const char* label;
    std::wstring config;
    const char* stored;  // the secret store's password for "alice", or null
    QString account;
    QString password;
    bool remember;
    bool autoLogin;
  };
  // user_save_pwd decides whether the name and password are filled in: with "false" both hints
  // stay, although the store has a password. The automatic login box is read separately and stays
  // ticked in that row.
  const Case cases[] = {
      {"remembered", LR"({"user_name":"alice","user_save_pwd":"true","user_auto_login":"true"})",
       "alice-pw", "alice", "alice-pw", true, true},
      {"not remembered",
       LR"({"user_name":"alice","user_save_pwd":"false","user_auto_login":"true"})", "alice-pw",
       kAccountHint, kPasswordHint, false, true},
      {"remembered name, no password kept",
       LR"({"user_name":"alice","user_save_pwd":"true","user_auto_login":"false"})", nullptr,
       "alice", kPasswordHint, true, false},
      {"a legacy password in the configuration is never read",
       LR"({"user_name":"alice","user_pwd":"YWxpY2UtcHc=","user_save_pwd":"true"})", nullptr,
       "alice", kPasswordHint, true, false},
      {"no readable configuration", L"", "alice-pw", kAccountHint, kPasswordHint, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    // The store is shared by the whole process, so the password of an earlier row would otherwise
    // show up in the rows that expect none.
    bo::platform::memory_secret_store().remove("alice", &why);
    if (c.stored) bo::platform::memory_secret_store().store("alice", c.stored, &why);
    config(c.config);
    loginWnd dialog(nullptr);
    EXPECT_EQ(dialog.account()->text(), c.account);
    EXPECT_EQ(dialog.password()->text(), c.password);
    EXPECT_EQ(dialog.rememberCheckBox()->isChecked(), c.remember);
    EXPECT_EQ(dialog.autoLoginCheckBox()->isChecked(), c.autoLogin);
  }
  std::string why;
  // The last row stores a password, which must not reach later tests.
  bo::platform::memory_secret_store().remove("alice", &why);
}

TEST_F(LoginWndTest, EmptyFieldsAndHintsAreRefusedWithABubble) {
  struct Case {
    const char* label;
    QString account;
    QString password;
    const char* bubble;
    bool atAccount;
  };
  // The account is checked before the password, so a row with both at fault reports the account.
  const Case cases[] = {
      {"both hints", kAccountHint, kPasswordHint, "登录账号不能为空", true},
      {"empty account", "", "pw", "登录账号不能为空", true},
      {"account hint", kAccountHint, "pw", "登录账号不能为空", true},
      {"password hint", "bob", kPasswordHint, "密码不能为空", false},
      {"empty password", "bob", "", "密码不能为空", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    loginWnd dialog(nullptr);
    layOut(dialog);
    type(dialog.account(), c.account);
    type(dialog.password(), c.password);
    dialog.clickLogin();
    EXPECT_TRUE(dialog.bubble()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.bubble()->label()->text(), QString::fromUtf8(c.bubble));
    EXPECT_EQ(dialog.bubble()->anchorPoint(),
              anchorOf(c.atAccount ? static_cast<QWidget*>(dialog.account()) : dialog.password()));
    EXPECT_TRUE(dialog.loginPushButton()->isEnabled());
    // A refused click sends nothing, so the button stays usable for the next try.
    EXPECT_TRUE(m_host.calls_to(kLogin).empty());
    // Typing hides it again.
    type(c.atAccount ? dialog.account() : dialog.password(), "x");
    EXPECT_FALSE(dialog.bubble()->isVisibleTo(&dialog));
  }
}

TEST_F(LoginWndTest, OneClickSendsOneRequestWithTheTypedValues) {
  loginWnd dialog(nullptr);
  type(dialog.account(), QString::fromUtf8("Zoë & Co"));
  type(dialog.password(), "p\"w\\d");
  // This also ticks "remember", which is why both flags are "true" in the payload.
  dialog.autoLoginCheckBox()->click();
  dialog.clickLogin();
  // The first click has disabled the button, and a second one must not send another request while
  // the first is open.
  dialog.clickLogin();
  const std::vector<Recorded_Call> sent = m_host.calls_to(kLogin);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(dialog.loginPushButton()->isEnabled());
  const Json::Value payload = jsonOf(sent[0].payload);
  ASSERT_TRUE(payload.isObject());
  // The ë arrives as the UTF-8 bytes c3 ab, and the ampersand is not turned into an entity.
  EXPECT_EQ(payload["user_id"].asString(), "Zo\xc3\xab & Co");
  // The quote and the backslash survive being escaped and read back.
  EXPECT_EQ(payload["password"].asString(), "p\"w\\d");
  EXPECT_EQ(payload["user_save_pwd"].asString(), "true");
  EXPECT_EQ(payload["user_auto_login"].asString(), "true");
  EXPECT_EQ(payload["timeout"].asString(), "100000");
  // The five members checked above are the whole payload.
  EXPECT_EQ(payload.getMemberNames().size(), 5u);
}

TEST_F(LoginWndTest, TheCheckBoxesFollowEachOther) {
  struct Case {
    bool remember;
    bool autoLogin;
    const char* click;  // "remember" or "auto"
    bool rememberAfter;
    bool autoAfter;
  };
  const Case cases[] = {
      {true, true, "remember", false, false},   // unchecking remember drops auto
      {false, false, "auto", true, true},       // checking auto checks remember
      {false, false, "remember", true, false},  // checking remember touches nothing
      {true, true, "auto", true, false},        // unchecking auto touches nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.click) + (c.remember ? " on" : " off"));
    loginWnd dialog(nullptr);
    // setChecked() only sets the start; Qt emits clicked() for click() alone, so the user's action
    // is the one below.
    dialog.rememberCheckBox()->setChecked(c.remember);
    dialog.autoLoginCheckBox()->setChecked(c.autoLogin);
    (std::string(c.click) == "remember" ? dialog.rememberCheckBox() : dialog.autoLoginCheckBox())
        ->click();
    EXPECT_EQ(dialog.rememberCheckBox()->isChecked(), c.rememberAfter);
    EXPECT_EQ(dialog.autoLoginCheckBox()->isChecked(), c.autoAfter);
  }
}

// Without a secret service only the account can be remembered: ticking
// either box says so at the box and leaves "remember" ticked (the account)
// and the automatic login unticked; with one both tick as asked.
TEST_F(LoginWndTest, RememberingWithoutASecretServiceSaysSo) {
  // A socket path in the test's own folder, so that no session bus of the machine is reached.
  const std::string noBus = "unix:path=" + (aro::test::temp_dir() / "no-bus").string();
  const QString told = QString::fromUtf8("本机没有密码保管服务，只能记住账号");
  for (const char* click : {"remember", "auto"}) {
    SCOPED_TRACE(click);
    const bool remember = std::string(click) == "remember";
    for (bool service : {false, true}) {
      const aro::test::Env_Override bus("DBUS_SESSION_BUS_ADDRESS", noBus);
      // Overrides the fixture's setting for one pass; the dialog is built after it, and both are
      // gone before the next pass.
      aro::test::Scoped_Settings store{{"secret_store", service ? "memory" : ""}};
      loginWnd dialog(nullptr);
      layOut(dialog);
      // isVisible() below is true only for a widget whose window is really shown.
      dialog.show();
      QCheckBox* box = remember ? dialog.rememberCheckBox() : dialog.autoLoginCheckBox();
      box->click();
      EXPECT_TRUE(dialog.rememberCheckBox()->isChecked()) << service;
      // The automatic login ends ticked in one of the four passes: its own box clicked, with a
      // service present.
      EXPECT_EQ(dialog.autoLoginCheckBox()->isChecked(), !remember && service) << service;
      EXPECT_EQ(dialog.bubble()->isVisible(), !service) << service;
      if (service) continue;
      EXPECT_EQ(dialog.bubble()->label()->text(), told);
      // The bubble points at the box that was clicked, not at a field.
      EXPECT_EQ(dialog.bubble()->anchorPoint(), anchorOf(box));
    }
  }
}

// Without a secret service a fresh profile (both boxes ticked by default)
// opens with "remember" ticked, for the account, and the automatic login
// unticked; a remembered account is filled in. The boxes say why when
// pointed at; no bubble covers the password field to be filled.
TEST_F(LoginWndTest, WithoutASecretServiceOnlyTheAccountIsRemembered) {
  const std::string noBus = "unix:path=" + (aro::test::temp_dir() / "no-bus").string();
  // Both overrides come before the first dialog and last for the whole test.
  const aro::test::Env_Override bus("DBUS_SESSION_BUS_ADDRESS", noBus);
  aro::test::Scoped_Settings store{{"secret_store", ""}};
  const struct {
    const char* label;
    std::wstring config;
    const char* account;
  } cases[] = {
      {"fresh profile", LR"({"user_save_pwd":"true","user_auto_login":"true"})",
       "请输入您的Pallo网账号"},
      {"remembered account",
       LR"({"user_name":"alice","user_save_pwd":"true","user_auto_login":"true"})", "alice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    config(c.config);
    loginWnd dialog(nullptr);
    layOut(dialog);
    EXPECT_TRUE(dialog.rememberCheckBox()->isChecked());
    // The configuration asks for the automatic login in both rows, but without a kept password it
    // cannot be offered.
    EXPECT_FALSE(dialog.autoLoginCheckBox()->isChecked());
    EXPECT_EQ(dialog.account()->text().toStdString(), c.account);
    // Even for the remembered account the password field keeps its hint.
    EXPECT_EQ(dialog.password()->text(), kPasswordHint);
    EXPECT_FALSE(dialog.bubble()->isVisibleTo(&dialog));
    for (QCheckBox* box : {dialog.rememberCheckBox(), dialog.autoLoginCheckBox()})
      EXPECT_EQ(box->toolTip(), QString::fromUtf8("本机没有密码保管服务，只能记住账号"));
  }
}

TEST_F(LoginWndTest, AFailedLoginShowsTheBubbleOfItsCodeAndNeverLogsThePassword) {
  struct Case {
    int code;
    const char* text;
    bool atPassword;
  };
  // Only the wrong password points at the password field. The sum in the table makes 101004002,
  // which has no text of its own and gets the general one, as do 101000999 and 0.
  const Case cases[] = {
      {101001028, "登录超时,请重试", false},
      {101013001, "密码错误", true},
      {101013002, "用户不存在", false},
      {101013011, "邮箱未验证,请先验证再登录", false},
      {101001006, "网络异常，请网络连接后重试", false},
      // Every other transfer failure is the network's too: a refused
      // connection, a secure connection that fails, a server gone mid-answer.
      {101001007, "网络异常，请网络连接后重试", false},
      {101001035, "网络异常，请网络连接后重试", false},
      {101001052, "网络异常，请网络连接后重试", false},
      {101001056, "网络异常，请网络连接后重试", false},
      {101002000, "服务器回答异常，请稍后重试", false},
      {101003000 + 1002, "用户名或密码错误", false},
      // A password too long to send.
      {101000999, "用户名或密码错误", false},
      {0, "用户名或密码错误", false},
  };
  // Opened before the loop, so the search for the password at the end covers the log of all rows.
  aro::test::Log_Capture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    loginWnd dialog(nullptr);
    layOut(dialog);
    type(dialog.account(), "bob");
    type(dialog.password(), "sekrit-pw-42");
    dialog.clickLogin();
    // The button has to be disabled here, or finding it enabled after the answer would prove
    // nothing.
    ASSERT_FALSE(dialog.loginPushButton()->isEnabled());
    Login_Info info = failedLogin(c.code, "bob", "sekrit-pw-42");
    dialog.responseCaptionWnd(1, &info);
    EXPECT_TRUE(dialog.loginPushButton()->isEnabled());
    // Zero is the result a dialog starts with, so a failure has not accepted it.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.bubble()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.bubble()->label()->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(dialog.bubble()->anchorPoint(),
              anchorOf(c.atPassword ? static_cast<QWidget*>(dialog.password()) : dialog.account()));
    // The codes in the table differ, so each row finds exactly its own line.
    EXPECT_EQ(log.lines_with("errorcode=" + std::to_string(c.code) + ", username=bob"), 1u);
  }
  // Looks for a piece of the password, so a shortened or partly masked one would be found too.
  EXPECT_EQ(log.text().find("sekrit"), std::string::npos);
}

TEST_F(LoginWndTest, LoginStatesOneAndTwoAcceptAndALogoutCloses) {
  struct Case {
    const char* label;
    int code;
    int state;  // -1: no record
    int result;
  };
  // States 1 and 2 accept. State 3, a missing record and the code 0 all close the dialog as
  // rejected, without a bubble.
  const Case cases[] = {
      {"logged in", 1, 1, QDialog::Accepted},  {"logged in (state 2)", 1, 2, QDialog::Accepted},
      {"logged out", 1, 3, QDialog::Rejected}, {"logout notice", 0, -1, QDialog::Rejected},
      {"no record", 1, -1, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    loginWnd dialog(nullptr);
    // Rejected equals the starting result 0, so -1 is needed to see that the dialog was really
    // closed.
    dialog.setResult(-1);
    Login_Info info;
    info.login_state = c.state;
    // A negative state stands for a null record; info is then not passed at all.
    dialog.responseCaptionWnd(c.code, c.state < 0 ? nullptr : &info);
    EXPECT_EQ(dialog.result(), c.result);
    EXPECT_FALSE(dialog.bubble()->isVisibleTo(&dialog));
  }
}

TEST_F(LoginWndTest, TheButtonComesBackWhenNoStateArrivesInTime) {
  loginWnd::setRequestTimeoutMs(30);
  loginWnd dialog(nullptr);
  type(dialog.account(), "bob");
  type(dialog.password(), "pw");
  dialog.clickLogin();
  ASSERT_FALSE(dialog.loginPushButton()->isEnabled());
  // No login state is handed over in this test, so only the time-out can enable the button.
  ASSERT_TRUE(pump_until([&] { return dialog.loginPushButton()->isEnabled(); }));
  EXPECT_EQ(dialog.bubble()->label()->text(), QString::fromUtf8("登录超时,请重试"));
  dialog.clickLogin();
  // The second click is sent like the first: the typed values are still there and the time-out has
  // ended the earlier wait.
  EXPECT_EQ(m_host.calls_to(kLogin).size(), 2u);
}

TEST_F(LoginWndTest, AnArrivedStateStopsTheTimeOut) {
  loginWnd::setRequestTimeoutMs(30);
  loginWnd dialog(nullptr);
  type(dialog.account(), "bob");
  type(dialog.password(), "pw");
  dialog.clickLogin();
  Login_Info info = failedLogin(101013001, "bob", "pw");
  // The state comes before the 30 ms are over; it has to enable the button and end the first wait.
  dialog.responseCaptionWnd(1, &info);
  dialog.clickLogin();
  // The second click begins a wait of its own, and the button must come back from that one.
  ASSERT_FALSE(dialog.loginPushButton()->isEnabled());
  // The first request's time-out would have come by now.
  ASSERT_TRUE(pump_until([&] { return dialog.loginPushButton()->isEnabled(); }));
  EXPECT_EQ(m_host.calls_to(kLogin).size(), 2u);
}

TEST_F(LoginWndTest, CountsEveryClickAndLinksToTheSecondSitesPages) {
  bo::common::CStat& stat = bo::common::CStat::instance();
  // The counter belongs to the whole process, so the test checks the increase, not the value.
  const int before = stat.value("mev-gui-login", 0);
  loginWnd dialog(nullptr);
  // Nothing was typed, so the count must not depend on a request being sent.
  dialog.clickLogin();
  dialog.clickLogin();
  EXPECT_EQ(stat.value("mev-gui-login", 0), before + 2);
  // The quote at the end makes sure the link stops there.
  EXPECT_NE(dialog.registerLabel()->text().indexOf("/reg.do'"), -1);
  EXPECT_NE(dialog.registerLabel()->text().indexOf("https://login.pallo.com"), -1);
  EXPECT_NE(dialog.recoverLabel()->text().indexOf("/lost.do?act=selectMethod'"), -1);
  EXPECT_TRUE(dialog.registerLabel()->openExternalLinks());
}

TEST_F(LoginWndTest, OnlyOneDialogAtATimeAndTheMainFrameHandsItTheLoginState) {
  EXPECT_FALSE(g_loginWndOpen);
  {
    // Constructing the dialog is enough to set the flag; it is not run here.
    loginWnd open(nullptr);
    EXPECT_TRUE(g_loginWndOpen);
    MainFrame frame("");
    bool opened = false;
    // Ends a dialog that should not have run, so the test cannot hang.
    QTimer::singleShot(0, [&] {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        opened = true;
        modal->reject();
      }
    });
    frame.open_login_wnd();
    // If open_login_wnd() returned at once, the timer is still pending. It has to fire here, while
    // opened still exists and before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
  }
  // The dialog's end has cleared the flag, which the second half needs in order to open one.
  EXPECT_FALSE(g_loginWndOpen);

  MainFrame frame("");
  bool seen = false;
  dialog_test::onNextModal([&](QWidget* modal) {
    seen = qobject_cast<loginWnd*>(modal) != nullptr;
    // A logout reported while the dialog is open closes it.
    emit frame.notifyLoginWnd(0, nullptr);
  });
  // Returns only when the dialog has closed, which the signal sent from the action above brings
  // about.
  frame.open_login_wnd();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(g_loginWndOpen);
}
