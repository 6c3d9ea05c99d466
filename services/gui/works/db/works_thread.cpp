#include "services/gui/works/db/works_thread.h"

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/uuid_string.h"
#include "services/gui/works/db/works_tables.h"
#include "services/gui/works/db/works_text.h"

namespace {

using bo::common::LM_INFO;

bool is_file(const char* path) {
  struct stat info;
  return path[0] && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

enum Text { UUID, NAME, FORMAT, DATE, PATH, TEXTS };

}  // namespace

// The texts stay in UTF-8, in one buffer, until the works reach the page's
// thread: a long list then costs a few large allocations on the loader
// thread rather than five per work.
struct Worksthread::Rows {
  struct Row {
    uint32_t at[TEXTS];
    uint32_t length[TEXTS];
    int32_t file_id;
    int32_t file_state;
    int64_t file_size;
    int64_t file_duration;
    int64_t item_id;
  };

  void add(const Sqlite::RowView& view) {
    Row& row = rows.emplace_back();
    const std::string_view texts[TEXTS] = {view.file_uuid, view.file_name, view.file_format,
                                           view.file_date, view.file_path};
    for (int t = 0; t < TEXTS; ++t) {
      row.at[t] = static_cast<uint32_t>(text.size());
      row.length[t] = static_cast<uint32_t>(texts[t].size());
      text.append(texts[t]);
      // NUL-ended, so a path goes to the system as it is.
      text.push_back('\0');
    }
    row.file_id = view.file_id;
    row.file_state = view.file_state;
    row.file_size = view.file_size;
    row.file_duration = view.file_duration;
    row.item_id = view.item_id;
  }
  std::string_view view(const Row& row, int t) const {
    return std::string_view(text.data() + row.at[t], row.length[t]);
  }
  const char* c_str(const Row& row, int t) const { return text.data() + row.at[t]; }

