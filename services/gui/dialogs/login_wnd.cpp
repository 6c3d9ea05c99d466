/*
 * Collects an account and password, or starts a partner login, and closes or complains according
 * to the login state reported back. clickLogin disables the button, starts m_requestTimer and
 * sends the request; the answer comes separately through responseCaptionWnd, which stops the timer
 * and enables the button again. If none comes, requestTimedOut enables it instead, so a disabled
 * button means a request is pending. partnerLogin hides the dialog and runs a login3rdWnd, whose
 * outcome arrives by the same route. Remembered passwords come from the secret store, and the
 * boxes reflect whether that store answers.
 */
#include "services/gui/dialogs/login_wnd.h"

#include <boost/property_tree/ptree.hpp>

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/platform/secret_store.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "services/gui/dialogs/login_3rd_wnd.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qdialog_helper.h"

// Set at the end of construction and cleared by the destructor. It is a flag, not a count:
// destroying one dialog clears it even if another is still there.
bool g_loginWndOpen = false;

namespace {

constexpr int kDefaultRequestTimeoutMs = 100000;
// Shared by all login dialogs and read when a request starts, so a change does not affect a timer
// already running.
int g_requestTimeoutMs = kDefaultRequestTimeoutMs;

constexpr int kServiceReplyBytes = 1024;
constexpr int kConfigReplyBytes = 2048;
// Counter group for this dialog: clickLogin raises index 0, and the partner buttons raise 1 for
// QQ, 2 for Weibo and 3 for Alipay.
constexpr char kStatArray[] = "mev-gui-login";
const ButtonFrames kButtonFrames{0, 1, 1, 1, 2, 3};

const char* const kBubbleSheet = "QLabel { color:white; font-size:12px;}";

// Token error codes of a failed login and what the user is told.
enum class BubbleAt { Account, Password };
// One known error code with its message and the field the bubble should point at.
struct LoginFailure {
  int code;
  const char* text;
  BubbleAt at;
};
const LoginFailure kLoginFailures[] = {
    {101001028, "登录超时,请重试", BubbleAt::Account},
    {101013001, "密码错误", BubbleAt::Password},
    {101013002, "用户不存在", BubbleAt::Account},
    {101013011, "邮箱未验证,请先验证再登录", BubbleAt::Account},
    {101001006, "网络异常，请网络连接后重试", BubbleAt::Account},
};
const char* const kOtherFailure = "用户名或密码错误";

// A transfer failure is the transfer library's code added to 101001000; an
// answer that is not JSON is 101002000. Neither says anything of the
// account, so neither is told as a wrong name or password.
constexpr int kTransferFailures = 101001000;
// Also the upper end of the transfer range: failureText treats codes strictly between the two
// constants as network trouble.
constexpr int kAnswerNotJson = 101002000;
const char* const kNetworkFailure = "网络异常，请网络连接后重试";
const char* const kNonsenseAnswer = "服务器回答异常，请稍后重试";

// Turns an error code into a message and always writes *at, so the pointer must not be null. The
// account field is the default; only a table row can move the bubble to the password field.
const char* failureText(int code, BubbleAt* at) {
  *at = BubbleAt::Account;
  // The table is searched before the range test because some of its codes lie within that range.
  // 101001028 gets its own timeout text, whereas 101001007 has no row and falls through to the
  // network message. 101001000 itself is outside the range and gets the general refusal.
  for (const LoginFailure& row : kLoginFailures) {
    if (row.code != code) continue;
    *at = row.at;
    return row.text;
  }
  if (code > kTransferFailures && code < kAnswerNotJson) return kNetworkFailure;
  if (code == kAnswerNotJson) return kNonsenseAnswer;
  return kOtherFailure;
}

// Builds a link from a configured base and a path that must begin with a slash, as the base loses
// its own trailing ones. Only the address is escaped; style, path and text go in as they are and
// must already suit the markup. The single arg() call keeps percent signs in one value from being
// replaced by another.
QString siteLink(const bo::config::Setting& base, const char* path, const char* style,
                 const char* text) {
  QString address = QString::fromStdString(bo::config::setting(base));
  while (address.endsWith('/')) address.chop(1);
  return QString("<a style='%1' href='%2%3'>%4</a>")
      .arg(QString::fromUtf8(style), address.toHtmlEscaped(), QString::fromUtf8(path),
           QString::fromUtf8(text));
}

// Zeroes the characters first, since clear() alone would leave them in the buffer.
void wipe(std::wstring& text) {
  for (wchar_t& c : text) c = L'\0';
  text.clear();
}

// The hint counts as no input, in case it is what the field holds as its text.
bool editIsEmpty(const CustomizeLineEdit* edit, const QString& hint) {
  const QString text = edit->text();
  return text.isEmpty() || text == hint;
}

}  // namespace

