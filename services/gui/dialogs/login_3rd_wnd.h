#pragma once
// Login with an account of a partner service (QQ, Sina Weibo, Alipay): the
// first site's partner-login pages in an embedded browser, inside the
// titled dialog the login dialog opens. When the browser reaches the
// callback page, its text (the login's result, a JSON object) goes
// unchanged to the user service as "user_pl.3rd-login" and the dialog
// closes; the outcome comes back with the login-state broadcast.
//
// The browser's profile is off the record: the partner's cookies never
// reach the disk and go with the page. A callback text that is not one
// JSON object of at most 64 KiB is not sent; the page then says the login
// failed. Only the text's length and the check's outcome are logged (it
// carries tokens). UI thread only.

#include <QUrl>

#include "services/gui/web/web_brower.h"
#include "services/gui/widgets/qdialog_parent.h"

class QLabel;

class KThridWebBrower : public WebBrower {
  Q_OBJECT
 public:
  explicit KThridWebBrower(QWidget* parent);

 signals:
  void notifyDlgClose(int code);
  // The callback page's text was refused.
  void notifyLoginFailed();

 public slots:
  void onDocumentComplete(const QUrl& URL) override;

 private:
  void takeCallbackText(const QString& text);

  bool m_sent = false;
};

class login3rdWnd : public QDialogParent {
  Q_OBJECT
 public:
  explicit login3rdWnd(QWidget* parent);
  ~login3rdWnd() override;

  // Shows the entry page of site code 1 (Alipay), 2 (Sina Weibo) or 3 (QQ).
  void openPartnerLogin(int siteCode);

  KThridWebBrower* browser() const { return browser_; }
  QLabel* failureLabel() const { return m_failureLabel; }

 public slots:
  void slotResponseWebBrowser(int code);
  void showLoginFailed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  KThridWebBrower* browser_;
  QLabel* m_failureLabel;
};
