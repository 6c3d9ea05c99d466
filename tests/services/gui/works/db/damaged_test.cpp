// A damaged Works.db is found at the first open, kept aside untouched, and
// replaced by a new database whose older works are imported again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "services/gui/works/db/sqlite.h"
#include "tests/services/gui/works/db/works_db_fixture.h"
#include "tests/support/test_env.h"

namespace works_test {
namespace {

namespace fs = std::filesystem;

// Must match the page size of the built file, which make_full_database leaves at SQLite's default.
// Offset 2 * k_page = 8192 is then the start of the third page.
constexpr int k_page = 4096;

// A sound database of several pages, as an earlier run left it.
void make_full_database(const fs::path& file) {
  Raw_Db raw(file, true);
  ASSERT_TRUE(raw.ok());
  // The WAL mode is stored in the file itself, so later connections use it too.
  ASSERT_TRUE(raw.exec("PRAGMA journal_mode = WAL"));
  for (const char* table :
       {"photos_mv", "embelish_video", "connect_video", "clip_video", "clipconnect_video"})
    ASSERT_TRUE(raw.exec(first_version_table_text(table)));
  // One transaction around all the inserts avoids a commit for each of the 200 rows.
  ASSERT_TRUE(raw.exec("BEGIN"));
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    // The padding makes the file span several pages: 200 rows of 150 characters are 30000 bytes,
    // more than seven pages of 4096.
    ASSERT_TRUE(raw.exec("INSERT INTO photos_mv VALUES('u" + n + "', 0, 'work " + n + " " +
                         std::string(150, 'x') +
                         "', 'mp4', '2024/01/01 00:00', 1, 2, 0, 0, "
                         "'/nowhere/" +
                         n + ".mp4')"));
  }
  // This version is what makes importFinished() true for the sound database in the last test.
  ASSERT_TRUE(raw.exec("PRAGMA user_version = 1"));
  ASSERT_TRUE(raw.exec("COMMIT"));
}

void overwrite(const fs::path& file, std::size_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the existing content; writing alone would truncate
  // the file.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t n) {
  // The fixed seed yields the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(18);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Where needs_database is false, apply creates the file or folder itself and no database is built
// first.
struct Damage {
  const char* label;
  bool needs_database;
  std::function<void(const fs::path&)> apply;
};

using WorksDbDamaged = Works_Db_Test;

TEST_F(WorksDbDamaged, IsMovedAsideAndReplacedByANewDatabase) {
  // The cases cover SQLite's 100-byte header, a length that is no multiple of the page size, a bad
  // page behind an intact header, and things that never were a database.
  const Damage cases[] = {
      {"zeroed header", true, [](const fs::path& f) { overwrite(f, 0, std::string(100, '\0')); }},
      {"truncated", true, [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2 + 7); }},
      {"one page of random bytes", true,
       [](const fs::path& f) { overwrite(f, 2 * k_page, random_bytes(k_page)); }},
      {"a text file", false,
       [](const fs::path& f) { aro::test::write_file(f, "my works, one per line\n"); }},
      {"a folder", false, [](const fs::path& f) { fs::create_directories(f / "inside"); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh data folder per case: a file is checked once per run.
    home_ = aro::test::make_temp_subdir("damaged");
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    const fs::path file = db_file();
    if (c.needs_database) {
      make_full_database(file);
      // SQLite removes the log when the last connection closes cleanly. Without it, all content is
      // in the main file, so the damage cannot be made good from the log.
      ASSERT_FALSE(fs::exists(fs::path(file.string() + "-wal")));
    }
    c.apply(file);
    // A folder has no bytes to compare, so that case is recognised later by the subfolder inside
    // it.
    const bool was_folder = fs::is_directory(file);
    const std::string damaged = was_folder ? std::string() : aro::test::read_file(file);
    // The log may hold text from earlier cases, so only what is added after this point is
    // searched.
    const std::size_t log_before = log_text().size();

    Sqlite& db = Sqlite::instance();
    ASSERT_TRUE(db.openWorksDb());
    for (int kind = 1; kind <= 5; ++kind) EXPECT_TRUE(db.tableExists(kind)) << kind;
    EXPECT_EQ(db.selectCount(1), 0);
    EXPECT_FALSE(db.importFinished());
    // Kind 2 is stored in embelish_video, which the raw query at the end reads to prove that the
    // new file was written.
    EXPECT_TRUE(db.tryInsert(2, make_work(L"after")));
    db.close();

    // The damaged one is kept as it was, under a new name.
    std::vector<fs::path> aside;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    for (const auto& entry : fs::directory_iterator(saved()))
      if (entry.path().filename().string().rfind("Works.db.damaged-", 0) == 0)
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    if (was_folder) {
      EXPECT_TRUE(fs::is_directory(aside[0] / "inside"));
    } else {
      EXPECT_EQ(aro::test::read_file(aside[0]), damaged);
    }
    const std::string log = log_text().substr(log_before);
    EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
    EXPECT_NE(log.find(aside[0].string()), std::string::npos) << log;

    Raw_Db raw(file);
    EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(raw.column("SELECT file_name FROM embelish_video"),
              std::vector<std::string>{"after"});
  }
}

// The counterpart of the damage cases: a valid file must keep its 200 works and its finished
// import, with nothing moved aside or logged.
TEST_F(WorksDbDamaged, ASoundDatabaseIsLeftInPlace) {
  make_full_database(db_file());
  Sqlite& db = Sqlite::instance();
  ASSERT_TRUE(db.openWorksDb());
  EXPECT_EQ(db.selectCount(1), 200);
  EXPECT_TRUE(db.importFinished());
  db.close();
  for (const auto& entry : fs::directory_iterator(saved()))
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
  EXPECT_EQ(log_text().find("is damaged"), std::string::npos);
}

}  // namespace
}  // namespace works_test