void loginWnd::setRequestTimeoutMs(int ms) {
  // Zero or a negative value restores the default of 100 seconds. This changes the dialog's own
  // timer only; the timeout field in the request always carries the default.
  g_requestTimeoutMs = ms > 0 ? ms : kDefaultRequestTimeoutMs;
}

int loginWnd::requestTimeoutMs() { return g_requestTimeoutMs; }

loginWnd::loginWnd(QWidget* parent)
    : QBaseDialogUI(parent),
      accountEdit(new CustomizeLineEdit(this, QString())),
      passwordEdit(new CustomizeLineEdit(this, QString())),
      partnerLabel(new QLabel(QString::fromUtf8("使用合作网站账号登录"), this)),
      registerLink(new QLabel(this)),
      recoverLink(new QLabel(this)),
      rememberBox(new QCheckBox(QString::fromUtf8("记住密码"), this)),
      autoLoginBox(new QCheckBox(QString::fromUtf8("自动登录"), this)),
      loginButton(new QCustomizePushButton(QString::fromUtf8("登录"), this,
                                           "res/frame/button/login_button.png", 0, kButtonFrames)),
      qzoneButton(new QCustomizePushButton(QString::fromUtf8("QQ登录     "), this,
                                           "res/frame/login/share_qq_button.png", 0,
                                           kButtonFrames)),
      sinaButton(new QCustomizePushButton(QString::fromUtf8(" 新浪微博登录"), this,
                                          "res/frame/login/share_weibo_button.png", 0,
                                          kButtonFrames)),
      payButton(new QCustomizePushButton(QString::fromUtf8("支付宝登录"), this,
                                         "res/frame/login/share_pay_button.png", 0, kButtonFrames)),
      warningBubble(new BubbleWarningWidget(this)),
      m_requestTimer(new QTimer(this)) {
  setFixedSize(540, 299);
  setTitle(QString::fromUtf8("登录账户"));
  m_requestTimer->setSingleShot(true);
  // Connected before initUi so the timer is complete before any button can start a request.
  connect(m_requestTimer, &QTimer::timeout, this, &loginWnd::requestTimedOut);
  initUi();
  g_loginWndOpen = true;
  raise();
}

loginWnd::~loginWnd() {
  g_loginWndOpen = false;
  // Its page went with the partner login; nothing else would free it.
  delete thirdPartyDialog;
}

