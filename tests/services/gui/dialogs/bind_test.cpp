// The binding prompt and the binding dialog: texts by mode and kind, the
// checks before the request, the request itself and each kind of answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDesktopServices>
#include <QLabel>
#include <QResizeEvent>
#include <QUrl>

#include "services/gui/dialogs/bind_user.h"
#include "services/gui/dialogs/login_bind_prompt.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/warning_wnd.h"
#include "tests/services/gui/dialogs/dialog_test_util.h"
#include "tests/services/gui/frame/recording_host.h"

using dialog_test::jsonOf;
using dialog_test::onNextModal;

namespace {

// Drives the binding prompt and the binding dialog without showing them first, with a recording
// host to take the requests and give prepared answers. The prompt's button closes it, opens a web
// page or opens the binding dialog, depending on its mode; the binding dialog checks its fields,
// sends one request and, when bound, opens the prompt again in mode 1. Results travel upwards by
// the signal notify_band_result, from dialog to prompt to main frame. A modal dialog blocks its
// caller, so the tests arm onNextModal before the call that opens one.
constexpr char kBind[] = "user_pl.check_and_band";

// Takes the links that would otherwise go to the desktop's browser. QDesktopServices finds the
// slot by its name, "open", so it has to stay a slot of a Q_OBJECT class, and the moc file has to
// be included at the end.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

class BindTest : public testing::Test {
 protected:
  void SetUp() override {
    // The registry is one instance for the whole process, so a test must not start with what an
    // earlier one left in it.
    UiRegistry::instance().reset();
    QDesktopServices::setUrlHandler("http", &m_recorder, "open");
    QDesktopServices::setUrlHandler("https", &m_recorder, "open");
  }
  void TearDown() override {
    // The handlers are global and point at m_recorder, which dies with the fixture, so they have
    // to go before it does.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    // The last test shortens this static time; putting it back here also covers a test that ends
    // early on a failed ASSERT.
    WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(0);
  }

  static void type(CustomizeLineEdit* edit, const QString& text) {
    // The edit is put in its normal state before the text is set, so the text counts as typed even
    // where it equals the hint.
    edit->setStateStyleSheet(EditNormal, QString());
    edit->setText(text);
  }

  // Qt holds back the resize event of a widget that was never shown. Sending it by hand lets the
  // dialog place its children, whose positions the bubble checks depend on.
  static void layOut(QWidget& dialog) {
    QResizeEvent event(dialog.size(), dialog.size());
    QCoreApplication::sendEvent(&dialog, &event);
  }

  Recording_Host m_host;
  UrlRecorder m_recorder;
};

}  // namespace

TEST_F(BindTest, ThePromptsTextsFollowModeAndKind) {
  struct Case {
    int mode;
    int kind;
    const char* heading;
    const char* button;
    const char* message;  // contained in the label's text
    bool later;
  };
  // In mode 1 the kind makes no difference, as kinds 0 and 3 give the same text. Kind 5 in mode 0
  // has no message but keeps the heading, the button and the later link.
  const Case cases[] = {
      {0, 1, "登录成功", "马上绑定", "该邮箱同时注册了Vesto，", true},
      {0, 3, "登录成功", "马上绑定", "该邮箱同时注册了Pallo，", true},
      {0, 5, "登录成功", "马上绑定", "", true},
      {1, 0, "绑定成功", "我知道了", "您以后可以用该账号和密码登录Vesto和Pallo", false},
      {1, 3, "绑定成功", "我知道了", "您以后可以用该账号和密码登录Vesto和Pallo", false},
      {2, 1, "登录成功", "马上完善", "您的Vesto账号信息不完整，为了方便使用，请到Pallo网", true},
      {2, 3, "登录成功", "马上完善", "您的Pallo账号信息不完整，为了方便使用，请到Vesto网", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.kind));
    LoginBindPrompt prompt(nullptr, c.mode, c.kind);
    EXPECT_EQ(prompt.heading()->text(), QString::fromUtf8(c.heading));
    EXPECT_EQ(prompt.action()->text(), QString::fromUtf8(c.button));
    // The prompt is not shown, so isVisible() would be false for its children; isVisibleTo() asks
    // whether the link would appear along with the prompt.
    EXPECT_EQ(prompt.later()->isVisibleTo(&prompt), c.later);
    const QString message = prompt.message()->text();
    // Any text contains the empty string, so a row without a message needs the stricter check that
    // the label is empty.
    if (*c.message) {
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
    } else {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    }
    // Rich text with its line height, except the plain mode-1 message.
    EXPECT_EQ(message.startsWith("<p style='line-height:20px'>"), c.mode != 1 && *c.message);
    EXPECT_EQ(prompt.size(), QSize(570, 391));
  }
}

