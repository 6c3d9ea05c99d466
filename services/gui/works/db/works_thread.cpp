#include "services/gui/works/db/works_thread.h"

#include <sys/stat.h>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/shell/app_folders.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/uuid_string.h"
#include "services/gui/works/db/works_tables.h"

namespace {

using bo::common::LM_INFO;

bool is_file(const std::wstring& path) {
  struct stat info;
  const std::string utf8 = bo::common::to_utf8_string(path);
  return !utf8.empty() && ::stat(utf8.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Worksthread::Worksthread(QObject* parent) : QThread(parent) {
  qRegisterMetaType<WorksInfo>("WorksInfo");
}

Worksthread::~Worksthread() {
  stop();
  wait();
}

quint64 Worksthread::load(int kind) {
  stop();
  wait();
  kind_.store(kind);
  const quint64 number = load_.fetch_add(1) + 1;
  stop_.store(false);
  start();
  return number;
}

void Worksthread::run() {
  const quint64 number = load_.load();
  bo_log(LM_INFO, "[INFO][Worksthread::run]: works thread begin\n");
  const int kind = kind_.load();
  if (!works_db::table_of_kind(kind)) return;
  const std::wstring folder = AppFolders::saved_dir();
  if (!AppFolders::exists(folder)) return;
  const std::wstring path = folder + L"/Works.db";
  const std::string path_utf8 = bo::common::to_utf8_string(path);
  const bool exists = is_file(path);
  bo_log(LM_INFO, "[Worksthread::run] works file name = %s, works count = %d, file exist = %d\n",
         path_utf8.c_str(), 0, exists ? 1 : 0);

  std::vector<WorksInfo> works;
  if (exists && !readWorks(path, kind, &works)) return;
  bo_log(LM_INFO, "[Worksthread::run end] works file name = %s, works count = %d\n",
         path_utf8.c_str(), static_cast<int>(works.size()));

  for (const WorksInfo& work : works) {
    QThread::yieldCurrentThread();
    if (stop_.load()) return;
    emit threadresult(work, number);
  }
  bo_log(LM_INFO, "[INFO][Worksthread::run]: works thread end\n");
}

bool Worksthread::readWorks(const std::wstring& path, int kind, std::vector<WorksInfo>* works) {
  Sqlite& db = Sqlite::instance();
  Sqlite::Session session(db, path);
  if (!session.isOpen()) {
    bo_log(LM_INFO, "[INFO][Worksthread::run]: sqlite open failed\n");
    return false;
  }
  if (!db.tableExists(kind)) {
    // The first load of a kind makes its table and shows nothing.
    db.createTable(kind);
    return false;
  }
  std::vector<WorksInfo> rows;
  if (!db.rows(kind, &rows)) {
    bo_log(LM_INFO, "[INFO][Worksthread::run2]: sqlite open failed\n");
    return false;
  }
  works->reserve(rows.size());
  for (WorksInfo& row : rows) {
    if (stop_.load()) break;
    if (!is_file(row.file_path)) continue;
    if (row.file_uuid.empty()) {
      // Stored once, so the work keeps this identity (and can be deleted
      // by it) at every later load.
      row.file_uuid = createUuidString().toStdWString();
      db.setMissingUuid(kind, row.file_path, row.file_uuid);
    }
    works->push_back(std::move(row));
  }
  return true;
}