void loginWnd::initUi() {
  warningBubble->hide();
  accountHint = QString::fromUtf8("请输入您的Pallo网账号");
  passwordHint = QString::fromUtf8("请输入密码");
  accountEdit->setHintText(accountHint);
  passwordEdit->setHintText(passwordHint);
  passwordEdit->setPasswordMode();

  partnerLabel->setStyleSheet("QLabel { color:#999999; font-size:12px}");
  registerLink->setStyleSheet("QLabel { font-size:12px;}");
  registerLink->setOpenExternalLinks(true);
  registerLink->setText(siteLink(bo::config::settings::site2_login_base, "/reg.do",
                                 "color: rgb(102,102,102); text-decoration: none;", "注册账号"));
  recoverLink->setStyleSheet("QLabel { font-size:12px}");
  recoverLink->setOpenExternalLinks(true);
  recoverLink->setText(siteLink(bo::config::settings::site2_login_base, "/lost.do?act=selectMethod",
                                "color: rgb(102,102,102); text-decoration: none", "找回密码"));

  loginButton->setStyleSheet("QPushButton{ color: white; border-radius: 2px; border: 1px;}");
  loginButton->setTextColor(QColor(255, 255, 255));
  loginButton->setHoverTextColor(QColor(255, 255, 255));
  loginButton->setDefault(true);
  payButton->setToolTip(QString::fromUtf8("支付宝"));

  connect(loginButton, &QPushButton::clicked, this, &loginWnd::clickLogin);
  connect(payButton, &QPushButton::clicked, this, &loginWnd::click3rdPay);
  connect(sinaButton, &QPushButton::clicked, this, &loginWnd::click3rdSinaWeibo);
  connect(qzoneButton, &QPushButton::clicked, this, &loginWnd::click3rdQZone);
  // Connected to clicked, which only the user's action emits. The setChecked calls in
  // fillRemembered, checkChanged and refusePassword therefore do not come back into checkChanged.
  connect(rememberBox, &QCheckBox::clicked, this, &loginWnd::checkChanged);
  connect(autoLoginBox, &QCheckBox::clicked, this, &loginWnd::checkChanged);
  connect(accountEdit, &QLineEdit::textChanged, this, &loginWnd::edit_text_changed);
  connect(passwordEdit, &QLineEdit::textChanged, this, &loginWnd::edit_text_changed);

  // Comes last because it may replace the hints set above with remembered text.
  fillRemembered();
}

// Restores the boxes, the account and the password, stopping at the first thing that is absent. An
// unreadable configuration changes nothing. The account is filled in only if the user asked to be
// remembered, and the password only if the secret store has one.
void loginWnd::fillRemembered() {
  Memory_Buffer reply(nullptr, kConfigReplyBytes, 1);
  // The buffer's address travels as an integer argument and is read on the next statement, so the
  // host has to fill it before returning.
  gui_service::host_send("service-name.basic.get-config", 0,
                         reinterpret_cast<std::intptr_t>(&reply), 0, 0);
  bo::common::Json_Document config;
  if (!config.parse(gui_service::reply_text(reply))) return;
  const std::wstring userName = config.get_string(L"user_name");
  const bool savePassword = bo::common::json_node_get_bool(L"user_save_pwd", config);
  rememberBox->setChecked(savePassword);
  autoLoginBox->setChecked(bo::common::json_node_get_bool(L"user_auto_login", config));
  // A fresh profile asks to remember: without a secret store only the
  // account can be, and nothing can log in by itself, which the boxes show
  // (a tick then says why).
  if (savePassword && userName.empty() && !canRememberPasswords()) {
    // Null means no bubble: the automatic login is unticked and the tooltips explain, without
    // disturbing a dialog that is just opening.
    refusePassword(nullptr);
    return;
  }
  if (!savePassword || userName.empty()) return;
  accountEdit->setStateStyleSheet(EditNormal, QString());
  accountEdit->setText(QString::fromStdWString(userName));

  // The password is not in the configuration: the user service keeps it in
  // the secret store under the account's name.
  std::string password;
  std::string why;
  // The lookup key is the account name in UTF-8, so whoever stores the password must use the same
  // form.
  const std::string account = bo::common::to_utf8_string(userName);
  const bo::platform::Secret_Result found =
      bo::platform::secret_store().lookup(account, &password, &why);
  if (found != bo::platform::Secret_Result::ok) {
    // Only a failing store is reported. An account without a stored password is ordinary and just
    // leaves the field for the user to fill.
    if (found == bo::platform::Secret_Result::failed) {
      bo_log(bo::common::LM_INFO, "loginWnd: the remembered password cannot be read: %s\n",
             why.c_str());
      // Said on the boxes, not in a bubble over the empty password field
      // the person is about to fill.
      refusePassword(nullptr);
    }
    return;
  }
  if (!password.empty()) {
    passwordEdit->setStateStyleSheet(EditNormal, QString());
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setText(QString::fromUtf8(password.data(), static_cast<int>(password.size())));
  }
  for (char& c : password) c = '\0';
}

