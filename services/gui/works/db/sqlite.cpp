/*
 * Runs the statements on the works tables over one shared connection and looks after the life of
 * that connection and its file. A typical call takes lock_, gets the prepared statement of its
 * kind from statement_locked(), binds the values, steps it and lets a Used guard reset it on the
 * way out. Opening goes through open_locked(), which checks a file before its first use, and
 * connect_locked(), which installs it as db_; disconnect_locked() takes the connection and the
 * cached statements down together. Methods call one another with the lock held, so lock_ has to
 * stay recursive.
 */
#include "services/gui/works/db/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/works/db/works_tables.h"
#include "services/gui/works/db/works_text.h"

namespace {

using bo::common::LM_DEBUG;
using bo::common::LM_ERROR;
using bo::common::LM_INFO;

// The table text of the first version, kept byte for byte: every piece
// after seven tabs.
std::string table_text(const char* table) {
  // The column order is a contract: the INSERT text names no columns, so its ten values land by
  // position, file_uuid first and file_path tenth. The NOCASE key makes two uuids that differ only
  // in letter case collide.
  const std::string tabs(7, '\t');
  const std::string name(table);
  return tabs + "CREATE TABLE [" + name + "] (" + tabs + "[file_uuid] CHAR, " + tabs +
         "[file_id] int, " + tabs + "[file_name] CHAR, " + tabs + "[file_format] CHAR, " + tabs +
         "[file_date] CHAR, " + tabs + "[file_size] long, " + tabs + "[file_duration] long, " +
         tabs + "[file_state] long, " + tabs + "[item_id] long, " + tabs + "[file_path] CHAR, " +
         tabs + "CONSTRAINT [sqlite_autoindex_" + name + "_1] PRIMARY KEY ([file_uuid] COLLATE " +
         "NOCASE));";
}

// Creation order of the first version.
constexpr int k_creation_order[] = {1, 2, 4, 3, 5};

// Resets a statement and drops its bindings when the step is done.
class Used {
 public:
  // Declare it right after the null check, before the first bind: later calls share the cached
  // statement, and SQLite refuses new bindings on one that is still mid-step.
  explicit Used(sqlite3_stmt* s) : s_(s) {}
  ~Used() {
    if (!s_) return;
    // sqlite3_reset() returns the error of the last step once more, which the caller has already
    // dealt with, so it is dropped.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Used(const Used&) = delete;
  Used& operator=(const Used&) = delete;

 private:
  sqlite3_stmt* s_;
};

// utf8 is gone on return, so SQLITE_TRANSIENT makes SQLite take its own copy. data() is never
// null, so an empty text is stored as '' and not as NULL.
void bind_text(sqlite3_stmt* s, int index, const std::wstring& text) {
  const std::string utf8 = bo::common::to_utf8_string(text);
  sqlite3_bind_text(s, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// The text of a column, valid until the statement moves on.
std::string_view column_view(sqlite3_stmt* s, int column) {
  // The text is fetched before its length: this call may convert the value to UTF-8, and the byte
  // count then belongs to that form. NULL gives an empty view and so reads the same as ''.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  if (!text) return std::string_view();
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

std::wstring wide_of(std::string_view utf8) {
  std::wstring wide;
  assign_wide(utf8, &wide);
  return wide;
}

// The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff
// gives 11, SQLITE_CORRUPT. SQLITE_BUSY and the like stay out, so a locked file is not taken for a
// damaged one.
bool is_damage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// "<path>.damaged-<local time>", with a number added while that exists.
std::string aside_name(const std::string& path) {
  char stamp[32] = "0";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".damaged-" + stamp;
  std::string name = base;
  struct stat info;
  // lstat() also finds a dangling symbolic link, so such a name counts as taken. When the plain
  // name is taken, "-2" is tried first, then "-3".
  for (int n = 2; ::lstat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace

Sqlite::Sqlite() = default;

// Closes the connection even when some opens were not matched by a close().
Sqlite::~Sqlite() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  disconnect_locked();
}

bool Sqlite::open(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Counted before the outcome is known, so an open() that fails also needs its close().
  ++opens_;
  if (db_) return false;
  return open_locked(bo::common::to_utf8_string(path));
}

void Sqlite::close() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The test keeps a surplus close() from driving the count below zero and upsetting later pairs.
  if (opens_ > 0) --opens_;
  if (opens_ == 0) disconnect_locked();
}

bool Sqlite::isOpen() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return db_ != nullptr;
}

bool Sqlite::createWorksDb(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string utf8 = bo::common::to_utf8_string(path);
  // Worked out before the Session, which would otherwise settle for the connection that is already
  // open and put the tables into the wrong file.
  const bool other_file = db_ && utf8 != path_;
  bool made = false;
  if (!other_file) {
    // When this same file is already open, the Session only raises the count, and its end leaves
    // the connection up.
    Session session(*this, path);
    made = session.isOpen() && create_tables_locked();
  }
  if (!made) {
    bo_log(LM_DEBUG, "[INFO][create work db failed,path] %s\n", utf8.c_str());
    return false;
  }
  bo_log(LM_DEBUG, "[INFO][create work db success,path] %s\n", utf8.c_str());
  return true;
}

bool Sqlite::openWorksDb(const std::wstring& path) {
  const std::wstring file = path.empty() ? worksDbPath() : path;
  struct stat info;
  const std::string utf8 = bo::common::to_utf8_string(file);
  // Creating goes first because open() alone would make a missing file without tables. The result
  // is not used: open() gives the answer. An empty name skips this step, and open() then fails but
  // still counts.
  if (!utf8.empty() && ::stat(utf8.c_str(), &info) != 0) createWorksDb(file);
  return open(file);
}

std::wstring Sqlite::worksDbPath() {
  const std::wstring folder = AppFolders::saved_dir();
  if (!AppFolders::exists(folder)) return std::wstring();
  return folder + L"/Works.db";
}

void Sqlite::insert(int kind, const WorksInfo& work) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Checked here because insert_locked() returns without a log line when there is no connection.
  if (!db_) {
    bo_log(LM_INFO, "[Sqlite::insert]m_isOpen  = false\n");
    return;
  }
  insert_locked(kind, work, "Sqlite::insert");
}

bool Sqlite::tryInsert(int kind, const WorksInfo& work) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return insert_locked(kind, work, "Sqlite::tryInsert");
}

bool Sqlite::insert_locked(int kind, const WorksInfo& work, const char* caller) {
  sqlite3_stmt* s = statement_locked(INSERT, kind);
  if (!s) return false;
  Used used(s);
  // Parameters count from 1 and follow the column order of table_text(). A file_uuid that is
  // already stored shows up as an error of the step, not of the bind.
  bind_text(s, 1, work.file_uuid);
  sqlite3_bind_int(s, 2, work.file_id);
  bind_text(s, 3, work.file_name);
  bind_text(s, 4, work.file_format);
  bind_text(s, 5, work.file_date);
  sqlite3_bind_int64(s, 6, work.file_size);
  sqlite3_bind_int64(s, 7, work.file_duration);
  sqlite3_bind_int(s, 8, work.file_state);
  sqlite3_bind_int64(s, 9, work.item_id);
  bind_text(s, 10, work.file_path);
  if (sqlite3_step(s) == SQLITE_DONE) return true;
  bo_log(LM_INFO, "%s: %s\n", caller, sqlite3_errmsg(db_));
  return false;
}

int Sqlite::selectCount(int kind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(COUNT, kind);
  if (!s) return 0;
  Used used(s);
  return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
}

// 0 is also the state of a work never uploaded, so the answer does not tell that from a missing
// row or a failed read.
int Sqlite::selectInt(int kind, const std::wstring& file_path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(STATE, kind);
  if (!s) return 0;
  Used used(s);
  bind_text(s, 1, file_path);
  return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
}

bool Sqlite::updateState(int kind, const std::wstring& file_path, int state) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(UPDATE_STATE, kind);
  if (!s) return false;
  Used used(s);
  sqlite3_bind_int(s, 1, state);
  bind_text(s, 2, file_path);
  // SQLITE_DONE says that the update ran, not that a row matched: a file_path that is not stored
  // gives true as well.
  return sqlite3_step(s) == SQLITE_DONE;
}

bool Sqlite::deleteWork(int kind, const std::wstring& file_uuid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(DELETE_WORK, kind);
  if (!s) return false;
  Used used(s);
  bind_text(s, 1, file_uuid);
  // True as well when no row had this uuid.
  return sqlite3_step(s) == SQLITE_DONE;
}

bool Sqlite::rows(int kind, std::vector<WorksInfo>* out) {
  out->clear();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The count only sizes the vector; a failed count gives 0 and reserves nothing. The lock is held
  // through the read, so no other thread changes the table through this connection in between.
  out->reserve(static_cast<std::size_t>(selectCount(kind)));
  const bool read = forEachRow(kind, [out](const RowView& row) {
    WorksInfo& work = out->emplace_back();
    work.file_uuid = wide_of(row.file_uuid);
    work.file_id = row.file_id;
    work.file_name = wide_of(row.file_name);
    work.file_format = wide_of(row.file_format);
    work.file_date = wide_of(row.file_date);
    work.file_size = row.file_size;
    work.file_duration = row.file_duration;
    work.file_state = row.file_state;
    work.item_id = row.item_id;
    work.file_path = wide_of(row.file_path);
  });
  // A read that breaks off midway has already filled part of out, and a partial list must not pass
  // for the whole one.
  if (!read) out->clear();
  return read;
}

bool Sqlite::forEachRow(int kind, const std::function<void(const RowView&)>& each) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(ROWS, kind);
  if (!s) return false;
  Used used(s);
  RowView row;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // Columns count from 0 here and follow the SELECT list in statement_text(). The views point
    // into the statement's own memory, which the next step may reuse.
    row.file_uuid = column_view(s, 0);
    row.file_id = sqlite3_column_int(s, 1);
    row.file_name = column_view(s, 2);
    row.file_format = column_view(s, 3);
    row.file_date = column_view(s, 4);
    row.file_size = sqlite3_column_int64(s, 5);
    row.file_duration = sqlite3_column_int64(s, 6);
    row.file_state = sqlite3_column_int(s, 7);
    row.item_id = sqlite3_column_int64(s, 8);
    row.file_path = column_view(s, 9);
    // The callback runs while this statement is mid-step. It may use other statements, but rows()
    // or forEachRow() for the same kind would step and reset this very one.
    each(row);
  }
  if (rc == SQLITE_DONE) return true;
  bo_log(LM_INFO, "Sqlite::rows: %s\n", sqlite3_errmsg(db_));
  return false;
}