  std::string text;
  std::vector<Row> rows;
};

struct Worksthread::Batch {
  std::shared_ptr<const Rows> rows;
  quint64 number = 0;
  std::vector<uint32_t> kept;
  // A new uuid for a work stored without one, else empty; one per kept.
  std::vector<std::string> uuids;
};

Worksthread::Worksthread(QObject* parent) : QThread(parent) {
  qRegisterMetaType<WorksInfo>("WorksInfo");
}

Worksthread::~Worksthread() {
  stop();
  wait();
  std::lock_guard<std::mutex> ended(handover_lock_);
}

quint64 Worksthread::load(int kind) {
  stop();
  wait();
  { std::lock_guard<std::mutex> ended(handover_lock_); }
  kind_.store(kind);
  const quint64 number = load_.fetch_add(1) + 1;
  stop_.store(false);
  start();
  return number;
}

void Worksthread::run() {
  struct Ended {
    std::mutex& lock;
    ~Ended() { std::lock_guard<std::mutex> ended(lock); }
  } ended{handover_lock_};
  const quint64 number = load_.load();
  bo_log(LM_INFO, "[INFO][Worksthread::run]: works thread begin\n");
  const int kind = kind_.load();
  if (!works_db::table_of_kind(kind)) return;
  const std::wstring folder = AppFolders::saved_dir();
  if (!AppFolders::exists(folder)) return;
  const std::string path = bo::common::to_utf8_string(folder + L"/Works.db");
  const bool exists = is_file(path.c_str());
  bo_log(LM_INFO, "[Worksthread::run] works file name = %s, works count = %d, file exist = %d\n",
         path.c_str(), 0, exists ? 1 : 0);

  auto rows = std::make_shared<Rows>();
  int count = 0;
  if (exists) {
    // Open until the uuids of works stored without one are written back.
    Sqlite::Session session(Sqlite::instance(), bo::common::to_wide(path));
    if (!session.isOpen()) {
      bo_log(LM_INFO, "[INFO][Worksthread::run]: sqlite open failed\n");
      return;
    }
    if (!readRows(kind, rows.get())) return;
    count = handOut(kind, rows, number);
    if (count < 0) return;
  }
  bo_log(LM_INFO, "[Worksthread::run end] works file name = %s, works count = %d\n", path.c_str(),
         count);
  bo_log(LM_INFO, "[INFO][Worksthread::run]: works thread end\n");
}

bool Worksthread::readRows(int kind, Rows* rows) {
  Sqlite& db = Sqlite::instance();
  if (!db.tableExists(kind)) {
    // The first load of a kind makes its table and shows nothing.
    db.createTable(kind);
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(db.mutex());
  const std::size_t expected = static_cast<std::size_t>(db.selectCount(kind));
  rows->rows.reserve(expected);
  rows->text.reserve(expected * 160);
  if (!db.forEachRow(kind, [rows](const Sqlite::RowView& row) { rows->add(row); })) {
    bo_log(LM_INFO, "[INFO][Worksthread::run2]: sqlite open failed\n");
    return false;
  }
  return true;
}

int Worksthread::handOut(int kind, const std::shared_ptr<const Rows>& rows, quint64 number) {
  Sqlite& db = Sqlite::instance();
  int count = 0;
  // A few first, so the page fills at once; then larger batches, so a long
  // list does not cost one cross-thread event per work.
  std::size_t size = k_first_batch;
  auto batch = std::make_shared<Batch>();
  for (uint32_t i = 0; i < rows->rows.size(); ++i) {
    if (stop_.load()) return -1;
    const Rows::Row& row = rows->rows[i];
    if (!is_file(rows->c_str(row, PATH))) continue;
    std::string uuid;
    if (row.length[UUID] == 0) {
      // Stored once, so the work keeps this identity (and can be deleted
      // by it) at every later load.
      uuid = createUuidString().toStdString();
      db.setMissingUuid(kind, bo::common::to_wide(std::string(rows->view(row, PATH))),
                        bo::common::to_wide(uuid));
    }
    batch->kept.push_back(i);
    batch->uuids.push_back(std::move(uuid));
    ++count;
    if (batch->kept.size() < size) continue;
    batch->rows = rows;
    batch->number = number;
    post(std::move(batch));
    batch = std::make_shared<Batch>();
    size = k_batch;
  }
  if (!batch->kept.empty()) {
    batch->rows = rows;
    batch->number = number;
    post(std::move(batch));
  }
  return count;
}

bool Worksthread::event(QEvent* event) {
  { std::lock_guard<std::mutex> handed(handover_lock_); }
  return QThread::event(event);
}

void Worksthread::post(std::shared_ptr<Batch> batch) {
  std::lock_guard<std::mutex> handing(handover_lock_);
  QMetaObject::invokeMethod(
      this, [this, batch] { deliver(*batch); }, Qt::QueuedConnection);
}

void Worksthread::deliver(const Batch& batch) {
  const Rows& rows = *batch.rows;
  // One record for the batch, its texts' storage reused from work to work.
  WorksInfo work;
  for (std::size_t k = 0; k < batch.kept.size(); ++k) {
    if (stop_.load() || batch.number != load_.load()) return;
    const Rows::Row& row = rows.rows[batch.kept[k]];
    if (batch.uuids[k].empty()) {
      assign_wide(rows.view(row, UUID), &work.file_uuid);
    } else {
      assign_wide(batch.uuids[k], &work.file_uuid);
    }
    assign_wide(rows.view(row, PATH), &work.file_path);
    assign_wide(rows.view(row, NAME), &work.file_name);
    assign_wide(rows.view(row, FORMAT), &work.file_format);
    assign_wide(rows.view(row, DATE), &work.file_date);
    work.file_size = row.file_size;
    work.file_duration = row.file_duration;
    work.item_id = row.item_id;
    work.file_state = row.file_state;
    work.file_id = row.file_id;
    emit threadresult(work, batch.number);
  }
}