// Lays out a left column of fields and a right column of partner buttons. Here bottom and right
// give the last pixel inside a widget, hence the minus one. With title height t the account field
// spans t+46 to t+80, the password field starts at t+100, the boxes at t+144 and the login button
// at t+186. Across, the fields end at 274, the links run from 284 to 343 and the partner column
// starts at 540 - 169 = 371. Each step reads geometry set before it, so the order matters.
void loginWnd::resizeEvent(QResizeEvent* event) {
  const int t = titleBarHeight();
  const int w = width();
  auto bottom = [](const QWidget* widget) { return widget->y() + widget->height() - 1; };
  auto right = [](const QWidget* widget) { return widget->x() + widget->width() - 1; };
  partnerLabel->setGeometry(w - 169, t + 30, 139, 15);
  accountEdit->setGeometry(30, t + 46, 245, 35);
  passwordEdit->setGeometry(30, bottom(accountEdit) + 20, 245, 35);
  rememberBox->setGeometry(30, bottom(passwordEdit) + 10, 70, 13);
  autoLoginBox->setGeometry(110, bottom(passwordEdit) + 10, 70, 13);
  loginButton->setGeometry(30, bottom(rememberBox) + 30, 245, 35);
  qzoneButton->setGeometry(w - 169, t + 55, 139, 45);
  sinaButton->setGeometry(w - 169, bottom(qzoneButton) + 10, 139, 45);
  payButton->setGeometry(w - 169, bottom(sinaButton) + 10, 139, 45);
  registerLink->setGeometry(right(accountEdit) + 10, accountEdit->y() + 10, 60, 15);
  recoverLink->setGeometry(right(passwordEdit) + 10, passwordEdit->y() + 10, 60, 15);
  // The casts give the list a single element type. The bubble is left out on purpose, since
  // showing it here would bring up an empty or dismissed warning.
  for (QWidget* widget : {static_cast<QWidget*>(partnerLabel), static_cast<QWidget*>(accountEdit),
                          static_cast<QWidget*>(passwordEdit), static_cast<QWidget*>(rememberBox),
                          static_cast<QWidget*>(autoLoginBox), static_cast<QWidget*>(loginButton),
                          static_cast<QWidget*>(qzoneButton), static_cast<QWidget*>(sinaButton),
                          static_cast<QWidget*>(payButton), static_cast<QWidget*>(registerLink),
                          static_cast<QWidget*>(recoverLink)})
    widget->show();
  // A bubble shown while the dialog was built points at the laid-out place.
  if (m_bubbleAnchor && !warningBubble->isHidden())
    warningBubble->pointTo(m_bubbleAnchor->x() + 27, m_bubbleAnchor->y() + 12);
  QBaseDialogUI::resizeEvent(event);
}

void loginWnd::paintEvent(QPaintEvent* event) {
  // The base class paints first, so the divider is drawn over its background and not under it.
  QBaseDialogUI::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor(227, 232, 235));
  // Midway in the gap between the columns: 371 - 20 = 351, clear of the links that end at 343.
  const int x = partnerLabel->x() - 20;
  painter.drawLine(x, partnerLabel->y(), x, loginButton->y() + loginButton->height() - 1);
}