bool Sqlite::setMissingUuid(int kind, const std::wstring& file_path,
                            const std::wstring& file_uuid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(SET_UUID, kind);
  if (!s) return false;
  Used used(s);
  bind_text(s, 1, file_uuid);
  bind_text(s, 2, file_path);
  // The change count decides: an update that finds no row without a uuid also ends in SQLITE_DONE,
  // but with 0 changes. A uuid already in use breaks the key and fails the step.
  return sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool Sqlite::storedPaths(int kind, std::set<std::wstring>* out) {
  out->clear();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(PATHS, kind);
  if (!s) return false;
  Used used(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) out->insert(wide_of(column_view(s, 0)));
  // Unlike in rows(), the paths read before a failure stay in out.
  return rc == SQLITE_DONE;
}

bool Sqlite::tableExists(int kind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement_locked(TABLE_EXISTS, kind);
  if (!s) return false;
  Used used(s);
  // SQLITE_STATIC makes no copy, so the name has to stay in place until used clears the binding. A
  // kind without a name has already been turned away by statement_locked().
  sqlite3_bind_text(s, 1, works_db::table_of_kind(kind), -1, SQLITE_STATIC);
  return sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 1;
}

bool Sqlite::createTable(int kind) {
  const char* table = works_db::table_of_kind(kind);
  if (!table) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!db_) return false;
  // Asked first because the CREATE TABLE text has no IF NOT EXISTS and would fail on an existing
  // table.
  if (tableExists(kind)) return true;
  return exec_locked(table_text(table).c_str());
}

