#pragma once
// The login dialog: the user logs in with a second-site account (account
// and password) or with a partner service's account through the first
// site's web pages. The user service does the login ("user_pl.login") and
// reports it with the login-state broadcast, which the opener hands on:
//
//   if (g_loginWndOpen) return;
//   loginWnd dialog(this);
//   connect(this, &Opener::notifyLoginWnd, &dialog, &loginWnd::responseCaptionWnd);
//   dialog.exec();
//
// The remembered account is filled in when the configuration says to
// remember it; its password comes from the secret store the user service
// keeps it in. Without a secret store the account is still remembered, the
// password is not, and nothing logs in by itself. The password is never logged. While a request is
// pending the login button is disabled; it comes back when the state arrives, or after the
// request's time-out when none does. UI thread only.

#include <string>

#include <QString>

#include "services/gui/widgets/qbase_dialog_ui.h"

class BubbleWarningWidget;
class CustomizeLineEdit;
class QCheckBox;
class QCustomizePushButton;
class QDialogHelper;
class QLabel;
class QTimer;

// Set while a login dialog exists; openers open nothing while it is set.
extern bool g_loginWndOpen;

class loginWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  explicit loginWnd(QWidget* parent);
  ~loginWnd() override;

  // The time a login request may take before the button comes back (the
  // request's own "timeout"); tests shorten it. 0 or less restores it.
  static void setRequestTimeoutMs(int ms);
  static int requestTimeoutMs();

  CustomizeLineEdit* account() const { return accountEdit; }
  CustomizeLineEdit* password() const { return passwordEdit; }
  QCheckBox* rememberCheckBox() const { return rememberBox; }
  QCheckBox* autoLoginCheckBox() const { return autoLoginBox; }
  QCustomizePushButton* loginPushButton() const { return loginButton; }
  BubbleWarningWidget* bubble() const { return warningBubble; }
  QLabel* registerLabel() const { return registerLink; }
  QLabel* recoverLabel() const { return recoverLink; }
  QDialogHelper* partnerDialog() const { return thirdPartyDialog; }

 public slots:
  void clickLogin();
  void clickCancel();
  // code 1 with the user service's Login_Info (a login or a failed one),
  // code 0 for a logout.
  void responseCaptionWnd(int code, void* record);
  void edit_text_changed(QString text);
  void click3rdPay();
  void click3rdSinaWeibo();
  void click3rdQZone();
  void checkChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void initUi();
  void fillRemembered();
  // Whether a password can be remembered here (there is a secret store).
  static bool canRememberPasswords();
  // Unticks the automatic login and says on both boxes (and in a bubble at
  // `at`, when given) that only the account, not the password, can be
  // remembered.
  void refusePassword(QWidget* at);
  void showBubble(QWidget* edit, const QString& text);
  void partnerLogin(int counter, int siteCode, int width, int height);
  void requestTimedOut();

  CustomizeLineEdit* accountEdit;
  CustomizeLineEdit* passwordEdit;
  QLabel* partnerLabel;
  QLabel* registerLink;
  QLabel* recoverLink;
  QCheckBox* rememberBox;
  QCheckBox* autoLoginBox;
  QCustomizePushButton* loginButton;
  QCustomizePushButton* qzoneButton;
  QCustomizePushButton* sinaButton;
  QCustomizePushButton* payButton;
  BubbleWarningWidget* warningBubble;
  std::wstring accountText;
  QString accountHint;
  QString passwordHint;
  QDialogHelper* thirdPartyDialog = nullptr;
  QTimer* m_requestTimer;
  // The widget the bubble points at: laid out again, it is pointed at again.
  QWidget* m_bubbleAnchor = nullptr;
};
