/*
 * Stands in for what surrounds the works screens: the host, the user's answers and the desktop.
 * SetUp points the data folder at a fresh directory, empties the shared log and configuration,
 * installs the runners and the host entry, then prepares the database. TearDown ends the upload
 * pools before it takes the runners away. Between the two, screens send messages into host_entry,
 * which files them in the containers below, while tests add works through their own database
 * sessions and read the results back.
 */
#include "tests/services/gui/works/works_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <fstream>
#include <mutex>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/qupload_panel_base.h"
#include "services/gui/works/works_client.h"
#include "tests/support/mev_json_payload.h"
#include "tests/support/test_env.h"

namespace works_test {
namespace {

// Held through the whole of host_entry, so a reader never sees a message half recorded. It is not
// recursive: nothing called from inside host_entry may use sent_messages() or sent_requests().
std::mutex g_lock;
std::map<std::wstring, std::wstring> g_config;
std::vector<std::string> g_sent;
std::vector<std::pair<std::string, std::string>> g_requests;

// Puts a backslash before each quote and backslash, so a"b becomes a\"b and cannot end its JSON
// string early.
std::wstring json_escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') out += L'\\';
    out += c;
  }
  return out;
}

// What the pointers mean depends on the message name: w2 is the buffer to fill for get-config, w4
// the payload for put-config, and w3 the target of a service request. Unknown names are logged and
// answered with 0 like the rest.
int host_entry(const char* message, std::intptr_t, std::intptr_t w2, std::intptr_t w3_,
               std::intptr_t w4) {
  void* p2 = reinterpret_cast<void*>(w2);
  void* p4 = reinterpret_cast<void*>(w4);
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.push_back(message ? message : "");
  const std::string name = message ? message : "";
  if (name == "service-find.mev-json") {
    const std::intptr_t w3 = w3_;
    const std::string target = w3 ? reinterpret_cast<const char*>(w3) : "";
    std::string payload;
    // The target decides whether w4 is narrow or wide text, so the cast has to follow it. A null
    // w4 still records the request, with an empty payload.
    if (p4 && aro::test::carries_command_packet(target.c_str()))
      payload = static_cast<const char*>(p4);
    else if (p4)
      payload = bo::common::to_utf8_string(static_cast<const wchar_t*>(p4));
    g_requests.emplace_back(target, payload);
  }
  if (name == "service-name.basic.get-config" && p2) {
    std::wstring text = L"{";
    bool first = true;
    for (const auto& [key, value] : g_config) {
      if (!first) text += L",";
      first = false;
      text += L"\"" + json_escape(key) + L"\":\"" + json_escape(value) + L"\"";
    }
    text += L"}";
    // The terminating null is copied too, so the buffer can be read as a wide C string: an empty
    // configuration, {}, gives three wide characters.
    static_cast<Memory_Buffer*>(p2)->append(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  } else if (name == "service-name.basic.put-config" && p4) {
    bo::common::Json_Document document;
    const std::wstring payload = static_cast<const wchar_t*>(p4);
    if (document.parse(payload)) {
      // One key per put in these screens: take it from the text.
      const std::size_t a = payload.find(L'"');
      // For {"works_delete_file":"1"} the quotes are found at 1 and 19, and the 17 characters
      // between them are the key.
      const std::size_t b = payload.find(L'"', a + 1);
      if (a != std::wstring::npos && b != std::wstring::npos) {
        const std::wstring key = payload.substr(a + 1, b - a - 1);
        g_config[key] = document.get_string(key);
      }
    }
  }
  return 0;
}

}  // namespace

// Returns the live map without taking the lock, so use it while no other thread can be sending
// host messages.
std::map<std::wstring, std::wstring>& config() { return g_config; }

std::filesystem::path fs_path(const std::wstring& path) {
  return std::filesystem::path(bo::common::to_utf8_string(path));
}

std::vector<std::pair<std::string, std::string>> sent_requests() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_requests;
}

std::vector<std::string> sent_messages() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent;
}