bool Sqlite::importFinished() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!db_) return false;
  // Prepared anew at each call, as the cache is laid out by kind and this value belongs to the
  // whole file. A new database has user_version 0 and so counts as not imported.
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr) != SQLITE_OK) return false;
  const bool finished =
      sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == k_import_finished;
  sqlite3_finalize(s);
  return finished;
}

bool Sqlite::setImportFinished() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!db_) return false;
  static const std::string text = "PRAGMA user_version = " + std::to_string(k_import_finished);
  return exec_locked(text.c_str());
}

Sqlite::Transaction::Transaction(Sqlite& db) : db_(db), lock_(db.lock_) {
  // IMMEDIATE asks for the write lock at once, so a busy database is met here and not halfway
  // through the writes. Inside another transaction BEGIN fails, and active_ stays false.
  active_ = db_.db_ && db_.exec_locked("BEGIN IMMEDIATE");
}

Sqlite::Transaction::~Transaction() {
  // The member lock_ is released only after this body, so no other thread gets in before the
  // ROLLBACK.
  if (active_) db_.exec_locked("ROLLBACK");
}

bool Sqlite::Transaction::commit() {
  if (!active_) return false;
  // active_ stays true when COMMIT fails, so the destructor still rolls back.
  if (!db_.exec_locked("COMMIT")) return false;
  active_ = false;
  return true;
}