TEST_F(BindTest, ThePromptsButtonAndLinkClose) {
  {
    LoginBindPrompt done(nullptr, 1, 0);
    // A new QDialog already has the result 0, which is Rejected. Starting from -1 shows that the
    // click really ended the dialog.
    done.setResult(-1);
    done.action()->click();
    EXPECT_EQ(done.result(), QDialog::Rejected);
  }
  {
    LoginBindPrompt later(nullptr, 0, 1);
    later.setResult(-1);
    emit later.later()->hovered(true);
    EXPECT_EQ(later.later()->cursor().shape(), Qt::PointingHandCursor);
    // The link passes a bool with its click, and the prompt closes on true alone.
    emit later.later()->clicked(false);
    EXPECT_EQ(later.result(), -1);
    emit later.later()->clicked(true);
    EXPECT_EQ(later.result(), QDialog::Rejected);
  }
  {
    LoginBindPrompt incomplete(nullptr, 2, 1);
    incomplete.setResult(-1);
    incomplete.action()->click();
    EXPECT_EQ(incomplete.result(), QDialog::Accepted);
    ASSERT_EQ(m_recorder.opened.size(), 1u);
    EXPECT_EQ(m_recorder.opened[0].toString().toStdString(),
              "http://i.vesto.com/u/setting/sec_security.html");
  }
  // None of the three ways out sends a binding request.
  EXPECT_TRUE(m_host.calls_to(kBind).empty());
}

TEST_F(BindTest, TheOfferOpensTheBindingDialogAndPassesItsResultOn) {
  LoginBindPrompt prompt(nullptr, 0, 3);
  std::vector<bool> result;
  QObject::connect(&prompt, &LoginBindPrompt::notify_band_result,
                   [&result](bool bound) { result.push_back(bound); });
  int kindSeen = 0;
  onNextModal([&](QWidget* modal) {
    auto* bind = qobject_cast<BindUser*>(modal);
    ASSERT_NE(bind, nullptr);
    // The kind is read off the old password's hint, which names the site of that kind; another
    // hint leaves -1 and fails the check below.
    kindSeen = bind->oldPassword()->hintText() == QString::fromUtf8("Pallo密码") ? 3 : -1;
    emit bind->notify_band_result(true);
    bind->reject();
  });
  prompt.action()->click();
  EXPECT_EQ(kindSeen, 3);
  EXPECT_EQ(result, std::vector<bool>{true});
  // The prompt ends as accepted although the binding dialog was rejected: the outcome is told by
  // the signal, not by the dialog's result.
  EXPECT_EQ(prompt.result(), QDialog::Accepted);
}

