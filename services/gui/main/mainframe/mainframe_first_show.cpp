// What the main frame starts when it is shown the first time: the
// cut-and-join screen, the effect materials (unpack a pending pack, or load
// what is unpacked, and ask for a new pack a few seconds later), the
// start-up upgrade check, the start-up command link, and the automatic
// login of the remembered account. Later shows repeat nothing.

#include <algorithm>
#include <cctype>

#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/fs/file_utils.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/platform/secret_store.h"
#include "common/text/text_convert.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/shell/effect_archive_check.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/datacenter/thread_manager.h"
#include "services/gui/core/gui_service.h"

namespace {

constexpr int kDefaultEffectDownloadDelayMs = 5000;
std::atomic<int> g_effect_download_delay_ms{kDefaultEffectDownloadDelayMs};

// Reply buffers: the configuration (2048 UTF-16 bytes) and the login
// request (1024).
constexpr uint32_t kConfigReplyBytes = 2048 * sizeof(wchar_t);
constexpr uint32_t kLoginReplyBytes = 1024 * sizeof(wchar_t);
// "service-name.basic.upgrade-command": look for an upgrade, as the
// start-up check.
constexpr std::intptr_t kUpgradeQuery = 1;
constexpr std::intptr_t kStartupCheck = 1;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void MainFrame::setEffectDownloadDelayMs(int ms) {
  g_effect_download_delay_ms.store(ms > 0 ? ms : kDefaultEffectDownloadDelayMs);
}

void MainFrame::firstShow() {
  if (stopBegan()) return;
  m_navigation->refreshCurrentButton();
  m_navigation->markCurrent(FeatureCutJoin);
  responseFeatureTypeChanged(FeatureCutJoin, nullptr);

  // The digest of a large pack would hold the window up: it runs on a
  // thread, and the answer comes back here.
  if (!m_archiveCheck) {
    m_archiveCheck = new EffectArchiveCheck(this);
    connect(m_archiveCheck, &EffectArchiveCheck::finished, this, &MainFrame::effectsArchiveChecked);
  }
  m_archiveCheck->start(
      [](const std::atomic<bool>& cancel) { return effectsArchivePending(&cancel); });

  if (!m_effectDownloadTimer) {
    m_effectDownloadTimer = new QTimer(this);
    connect(m_effectDownloadTimer, &QTimer::timeout, this, &MainFrame::effect_download_begin);
  }
  m_effectDownloadTimer->start(g_effect_download_delay_ms.load());

  gui_service::host_send("service-name.basic.upgrade-command", 0, 0, kUpgradeQuery, kStartupCheck);
  if (!m_commandText.empty()) execLinkCommand(m_commandText);
  // The start-up text may have been "exit".
  if (m_exiting) return;

  readAccountConfig(m_account);
  if (m_account.auto_login && m_account.save_password) {
    // Counted before the request (its answer may come back at once), and
    // only while one is out: a count left without a request would take the
    // person's own first failed login for the automatic one and swallow it.
    m_pendingAutoLogin.store(1);
    if (!sendAutoLogin()) m_pendingAutoLogin.store(0);
  }
}

void MainFrame::effectsArchiveChecked(bool pending) {
  if (stopBegan()) return;
  if (pending) {
    sendUnzipEffect();
  } else if (effectCatalogueMissing()) {
    // Nothing to load and nothing shown yet: the pack asked for in a few
    // seconds is unpacked as soon as it is verified, so a first run shows
    // effects without a restart.
    bo_log(bo::common::LM_INFO, "effects: no catalogue yet, waiting for the first pack\n");
    m_effectsAwaitFirstPack.store(true);
  } else if (m_threadManager) {
    // Loads the effect materials that are unpacked already.
    m_threadManager->start();
  }
}

bool MainFrame::effectCatalogueMissing() {
  const std::wstring folder = AppFolders::effects_dir();
  for (int type = EffectTheme; type <= EffectTransitions; ++type) {
    const std::wstring name = effectTypeName(type) + L".cfg";
    const std::wstring file = AppFolders::path_combine(folder.c_str(), name.c_str());
    if (bo::utils::path_exists_w(file)) return false;
  }
  return true;
}

bool MainFrame::effectsArchivePending(const std::atomic<bool>* cancel) {
  GUI_Framework& gui = GUI_Framework::instance();
  const std::string md5 = bo::common::to_utf8_string(gui.get_config(L"effect_file_md5"));
  const std::wstring status = gui.get_config(L"effect_download_status");
  if (status != L"4" || md5.empty()) return false;
  const std::string pack = bo::common::to_utf8_string(
      AppFolders::path_combine(AppFolders::root_dir().c_str(), L"effect_temp/effects.zip"));
  const std::string digest = file_md5_hex(pack, cancel);
  // The server's digest may come in either case.
  return !digest.empty() && digest == upper(md5);
}

void MainFrame::sendUnzipEffect() {
  gui_service::host_send("service-name.basic.unzip-effect", 0, 0, 0, 0);
}

void MainFrame::effect_download_begin() {
  if (m_effectDownloadTimer) m_effectDownloadTimer->stop();
  if (stopBegan()) return;
  bo_log(bo::common::LM_INFO, "effects:download cmd\n");
  gui_service::host_send("service-name.basic.download-effect", 0, 0, 0, 0);
}

void MainFrame::readAccountConfig(RememberedAccount& account) {
  Memory_Buffer reply(nullptr, kConfigReplyBytes, 1);
  gui_service::host_send("service-name.basic.get-config", 0,
                         reinterpret_cast<std::intptr_t>(&reply), 0, 0);
  bo::common::Json_Document document;
  if (!document.parse(gui_service::reply_text(reply))) return;
  account.user_name = document.get_string(L"user_name");
  account.save_password = bo::common::json_node_get_bool(L"user_save_pwd", document);
  account.auto_login = bo::common::json_node_get_bool(L"user_auto_login", document);
  account.password.clear();
  // The password never lives in the configuration: the user service keeps
  // it in the secret store, and only an account that may log in by itself
  // needs it here.
  if (!account.save_password || !account.auto_login || account.user_name.empty()) return;
  std::string password;
  std::string why;
  const std::string name = bo::common::to_utf8_string(account.user_name);
  if (bo::platform::secret_store().lookup(name, &password, &why) ==
      bo::platform::Secret_Result::ok) {
    account.password = bo::common::to_wide(password);
  } else if (!why.empty()) {
    bo_log(bo::common::LM_INFO, "MainFrame::readAccountConfig: no remembered password: %s\n",
           why.c_str());
  }
  std::fill(password.begin(), password.end(), '\0');
}

void MainFrame::autoLogin() { sendAutoLogin(); }

bool MainFrame::sendAutoLogin() {
  const RememberedAccount& account = m_account;
  if (!account.auto_login || !account.save_password || account.user_name.empty() ||
      account.password.empty()) {
    bo_log(bo::common::LM_INFO, "Auto Login: login condition invalidate\n");
    return false;
  }
  bo_log(bo::common::LM_INFO, "Auto Login: login... \n");
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"user_id", account.user_name);
  bo::common::json_put_wstring(tree, L"password", account.password);
  bo::common::json_put_value_4(tree, L"user_save_pwd", true);
  bo::common::json_put_value_4(tree, L"user_auto_login", true);
  bo::common::json_put_value(tree, L"timeout", 100000);
  std::wstring payload = bo::common::json_to_wstring(tree);
  Memory_Buffer reply(nullptr, kLoginReplyBytes, 1);
  gui_service::host_send("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                         reinterpret_cast<std::intptr_t>("user_pl.login"),
                         reinterpret_cast<std::intptr_t>(payload.c_str()));
  std::fill(payload.begin(), payload.end(), L'\0');
  return true;
}
