/*
 * Gives each database test its own data folder and an in-memory log, and supplies sample works,
 * the expected table text and a plain SQLite connection. SetUp points XDG_DATA_HOME at a new
 * folder before anything asks for the saved folder, and TearDown closes the shared Sqlite object
 * before the variable moves on. Raw_Db uses the SQLite library directly, so its findings do not
 * depend on the class under test.
 */
#include "tests/services/gui/works/db/works_db_fixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>

#include "common/text/text_convert.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/works/db/sqlite.h"
#include "tests/support/test_env.h"

namespace works_test {

void Works_Db_Test::SetUp() {
  home_ = aro::test::make_temp_subdir("works");
  setenv("XDG_DATA_HOME", home_.c_str(), 1);
  log_.set_sinks(bo::common::MEM);
  log_.set_mask(bo::common::LM_DEBUG | bo::common::LM_INFO | bo::common::LM_WARNING |
                bo::common::LM_ERROR);
  bo::common::install_log(&log_, false);
}

void Works_Db_Test::TearDown() {
  // isOpen stays true until the last counted open is closed, so the loop also clears up after a
  // test that stopped at a failed assertion.
  Sqlite& db = Sqlite::instance();
  while (db.isOpen()) db.close();
  // The program log must let go of log_ before the fixture, which owns it, is destroyed.
  bo::common::install_log(nullptr, false);
  setenv("XDG_DATA_HOME", (aro::test::temp_dir() / "data").c_str(), 1);
}

std::filesystem::path Works_Db_Test::saved() const {
  return std::filesystem::path(bo::common::to_utf8_string(AppFolders::saved_dir()));
}

WorksInfo make_work(const std::wstring& name, const std::wstring& date,
                    const std::wstring& folder) {
  WorksInfo work;
  // The uuid is the primary key, so two works of the same name cannot both be stored in one table.
  work.file_uuid = L"uuid-" + name;
  work.file_id = 3;
  work.file_name = name;
  work.file_format = L"mp4";
  work.file_date = date;
  work.file_size = 1234567;
  // 61 seconds in microseconds.
  work.file_duration = 61'000'000;
  work.file_state = 0;
  work.item_id = 0;
  work.file_path = folder + L"/" + name + L".mp4";
  return work;
}

std::string first_version_table_text(const std::string& table) {
  const char* pieces[] = {
      "CREATE TABLE [photos_mv] (",
      "[file_uuid] CHAR, ",
      "[file_id] int, ",
      "[file_name] CHAR, ",
      "[file_format] CHAR, ",
      "[file_date] CHAR, ",
      "[file_size] long, ",
      "[file_duration] long, ",
      "[file_state] long, ",
      "[item_id] long, ",
      "[file_path] CHAR, ",
      "CONSTRAINT [sqlite_autoindex_photos_mv_1] PRIMARY KEY ([file_uuid] COLLATE NOCASE));"};
  std::string text;
  for (const char* piece : pieces) text += std::string(7, '\t') + piece;
  const std::string name = "photos_mv";
  // The name occurs twice, as the table and inside the constraint: for clip_video the latter
  // becomes sqlite_autoindex_clip_video_1. Moving on by the length of the new name keeps the
  // search from finding its own replacement, which would never end for photos_mv itself.
  for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += table.size())
    text.replace(at, name.size(), table);
  return text;
}

void touch(const std::filesystem::path& file, std::size_t bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'v');
}

Raw_Db::Raw_Db(const std::filesystem::path& file, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when the open fails, and it has to be closed; the
    // null then marks the object as not ok.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return;
  }
  // Wait up to five seconds for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(db_, 5000);
}

Raw_Db::~Raw_Db() { sqlite3_close_v2(db_); }

std::vector<std::string> Raw_Db::column(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    // The pointer is valid only until the next step, so the text is copied right away.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    out.push_back(text ? text : "");
  }
  sqlite3_finalize(s);
  return out;
}

bool Raw_Db::exec(const std::string& sql) {
  return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace works_test