TEST_F(BindTest, FieldsAreCheckedInOrderBeforeAnyRequest) {
  struct Case {
    const char* label;
    const char* old;
    const char* fresh;
    const char* repeat;
    int at;  // 0 old, 1 new, 2 repeat
    const char* bubble;
  };
  // The first field at fault decides the bubble, so "all empty" points at the old password. A
  // field holding its own hint counts as empty, and the two new passwords are compared only when
  // both are filled.
  const Case cases[] = {
      {"all empty", "", "", "", 0, "密码不能为空"},
      {"old is its hint", "Vesto密码", "n", "n", 0, "密码不能为空"},
      {"new empty", "o", "", "n", 1, "密码不能为空"},
      {"new is its hint", "o", "新密码", "n", 1, "密码不能为空"},
      {"repeat empty", "o", "n", "", 2, "密码不能为空"},
      {"repeat is its hint", "o", "n", "重复新密码", 2, "密码不能为空"},
      {"different", "o", "n1", "n2", 2, "两次输入的新密码不一样"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BindUser bind(nullptr, 1);
    layOut(bind);
    // The order matches the index in Case::at.
    CustomizeLineEdit* edits[] = {bind.oldPassword(), bind.newPassword(), bind.repeatPassword()};
    type(edits[0], QString::fromUtf8(c.old));
    type(edits[1], QString::fromUtf8(c.fresh));
    type(edits[2], QString::fromUtf8(c.repeat));
    // Hidden first, so that a bubble seen afterwards comes from bind_user().
    bind.bubble()->hide();
    bind.bind_user();
    EXPECT_TRUE(bind.bubble()->isVisibleTo(&bind));
    EXPECT_EQ(bind.bubble()->label()->text(), QString::fromUtf8(c.bubble));
    // The bubble points 27 right of and 12 below the field's corner: a field at (100, 50) gives
    // (127, 62).
    EXPECT_EQ(bind.bubble()->anchorPoint(), QPoint(edits[c.at]->x() + 27, edits[c.at]->y() + 12));
    EXPECT_TRUE(bind.bindPushButton()->isEnabled());
  }
  EXPECT_TRUE(m_host.calls_to(kBind).empty());
}

// A framed dialog's native title (what window lists and screen readers
// name) is the title its own bar shows, never the form's English name.
TEST_F(BindTest, TheNativeTitleIsTheOneTheDialogShows) {
  BindUser bind(nullptr, 1);
  LoginBindPrompt prompt(nullptr, 1, 1);
  QBaseDialogUI plain(nullptr);
  QBaseDialogUI subscribe(nullptr);
  subscribe.setTitle(QString::fromUtf8("订阅"));
  // The first two pointers are cast because the elements of a braced list must share one type for
  // the loop to deduce it.
  for (QBaseDialogUI* dialog : {static_cast<QBaseDialogUI*>(&bind),
                                static_cast<QBaseDialogUI*>(&prompt), &plain, &subscribe}) {
    const auto* bar = dialog->findChild<QLabel*>("m_labelName_BaseDialogUI");
    ASSERT_NE(bar, nullptr);
    SCOPED_TRACE(bar->text().toStdString());
    EXPECT_EQ(dialog->windowTitle().toStdString(), bar->text().toStdString());
  }
  // The comparison in the loop would also pass if setTitle() changed neither title, so the text
  // itself is checked here.
  EXPECT_EQ(subscribe.windowTitle().toStdString(), "订阅");
}

TEST_F(BindTest, OnlyTheNewPasswordFieldsHideTheBubble) {
  BindUser bind(nullptr, 3);
  layOut(bind);
  // With nothing typed the check fails at the first field, which brings up the bubble.
  bind.bind_user();
  ASSERT_TRUE(bind.bubble()->isVisibleTo(&bind));
  type(bind.oldPassword(), "typed");
  EXPECT_TRUE(bind.bubble()->isVisibleTo(&bind));
  // Blanks alone do not hide the bubble, even in a new password field.
  type(bind.newPassword(), "   ");
  EXPECT_TRUE(bind.bubble()->isVisibleTo(&bind));
  type(bind.repeatPassword(), "x");
  EXPECT_FALSE(bind.bubble()->isVisibleTo(&bind));
}

TEST_F(BindTest, ABindingSendsTheRepeatedPasswordAndShowsTheDonePrompt) {
  // The flag is the string "true", not a JSON boolean.
  m_host.answer(kBind, LR"({"band_result":"true","band_desc":""})");
  BindUser bind(nullptr, 3);
  std::vector<bool> result;
  QObject::connect(&bind, &BindUser::notify_band_result,
                   [&result](bool bound) { result.push_back(bound); });
  // The quote has to be escaped in the JSON, and the ö has to arrive as the two UTF-8 bytes c3 b6.
  type(bind.oldPassword(), QString::fromUtf8("öld\"pw"));
  type(bind.newPassword(), "new-pw");
  type(bind.repeatPassword(), "new-pw");
  int doneMode = -1;
  onNextModal([&](QWidget* modal) {
    auto* done = qobject_cast<LoginBindPrompt*>(modal);
    ASSERT_NE(done, nullptr);
    doneMode = done->mode();
    // Closes the done prompt; until then bind_user() does not return.
    done->action()->click();
  });
  bind.bind_user();
  const std::vector<Recorded_Call> sent = m_host.calls_to(kBind);
  ASSERT_EQ(sent.size(), 1u);
  const Json::Value payload = jsonOf(sent[0].payload);
  ASSERT_TRUE(payload.isObject());
  // JsonCpp gives the member names sorted, so the list is alphabetical whatever order the dialog
  // filled them in.
  EXPECT_EQ(payload.getMemberNames(),
            (std::vector<std::string>{"pwd_confirm", "pwd_old", "user_type"}));
  EXPECT_EQ(payload["pwd_old"].asString(), "\xc3\xb6ld\"pw");
  EXPECT_EQ(payload["pwd_confirm"].asString(), "new-pw");
  // The kind given to the constructor, sent as a string.
  EXPECT_EQ(payload["user_type"].asString(), "3");
  EXPECT_EQ(result, std::vector<bool>{true});
  EXPECT_EQ(bind.result(), QDialog::Accepted);
  EXPECT_EQ(doneMode, 1);
}

TEST_F(BindTest, ARefusedOrUnreadableAnswerBringsTheButtonBackWithANotice) {
  struct Case {
    const char* label;
    const wchar_t* answer;  // null: the service answers nothing
    const char* notice;
  };
  const Case cases[] = {
      {"refused", LR"({"band_result":"false","band_desc":"密码不正确"})", "绑定提示：密码不正确"},
      {"unreadable", L"<html>busy</html>", "绑定提示：绑定结果无法读取，请稍后重试"},
      {"no answer", nullptr, "绑定提示：绑定结果无法读取，请稍后重试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A host for each row keeps the call count at one per row and leaves the last row without any
    // prepared answer.
    Recording_Host host;
    if (c.answer) host.answer(kBind, c.answer);
    BindUser bind(nullptr, 1);
    bind.setResult(-1);
    int results = 0;
    QObject::connect(&bind, &BindUser::notify_band_result, [&results](bool) { ++results; });
    type(bind.oldPassword(), "o");
    type(bind.newPassword(), "n");
    type(bind.repeatPassword(), "n");
    QString notice;
    bool enabledMeanwhile = false;
    onNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<WarningWnd::QWarningWnd*>(modal);
      ASSERT_NE(box, nullptr);
      notice = box->messageText();
      // Read while the notice is still open: the button has to be back by then, not only after the
      // notice is closed.
      enabledMeanwhile = bind.bindPushButton()->isEnabled();
      box->clickOK();
    });
    bind.bind_user();
    EXPECT_EQ(notice, QString::fromUtf8(c.notice));
    EXPECT_TRUE(enabledMeanwhile);
    EXPECT_TRUE(bind.bindPushButton()->isEnabled());
    // A failed binding sends no signal and leaves the result at -1, so the dialog stays open for
    // another try.
    EXPECT_EQ(results, 0);
    EXPECT_EQ(bind.result(), -1);
    EXPECT_EQ(host.calls_to(kBind).size(), 1u);
  }
}