bool Sqlite::open_locked(const std::string& path) {
  if (path.empty()) return false;
  // The path is noted only after a successful connect, so a file whose open failed is checked
  // again next time.
  const bool first = checked_.count(path) == 0;
  if (first) {
    const std::string damage = damage_locked(path);
    if (!damage.empty()) {
      const std::string aside = aside_name(path);
      // The main file moves first: if that fails, nothing has been touched yet, and the open fails
      // too.
      if (::rename(path.c_str(), aside.c_str()) != 0) {
        bo_log(LM_ERROR, "Sqlite::open: %s is damaged (%s) and cannot be moved aside: %s\n",
               path.c_str(), damage.c_str(), std::strerror(errno));
        return false;
      }
      // The log of the damaged file belongs to it; a new file must not
      // replay it.
      ::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
      ::rename((path + "-journal").c_str(), (aside + "-journal").c_str());
      ::unlink((path + "-shm").c_str());
      bo_log(LM_ERROR,
             "Sqlite::open: %s is damaged (%s); kept as %s, a new works database is made and "
             "the older works are imported again\n",
             path.c_str(), damage.c_str(), aside.c_str());
      if (!connect_locked(path) || !create_tables_locked()) {
        // Without this, db_ could stay set after a false answer when only the tables failed.
        disconnect_locked();
        return false;
      }
      checked_.insert(path);
      return true;
    }
  }
  if (!connect_locked(path)) return false;
  if (first) checked_.insert(path);
  return true;
}

// Empty when the file is sound or missing (or cannot be read for a reason
// that is not damage, which the open then reports); else what is wrong.
std::string Sqlite::damage_locked(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::string();
  if (!S_ISREG(info.st_mode)) return "not a file";
  sqlite3* db = nullptr;
  // A connection of its own, without SQLITE_OPEN_CREATE: the check creates no database and leaves
  // db_ alone.
  int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  std::string damage;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, k_busy_timeout_ms);
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        // quick_check gives the single row "ok" for a sound file, else rows that describe
        // problems, of which the first is kept.
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!first || std::strcmp(first, "ok") != 0) damage = first ? first : "check failed";
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
  }
  // An error of the open, the prepare or the step counts too, if it means damage. A busy file
  // leaves damage empty.
  if (damage.empty() && is_damage(rc)) damage = sqlite3_errstr(rc);
  // SQLite can hand out a handle even when the open fails, so it is closed in either case; closing
  // null does nothing.
  sqlite3_close_v2(db);
  return damage;
}

