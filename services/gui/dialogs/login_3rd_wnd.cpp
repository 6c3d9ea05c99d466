/*
 * Runs a partner login in an embedded browser and hands its result to the user service.
 * login3rdWnd navigates KThridWebBrower to the entry address; each completed page is compared with
 * the callback address, and a match has its text fetched asynchronously and checked. Accepted text
 * sets m_sent, asks the window to close and is then sent; refused text swaps the browser for a
 * failure label.
 */
#include "services/gui/dialogs/login_3rd_wnd.h"

#include <string>

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QWebEnginePage>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "services/gui/dialogs/partner_login.h"
#include "services/gui/dialogs/partner_login_result.h"
#include "services/gui/core/gui_service.h"

namespace {

constexpr int kReplyBytes = 1024;

}  // namespace

KThridWebBrower::KThridWebBrower(QWidget* parent) : WebBrower(parent) {
  // The close signal is wired only when the parent is a login3rdWnd; with another parent the owner
  // must connect it.
  if (auto* page = qobject_cast<login3rdWnd*>(parent))
    connect(this, &KThridWebBrower::notifyDlgClose, page, &login3rdWnd::slotResponseWebBrowser);
  if (layout()) layout()->setContentsMargins(0, 0, 0, 0);
  disableContextMenu();
  setSilent();
}

void KThridWebBrower::onDocumentComplete(const QUrl& URL) {
  if (!page()) return;
  if (!isVisible()) show();
  if (m_sent || !isPartnerLoginCallback(URL)) return;
  QPointer<KThridWebBrower> self(this);
  // The text arrives later through a callback, by which time the browser may be gone; the QPointer
  // then reads null and the text is dropped.
  page()->toPlainText([self](const QString& text) {
    if (self) self->takeCallbackText(text);
  });
}

void KThridWebBrower::takeCallbackText(const QString& text) {
  // Tested again because two page loads may both have asked for their text before either answer
  // set m_sent.
  if (m_sent) return;
  const QByteArray utf8 = text.toUtf8();
  const Partner_Result_Check check =
      check_partner_login_result(std::string_view(utf8.constData(), utf8.size()));
  bo_log(check == Partner_Result_Check::ok ? bo::common::LM_INFO : bo::common::LM_ERROR,
         "3rd login navigate result json: %d bytes, %s\n", static_cast<int>(utf8.size()),
         partner_result_check_text(check));
  if (check != Partner_Result_Check::ok) {
    emit notifyLoginFailed();
    return;
  }
  // Set before the signal and the call, so nothing they trigger can send a second time. A refused
  // text leaves it false, and a later callback page is still examined.
  m_sent = true;
  emit notifyDlgClose(1);
  Memory_Buffer reply(nullptr, kReplyBytes, 1);
  gui_service::call_service(&reply, "user_pl.3rd-login", text.toStdWString());
}

login3rdWnd::login3rdWnd(QWidget* parent) : QDialogParent(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
  setAutoFillBackground(true);
  resize(600, 400);
  browser_ = new KThridWebBrower(this);
  m_failureLabel = new QLabel(QString::fromUtf8("合作网站登录失败，请关闭窗口后重试"), this);
  m_failureLabel->setObjectName("label_login3rdWnd_failed");
  m_failureLabel->setAlignment(Qt::AlignCenter);
  m_failureLabel->setStyleSheet("QLabel { color:rgb(102,102,102); font-size:14px; }");
  m_failureLabel->hide();
  connect(browser_, &KThridWebBrower::notifyLoginFailed, this, &login3rdWnd::showLoginFailed);
}

login3rdWnd::~login3rdWnd() { delete browser_; }

void login3rdWnd::openPartnerLogin(int siteCode) {
  browser_->navigate(partnerLoginEntryUrl(siteCode));
}

void login3rdWnd::slotResponseWebBrowser(int code) { emit notifyDialogHelp(code); }

void login3rdWnd::showLoginFailed() {
  browser_->hide();
  m_failureLabel->setGeometry(rect());
  m_failureLabel->raise();
  m_failureLabel->show();
}

// Draws nothing; the background comes from autoFillBackground, which Qt paints before this event.
void login3rdWnd::paintEvent(QPaintEvent*) {}

void login3rdWnd::resizeEvent(QResizeEvent* event) {
  QDialogParent::resizeEvent(event);
  browser_->resize(width(), height());
  browser_->move(0, 0);
  m_failureLabel->setGeometry(rect());
}