// The predicate is tested before the first turn: if it holds already, no event is processed. The
// short sleep keeps the loop from spinning while worker threads finish.
bool qt_wait(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void Works_Screen_Test::SetUp() {
  home_ = aro::test::make_temp_subdir("works");
  setenv("XDG_DATA_HOME", home_.c_str(), 1);
  setSkinRoot(ARO_TEST_SKIN_ROOT);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_config.clear();
    g_sent.clear();
    g_requests.clear();
  }
  resetLoginRecord();
  // No dialog is really run: its name is noted and 0, QDialog's rejected result, comes back. The
  // second site's form sits inside another dialog, hence the child search.
  upload_runners::setDialogRunner([this](QDialog* dialog) {
    std::string name = dialog->metaObject()->className();
    if (auto* form = dialog->findChild<SelectVideoDialog*>())
      name = "SelectVideoDialog:" + form->pathText().toStdString();
    dialogs_.push_back(name);
    return 0;
  });
  upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
    warnings_.push_back(text);
    return warning_answer_;
  });
  upload_runners::setUrlOpener([this](const QUrl& url) {
    urls_.push_back(url.toString());
    return true;
  });
  upload_runners::setFilesRunner(
      [](QWidget*, const QString&, const QString&, const QString&) { return QStringList(); });
  host_link::set_host_entry(&host_entry);
  WorksClient::setImportSettleTime(std::chrono::milliseconds(0));
  WorksClient::setPromptRunner([this](QWidget*, const QString& text) { prompts_.push_back(text); });
  // The order matters: the box's state is noted as shown, then the hook runs as if the box were
  // open, and the tick and answer are applied last.
  WorksClient::setConfirmRunner([this](WarningWnd::QWarningWnd& box) {
    boxes_checked_.push_back(box.isChecked());
    if (while_confirming_) while_confirming_();
    if (confirm_check_ >= 0) box.setChecked(confirm_check_ == 1);
    return confirm_answer_;
  });
  WorksClient::setFolderOpener([this](const QString& path) { folders_shown_.push_back(path); });
  WorksClient::setFileOpener([this](const QString& path) {
    files_opened_.push_back(path);
    return open_result_;
  });
  // remover_ is looked up at each call, so a test can make removals fail and then work again.
  // Without one the file is really deleted.
  WorksClient::setFileRemover([this](const QString& path) {
    if (remover_) return remover_(path);
    return QFile::remove(path);
  });
  // A database of this run, already imported (the import has tests of its
  // own): the page loads at once.
  Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
  Sqlite::instance().createWorksDb(Sqlite::worksDbPath());
  Sqlite::instance().setImportFinished();
}

void Works_Screen_Test::TearDown() {
  // The pages' listings may still be queued or running on the open-API
  // pool: they end here, as at the plug-in's stop, so none runs into the
  // next test or into the process's exit.
  shutdownUploadPools();
  // The runners set in SetUp capture this fixture, so none may stay installed once it is gone.
  upload_runners::setDialogRunner(nullptr);
  upload_runners::setWarningRunner(nullptr);
  upload_runners::setUrlOpener(nullptr);
  upload_runners::setFilesRunner(nullptr);
  resetLoginRecord();
  WorksClient::setPromptRunner(nullptr);
  WorksClient::setConfirmRunner(nullptr);
  WorksClient::setFolderOpener(nullptr);
  WorksClient::setFileOpener(nullptr);
  WorksClient::setFileRemover(nullptr);
  host_link::set_host_entry(nullptr);
  // The database object is shared by the whole process, so nothing may stay open on this test's
  // file when the next one starts.
  Sqlite& db = Sqlite::instance();
  while (db.isOpen()) db.close();
  setenv("XDG_DATA_HOME", (aro::test::temp_dir() / "data").c_str(), 1);
}

std::filesystem::path Works_Screen_Test::saved() const {
  return std::filesystem::path(bo::common::to_utf8_string(AppFolders::saved_dir()));
}

namespace {

// The counter runs on across tests, so uuids differ even for equal names: "a" stored twice gives
// 0000-1-a and then 0000-2-a. The path comes from the name alone, so both share one file.
WorksInfo make(const std::wstring& name, const std::wstring& date,
               const std::filesystem::path& folder) {
  static int counter = 0;
  WorksInfo work;
  work.file_uuid = L"0000-" + std::to_wstring(++counter) + L"-" + name;
  work.file_name = name;
  work.file_format = L"mp4";
  work.file_date = date;
  work.file_path =
      bo::common::to_wide((folder / (bo::common::to_utf8_string(name) + ".mp4")).string());
  return work;
}

}  // namespace

// size and duration go into the row only; the file gets 16 bytes whatever they say. The file is
// written and closed before the row is inserted, so a listing never meets a row still waiting for
// its file.
WorksInfo Works_Screen_Test::store_work(int kind, const std::wstring& name,
                                        const std::wstring& date, int64_t size, int64_t duration) {
  WorksInfo work = make(name, date, saved());
  work.file_size = size;
  work.file_duration = duration;
  std::ofstream(fs_path(work.file_path)) << std::string(16, 'x');
  Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
  EXPECT_TRUE(Sqlite::instance().tryInsert(kind, work));
  return work;
}

std::vector<std::wstring> Works_Screen_Test::stored_uuids(int kind) {
  Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
  std::vector<WorksInfo> rows;
  Sqlite::instance().rows(kind, &rows);
  std::vector<std::wstring> uuids;
  for (const WorksInfo& work : rows) uuids.push_back(work.file_uuid);
  return uuids;
}

}  // namespace works_test
