/*
 * Keeps the latest login state for a site page and logs the operations that reach it. A login
 * message is copied into a snapshot under m_lock, and the reaction is posted as a task that works
 * on its own copy and drives the works manager. The log shares the same lock, so both can be read
 * from another thread.
 */
#include "services/gui/stubs/qupload_panel_base.h"

#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "services/gui/stubs/host_message_trace.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/works_manager_holder.h"

QUploadPanelBase::QUploadPanelBase(QWidget* parent) : QWidget(parent) {}

void QUploadPanelBase::handleMessage(int code, void*, void*, void* payload, bool* handled) {
  if (code != 0 || !payload) return;
  // With code 0 the payload must point to a Login_Info; nothing here can check that.
  const auto* info = static_cast<const Login_Info*>(payload);
  LoginSnapshot snapshot;
  snapshot.login_state = info->login_state;
  snapshot.user_name = info->user_name;
  snapshot.access_token = info->access_token;
  snapshot.is_share = info->is_share;
  snapshot.is_verified = info->is_verified;
  {
    // The inner scope releases the lock before the task is posted, and the task later takes it
    // again through note().
    std::lock_guard<std::mutex> guard(m_lock);
    m_login = snapshot;
  }
  // Reported as handled at once, although the reaction runs later.
  if (handled) *handled = true;
  QPointer<QUploadPanelBase> page(this);
  works_post([page, snapshot] {
    QWorksManager* manager = worksManagerHolder().manager();
    // The page or the manager may be gone by the time the task runs.
    if (!page || !manager) return;
    // States 1 and 2 fill the page and flush pending uploads with true; state 3 empties it and
    // asks for a login. Other states change nothing but the snapshot.
    if (snapshot.login_state == 1 || snapshot.login_state == 2) {
      page->setLoginInfo(snapshot);
      manager->switchOperationPanel(2);
      manager->restorePage();
      manager->flushPendingUpload(true);
    } else if (snapshot.login_state == 3) {
      page->clearTables();
      manager->showLoginPrompt(true);
      manager->flushPendingUpload(false);
    }
  });
}

bool QUploadPanelBase::uploadLocalFile(const std::wstring& path) {
  note("uploadLocalFile:" + bo::common::to_utf8_string(path));
  return true;
}

void QUploadPanelBase::uploadDroppedFiles(const QStringList& files) {
  note("uploadDroppedFiles:" + files.join(",").toStdString());
}

void QUploadPanelBase::uploadFileList(const QStringList& files) {
  note("uploadFileList:" + files.join(",").toStdString());
}

void QUploadPanelBase::selectPage(int code) { note("selectPage:" + std::to_string(code)); }

void QUploadPanelBase::setLoginInfo(const LoginSnapshot& info) {
  note("setLoginInfo:" + std::to_string(info.login_state));
}

void QUploadPanelBase::clearTables() { note("clearTables"); }

bool QUploadPanelBase::handleCommand(int code) {
  note("handleCommand:" + std::to_string(code));
  return true;
}

LoginSnapshot QUploadPanelBase::loginSnapshot() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_login;
}

std::vector<std::string> QUploadPanelBase::calls() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_calls;
}

void QUploadPanelBase::clearCalls() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_calls.clear();
}

// Takes m_lock itself, so it must not be called with the lock held: std::mutex is not recursive
// and the thread would block on itself.
void QUploadPanelBase::note(const std::string& call) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_calls.push_back(call);
}

void QUploadVesToPanel::handleMessage(int code, void* buffer, void* name, void* payload,
                                      bool* handled) {
  stub_trace::note(this, "QWorksManager", code, buffer, name, payload);
  QUploadPanelBase::handleMessage(code, buffer, name, payload, handled);
}

void QUploadPaLloPanel::handleMessage(int code, void* buffer, void* name, void* payload,
                                      bool* handled) {
  stub_trace::note(this, "QWorksManager", code, buffer, name, payload);
  QUploadPanelBase::handleMessage(code, buffer, name, payload, handled);
}