// Keeps the rule that automatic login implies remembering: unticking remember unticks automatic
// login, and ticking automatic login ticks remember. It relies on sender(), so it has to be
// reached through a box's signal for these two steps to apply.
void loginWnd::checkChanged() {
  QObject* from = sender();
  if (from == rememberBox && !rememberBox->isChecked()) autoLoginBox->setChecked(false);
  if (from == autoLoginBox && autoLoginBox->isChecked()) rememberBox->setChecked(true);
  // Tested after the boxes have been matched up, because ticking automatic login may just have
  // ticked remember. The bubble goes to the box the user clicked.
  if (rememberBox->isChecked() && !canRememberPasswords())
    refusePassword(from == autoLoginBox ? autoLoginBox : rememberBox);
}

bool loginWnd::canRememberPasswords() {
  // The user service keeps a remembered password in the secret store; a
  // lookup that fails (rather than finds nothing) means there is none.
  std::string password;
  std::string why;
  // Asked afresh on every call and not cached, so a store that becomes available while the dialog
  // is open is noticed.
  const bool usable = bo::platform::secret_store().lookup(std::string(), &password, &why) !=
                      bo::platform::Secret_Result::failed;
  if (!usable)
    bo_log(bo::common::LM_INFO, "loginWnd::canRememberPasswords: no secret store: %s\n",
           why.c_str());
  return usable;
}

// Unticks automatic login and explains why on both boxes. The remember box stays ticked, so the
// next request still carries user_save_pwd as true. With a null widget no bubble is shown.
void loginWnd::refusePassword(QWidget* at) {
  // The account is still remembered (it is no secret); a login by itself
  // would need the password.
  const QString why = QString::fromUtf8("本机没有密码保管服务，只能记住账号");
  autoLoginBox->setChecked(false);
  rememberBox->setToolTip(why);
  autoLoginBox->setToolTip(why);
  if (at) showBubble(at, why);
}

void loginWnd::edit_text_changed(QString text) {
  // Spaces alone do not dismiss the warning; real text in either field does, including text set by
  // fillRemembered.
  if (!text.trimmed().isEmpty()) warningBubble->hide();
}

void loginWnd::showBubble(QWidget* edit, const QString& text) {
  // Kept so that resizeEvent can point the bubble again once the field has its final place.
  m_bubbleAnchor = edit;
  warningBubble->showWarning(text, kBubbleSheet);
  warningBubble->pointTo(edit->x() + 27, edit->y() + 12);
  warningBubble->raise();
  warningBubble->show();
}

void loginWnd::clickLogin() {
  // Counted before the checks, so clicks with empty fields are included.
  bo::common::CStat::instance().increase(kStatArray, 0);
  accountText = accountEdit->text().toStdWString();
  if (editIsEmpty(accountEdit, accountHint)) {
    showBubble(accountEdit, QString::fromUtf8("登录账号不能为空"));
    return;
  }
  if (editIsEmpty(passwordEdit, passwordHint)) {
    showBubble(passwordEdit, QString::fromUtf8("密码不能为空"));
    return;
  }
  // A disabled button marks a login still waiting for its answer, and a second request must not
  // start before it. The empty-field checks above return earlier, so they never leave the button
  // disabled.
  if (!loginButton->isEnabled()) return;
  loginButton->setButtonEnabled(false);

  // The password lives only as long as the request is built: the text, the
  // tree and the payload are wiped once it is sent.
  std::wstring password = passwordEdit->text().toStdWString();
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"user_id", accountText);
  bo::common::json_put_wstring(tree, L"password", password);
  wipe(password);
  bo::common::json_put_value_4(tree, L"user_save_pwd", rememberBox->isChecked());
  bo::common::json_put_value_4(tree, L"user_auto_login", autoLoginBox->isChecked());
  bo::common::json_put_value(tree, L"timeout", kDefaultRequestTimeoutMs);
  std::wstring payload = bo::common::json_to_wstring(tree);
  bo::common::json_wipe(tree);
  Memory_Buffer reply(nullptr, kServiceReplyBytes, 1);
  // Started before the call because the login state may be reported while the call is still
  // running. Started afterwards, the timer would outlive the answer that should have stopped it.
  m_requestTimer->start(g_requestTimeoutMs);
  gui_service::call_service(&reply, "user_pl.login", payload);
  // The payload must stay intact until the call returns, so it is wiped only here.
  wipe(payload);
  passwordEdit->setFocus();
}

