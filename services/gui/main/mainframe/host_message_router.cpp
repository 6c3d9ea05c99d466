// The main frame's router: every notification of another module reaches it
// on the sender's thread, already turned into a code by the module
// callback. It tells the clients directly (they move their work to the UI
// thread themselves), carries the rest to the UI thread through queued
// signals and calls, and keeps the little state the frame holds about the
// notifications.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QMetaObject>

#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/material/material_client.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/datacenter/thread_manager.h"
#include "services/gui/upload/upload_float_window.h"

namespace {

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Status words of the effect-pack notice.
constexpr int EFFECT_STAGED = 2;
constexpr int EFFECT_DOWNLOADED = 4;
constexpr int EFFECT_UNPACKED = 100;
// The pack on offer was refused or given up: the live effects stay.
constexpr int EFFECT_REFUSED = 101;
// The byte bounds hold the pack off until the next start or a time the
// configuration names.
constexpr int EFFECT_HELD = 102;

}  // namespace

int MainFrame::routeHostMessage(void* reply, int code, void* w1, void* w2, void* w3) {
  switch (code) {
    case 0: {
      const auto* info = static_cast<const Login_Info*>(w3);
      if (!info) return 0;
      const int state = info->login_state;
      if (state == 1 || state == 2) {
        if (info->user_type == 2) bo::common::CStat::instance().increase("mev-gui-login", 5);
        m_loggedIn = true;
        m_pendingAutoLogin = 0;
      } else if (state != 3) {
        if (m_pendingAutoLogin.exchange(0) > 0) {
          // The automatic login of the first show failed once: one retry,
          // nobody told.
          QMetaObject::invokeMethod(this, &MainFrame::autoLogin, Qt::QueuedConnection);
          return 0;
        }
        m_loggedIn = false;
      }
      // The service rewrites its record on its own thread; the UI-thread
      // receivers get a copy that lives until the queued deliveries ran
      // (posted after them, so it is freed after them).
      std::shared_ptr<Login_Info> copy = std::make_shared<Login_Info>(*info);
      if (state != 3) emit notifyLoginWnd(1, copy.get());
      emit notifyLoginInfo(copy.get());
      QMetaObject::invokeMethod(
          this, [copy] {}, Qt::QueuedConnection);
      routeToPages(0, w1, reply, w2, w3);
      m_uploadFloat->handleHostMessage(0, w1, reply, w2, w3);
      return 0;
    }
    case 1: {
      if (!w2) return 0;
      const char* name = static_cast<const char*>(w2);
      if (!starts_with(name, "gui")) return 0;
      if (starts_with(name, "gui.upload")) {
        routeToPages(100, w1, reply, w2, w3, true);
        m_mainClient->handleHostMessage(100, w1, reply, w2, w3);
        m_uploadFloat->handleHostMessage(100, w1, reply, w2, w3);
      } else if (starts_with(name, "gui.livewindow")) {
        m_mainClient->handleHostMessage(103, w1, reply, w2, w3);
      } else if (starts_with(name, "gui.bind")) {
        qRegisterMetaType<std::wstring>("std::wstring");
        const std::wstring payload = w3 ? static_cast<const wchar_t*>(w3) : L"";
        if (std::strcmp(name, "gui.bind.login_bind_prompt") == 0) {
          emit notify_login_bind_prompt(payload);
        } else if (std::strcmp(name, "gui.bind.login_bind_result") == 0) {
          emit notify_login_bind_result(payload);
        }
        m_mainClient->handleHostMessage(106, w1, reply, w2, w3);
      } else {
        m_mainClient->handleHostMessage(1, w1, reply, w2, w3);
      }
      return 0;
    }
    case 4:
      m_hostStopping.store(true);
      m_mainClient->handleHostMessage(4, nullptr, nullptr, nullptr, nullptr);
      return 0;
    case 5: {
      if (!w2) return 0;
      const int status = static_cast<int>(reinterpret_cast<std::intptr_t>(w2));
      m_effectDownloadStatus = status;
      GUI_Framework& gui = GUI_Framework::instance();
      if (w3) {
        gui.put_config(L"effect_file_md5", bo::common::to_wide(static_cast<const char*>(w3)));
        if (status == EFFECT_DOWNLOADED) gui.put_config(L"effect_download_status", L"4");
      }
      if ((status == EFFECT_DOWNLOADED || status == EFFECT_STAGED) &&
          m_effectsAwaitFirstPack.exchange(false)) {
        // A first run: the pack is unpacked now rather than at the next
        // start (on the UI thread, as at a start).
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (!stopBegan()) sendUnzipEffect();
            },
            Qt::QueuedConnection);
      }
      if (status == EFFECT_UNPACKED) gui.put_config(L"effect_download_status", L"1");
      if (status == EFFECT_UNPACKED || status == EFFECT_REFUSED) {
        // The effects that are there are loaded (none after a refused
        // first pack: the panels then say why). The loader thread is owned
        // by UI objects: started there.
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (!stopBegan()) m_threadManager->start();
            },
            Qt::QueuedConnection);
      }
      if (status == EFFECT_HELD) {
        // Nothing comes until the hold ends: the panels that wait for a
        // first pack say so, and when it is tried again.
        DataCenterMgr::instance().relay().post(LoadedEventRelay::kPackStateCode, -1, std::wstring(),
                                               false, nullptr);
      }
      bo_log(bo::common::LM_INFO, "effects: download effects successed: %d\n", status);
      return 0;
    }
    case 100:
      if (!w2 || !m_loggedIn) return 0;
      routeToPages(100, w1, reply, w2, w3);
      m_uploadFloat->handleHostMessage(100, w1, reply, w2, w3);
      return 0;
    case 101:
      routeToPages(101, w1, reply, w2, w3);
      m_uploadFloat->handleHostMessage(101, w1, reply, w2, w3);
      return 0;
    case 102: return 0;
    case 200:
    case 201:
    case 202:
      if (!w2) return 0;
      m_navigation->onUpgradeNotice(reinterpret_cast<std::intptr_t>(w2), code);
      return 0;
    default: return 0;
  }
}

void MainFrame::routeToPages(int code, void* w1, void* reply, void* w2, void* w3, bool gui_notice) {
  if (!m_pagesReady.load()) {
    std::lock_guard<std::mutex> guard(m_earlyLock);
    // Checked again under the lock: the hand-over sets it there.
    if (!m_pagesReady.load()) {
      m_earlyMessages.push_back(Early_Host_Message::copy(code, w1, w2, w3, gui_notice));
      return;
    }
  }
  deliverToPages(code, w1, reply, w2, w3);
}

void MainFrame::deliverToPages(int code, void* w1, void* reply, void* w2, void* w3) {
  if (code == 0) m_materialClient->handleHostMessage(0, w1, reply, w2, w3);
  m_worksManager->handleHostMessage(code, w1, reply, w2, w3);
}
