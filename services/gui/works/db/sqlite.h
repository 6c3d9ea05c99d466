#pragma once
// The works database: one SQLite file, "Works.db" in the per-user folder
// "saved", with one table per kind of work (works_tables.h). Sqlite owns the
// only connection to it, which every thread shares: the library runs it in
// its serialised mode, and the database lock (recursive) keeps one caller's
// statement, or one caller's transaction, whole.
//
// Opens are counted: open() answers false when the connection is already
// open (and the statements then run on that connection), but every open()
// is matched by one close(), and the connection closes at the last close(),
// so no user closes it under another. Session does the pairing.
//
// Values reach SQL only as bound parameters; table names only from the
// fixed map of kinds. Statements are prepared once per connection.
//
// The file is kept crash safe: write-ahead log, full sync at each commit.
// The first open of a file in a run checks it; a damaged file (not a
// database, a bad page, a folder of that name) is moved aside as
// "Works.db.damaged-<time>" and a new database with the five tables takes
// its place, its older catalogues not yet imported.

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/module/singleton.h"
#include "services/gui/works/db/works_info.h"

struct sqlite3;
struct sqlite3_stmt;

class Sqlite : public bo::common::Singleton<Sqlite> {
 public:
  // PRAGMA user_version once the older catalogues have been imported.
  static constexpr int k_import_finished = 1;
  static constexpr int k_busy_timeout_ms = 5000;

  Sqlite();
  ~Sqlite();
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // The database lock, for a caller that runs several statements as one
  // step (Transaction takes it for its whole life).
  std::recursive_mutex& mutex() { return lock_; }

  // Counts one open. Opens the file at path (creating a missing file) when
  // the connection is closed and answers whether that worked; answers false
  // when it is already open.
  bool open(const std::wstring& path);
  // Undoes one open; the last one closes the connection.
  void close();
  bool isOpen() const;

  // Makes the file at path (and the tables it lacks) and closes it again.
  // False when it cannot be opened, or while another file is open.
  bool createWorksDb(const std::wstring& path);
  // open() of path, or of worksDbPath() when path is empty, after making a
  // missing file with createWorksDb(). Always counts as one open.
  bool openWorksDb(const std::wstring& path = std::wstring());
  // "Works.db" in the "saved" folder; empty when that folder cannot be made.
  static std::wstring worksDbPath();

  // One new row for a work of the kind; never replaces a row (a file_uuid
  // that is stored already, in any letter case, fails). insert() logs when
  // the connection is closed and reports nothing; tryInsert() answers
  // whether the row was written.
  void insert(int kind, const WorksInfo& work);
  bool tryInsert(int kind, const WorksInfo& work);
  // Number of works of the kind; 0 when none or on failure.
  int selectCount(int kind);
  // The upload state of the work with this file; 0 when there is none.
  int selectInt(int kind, const std::wstring& file_path);
  // Sets the upload state of the works with this file.
  bool updateState(int kind, const std::wstring& file_path, int state);
  // Removes the work with this uuid (letter case ignored).
  bool deleteWork(int kind, const std::wstring& file_uuid);
  // One row as the statement holds it: texts in UTF-8, valid only during
  // the call that receives it.
  struct RowView {
    std::string_view file_uuid, file_name, file_format, file_date, file_path;
    int32_t file_id = 0;
    int32_t file_state = 0;
    int64_t file_size = 0;
    int64_t file_duration = 0;
    int64_t item_id = 0;
  };
  // Every work of the kind, newest file_date first; false (out empty) when
  // the table is missing or cannot be read.
  bool rows(int kind, std::vector<WorksInfo>* out);
  // The same rows handed to each one by one, under the database lock.
  bool forEachRow(int kind, const std::function<void(const RowView&)>& each);
  // Gives the first row of this file that has no uuid the uuid.
  bool setMissingUuid(int kind, const std::wstring& file_path, const std::wstring& file_uuid);
  // The files of the kind's works.
  bool storedPaths(int kind, std::set<std::wstring>* out);
  bool tableExists(int kind);
  // Creates the kind's table unless it exists.
  bool createTable(int kind);

  // Whether the older catalogues were imported into this file.
  bool importFinished();
  // Records that they were; run it inside the import's transaction.
  bool setImportFinished();

  // One open() matched by its close().
  class Session {
   public:
    Session(Sqlite& db, const std::wstring& path) : db_(db) { db_.open(path); }
    ~Session() { db_.close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool isOpen() const { return db_.isOpen(); }

   private:
    Sqlite& db_;
  };

  // Holds the database lock and one transaction; rolled back unless
  // committed. Not nested.
  class Transaction {
   public:
    explicit Transaction(Sqlite& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return active_; }
    bool commit();

   private:
    Sqlite& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool active_ = false;
  };

 private:
  enum Statement {
    INSERT,
    COUNT,
    STATE,
    UPDATE_STATE,
    DELETE_WORK,
    ROWS,
    SET_UUID,
    PATHS,
    TABLE_EXISTS,
    STATEMENT_COUNT
  };
  static constexpr int k_kinds = 5;

  static std::string statement_text(Statement which, const std::string& table);

  // These expect lock_ to be held.
  bool open_locked(const std::string& path);
  bool connect_locked(const std::string& path);
  void disconnect_locked();
  std::string damage_locked(const std::string& path);
  bool create_tables_locked();
  bool exec_locked(const char* sql);
  sqlite3_stmt* statement_locked(Statement which, int kind);
  bool insert_locked(int kind, const WorksInfo& work, const char* caller);

  mutable std::recursive_mutex lock_;
  sqlite3* db_ = nullptr;
  int opens_ = 0;
  std::string path_;
  // Files already checked in this run.
  std::set<std::string> checked_;
  sqlite3_stmt* statements_[STATEMENT_COUNT][k_kinds] = {};
};