TEST_F(BindTest, RecoveryLinksNameTheOtherSite) {
  BindUser first(nullptr, 1);
  BindUser second(nullptr, 3);
  BindUser other(nullptr, 2);
  // The closing quote in the searched text pins the end of the link, so a longer address would not
  // match.
  EXPECT_NE(first.recover()->text().indexOf("https://passport.vesto.com/user_getPwd/'"), -1);
  EXPECT_NE(second.recover()->text().indexOf("https://login.pallo.com/lost.do?act=selectMethod'"),
            -1);
  // Kind 2 is neither of the two sites, so it gets no link and no instruction.
  EXPECT_TRUE(other.recover()->text().isEmpty());
  EXPECT_TRUE(other.instruction()->text().isEmpty());
  EXPECT_EQ(first.instruction()->text(),
            QString::fromUtf8("请先输入您的Vesto密码，再设置统一的新密码"));
}

TEST_F(BindTest, TheMainFrameOpensThePromptAndTellsABindingOfTheService) {
  MainFrame frame("");
  std::vector<bool> bound;
  QObject::connect(&frame, &MainFrame::notify_band_result,
                   [&bound](bool b) { bound.push_back(b); });
  int mode = -1;
  int kind = -1;
  onNextModal([&](QWidget* modal) {
    auto* prompt = qobject_cast<LoginBindPrompt*>(modal);
    ASSERT_NE(prompt, nullptr);
    mode = prompt->mode();
    kind = prompt->kind();
    emit prompt->notify_band_result(true);
    prompt->reject();
  });
  // Both numbers come as strings: band_type "2" becomes the mode and user_type "3" the kind.
  frame.login_bind_prompt(LR"({"band_type":"2","user_type":"3"})");
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(bound, std::vector<bool>{true});

  // The notice closes by itself after this time, so the action below only reads it. 20 ms leaves
  // room for onNextModal, which looks every 5 ms.
  WarningWnd::QTimerWarningWnd::setDefaultDisappearMs(20);
  QString notice;
  onNextModal([&](QWidget* modal) {
    if (auto* box = qobject_cast<WarningWnd::QTimerWarningWnd*>(modal)) notice = box->messageText();
  });
  frame.login_bind_result(LR"({"band_result":"false"})");
  EXPECT_FALSE(notice.isEmpty());
  // The refusal is told as well, after the true that came through the prompt.
  EXPECT_EQ(bound, (std::vector<bool>{true, false}));
}

#include "bind_test.moc"