bool Sqlite::connect_locked(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    bo_log(LM_INFO, "Sqlite::open: %s: %s\n", path.c_str(), sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return false;
  }
  db_ = db;
  path_ = path;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, k_busy_timeout_ms);
  // The log mode is stored in the file; the sync level is per connection.
  if (!exec_locked("PRAGMA journal_mode = WAL") || !exec_locked("PRAGMA synchronous = FULL")) {
    disconnect_locked();
    return false;
  }
  return true;
}

void Sqlite::disconnect_locked() {
  // Statements go before the connection, which sqlite3_close_v2() would otherwise keep alive
  // behind them. Emptied slots make statement_locked() prepare afresh on the next connection.
  // opens_ is left alone, as a failed open still has its close() to come.
  for (auto& by_kind : statements_) {
    for (sqlite3_stmt*& s : by_kind) {
      sqlite3_finalize(s);
      s = nullptr;
    }
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  path_.clear();
}

bool Sqlite::create_tables_locked() {
  if (!db_) return false;
  bool all = true;
  // createTable() stands left of && so that one failure does not keep the remaining tables from
  // being tried.
  for (int kind : k_creation_order) all = createTable(kind) && all;
  return all;
}

bool Sqlite::exec_locked(const char* sql) {
  if (!db_) return false;
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  bo_log(LM_INFO, "Sqlite: %s: %s\n", sql, error ? error : "failed");
  // SQLite allocated the message, so SQLite has to free it; null is allowed.
  sqlite3_free(error);
  return false;
}

std::string Sqlite::statement_text(Statement which, const std::string& t) {
  switch (which) {
    case INSERT: return "INSERT INTO " + t + " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    case COUNT: return "SELECT Count(1) FROM " + t;
    case STATE: return "SELECT file_state FROM " + t + " WHERE file_path = ?1";
    case UPDATE_STATE: return "UPDATE " + t + " SET file_state = ?1 WHERE file_path = ?2";
    case DELETE_WORK:
      // The key's index compares without case; so must the lookup.
      return "DELETE FROM " + t + " WHERE file_uuid = ?1 COLLATE NOCASE";
    case ROWS:
      // file_date is text, but its fixed-width form sorts by time: "2024/01/31 09:00" comes before
      // "2024/01/04 22:15" in this descending order.
      return "SELECT file_uuid, file_id, file_name, file_format, file_date, file_size, "
             "file_duration, file_state, item_id, file_path FROM " +
             t + " ORDER BY file_date DESC";
    case SET_UUID:
      // The subquery picks a single rowid. Without it, several rows of one file would be given the
      // same uuid and break the key.
      return "UPDATE " + t + " SET file_uuid = ?1 WHERE rowid = (SELECT rowid FROM " + t +
             " WHERE (file_uuid IS NULL OR file_uuid = '') AND file_path = ?2 LIMIT 1)";
    case PATHS: return "SELECT file_path FROM " + t;
    case TABLE_EXISTS: return "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1";
    case STATEMENT_COUNT: break;
  }
  return std::string();
}

sqlite3_stmt* Sqlite::statement_locked(Statement which, int kind) {
  const char* table = works_db::table_of_kind(kind);
  // A kind without a table stops here, before it is used as an index.
  if (!table || !db_) return nullptr;
  // s refers to the cache slot itself, so the prepare below fills the cache directly.
  sqlite3_stmt*& s = statements_[which][kind - works_db::k_first_kind];
  if (s) return s;
  const std::string text = statement_text(which, table);
  if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
      SQLITE_OK) {
    // A missing table is prepared again once it exists.
    bo_log(LM_INFO, "Sqlite: %s: %s\n", text.c_str(), sqlite3_errmsg(db_));
    s = nullptr;
  }
  return s;
}