void loginWnd::requestTimedOut() {
  // An enabled button means the answer has already been handled, so there is nothing to report.
  if (loginButton->isEnabled()) return;
  bo_log(bo::common::LM_INFO, "loginWnd: no login state within %d ms\n", g_requestTimeoutMs);
  loginButton->setButtonEnabled(true);
  showBubble(accountEdit, QString::fromUtf8("登录超时,请重试"));
}

// Receives the login outcome. For code 1 the record must point to a Login_Info, since the cast is
// unchecked; code 1 without a record simply closes the dialog. Code 0, or code 1 with login state
// 3, rejects; states 1 and 2 accept; other states keep the dialog open with an error bubble. Any
// other code only stops the timer and frees the button.
void loginWnd::responseCaptionWnd(int code, void* record) {
  const auto* info = static_cast<const Login_Info*>(record);
  if (code == 1 && !info) {
    reject();
    return;
  }
  m_requestTimer->stop();
  // The order of the tests matters: the record is read only when code is 1, and a null one has
  // already returned by then. With code 0 it may still be null.
  if (code == 0 || (code == 1 && info->login_state == 3)) {
    reject();
  } else if (code == 1) {
    // Ends the nested exec() in partnerLogin when the outcome belongs to a partner login.
    if (thirdPartyDialog) thirdPartyDialog->accept();
    const int state = info->login_state;
    if (state == 1 || state == 2) {
      accept();
    } else {
      // partnerLogin hides this dialog, and the bubble would be invisible inside a hidden parent.
      show();
      BubbleAt at = BubbleAt::Account;
      const QString text = QString::fromUtf8(failureText(info->token_error, &at));
      showBubble(at == BubbleAt::Password ? passwordEdit : accountEdit, text);
      bo_log(bo::common::LM_INFO, "loginWnd::responseCaptionWnd errorcode=%d, username=%s\n",
             info->token_error, info->user_name.c_str());
    }
  }
  loginButton->setButtonEnabled(true);
}

void loginWnd::clickCancel() { reject(); }

// The arguments are the statistics counter, the site code, and the page's width and height.
// Counters and site codes are numbered differently: QQ is counter 1 but site 3.
void loginWnd::click3rdQZone() { partnerLogin(1, 3, 780, 431); }

void loginWnd::click3rdSinaWeibo() { partnerLogin(2, 2, 650, 391); }

void loginWnd::click3rdPay() { partnerLogin(3, 1, 650, 391); }

// Runs one partner login from start to end, blocking in a nested event loop. The height given is
// that of the page; the dialog adds 31 pixels for its title bar, so QQ's 431 becomes 462.
void loginWnd::partnerLogin(int counter, int siteCode, int width, int height) {
  bo::common::CStat::instance().increase(kStatArray, counter);
  hide();
  // The previous helper is kept until the next partner login or the destructor, as
  // responseCaptionWnd may still use it; deleting a null pointer does nothing.
  delete thirdPartyDialog;
  thirdPartyDialog = new QDialogHelper(QString::fromUtf8("用户登录"), dialogAnchor());
  {
    // The page lives on the stack although the layout makes it a child of the helper's content. It
    // must be destroyed before the helper, which would otherwise delete it a second time; leaving
    // this block takes it out of its parent first.
    login3rdWnd page(thirdPartyDialog);
    auto* layout = new QVBoxLayout(thirdPartyDialog->contentWidget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&page);
    // Navigation starts here, but the page's events are handled once exec() runs the loop below.
    page.openPartnerLogin(siteCode);
    // The helper's title bar is 32 pixels high.
    thirdPartyDialog->resize(width, 32 - 1 + height);
    thirdPartyDialog->exec();
    accept();
  }
}
