#pragma once
// What the works database tests share: a private data folder per test (so
// each test has its own "saved" folder and Works.db), the program log kept
// in memory, a raw connection for looking at the file from outside, and
// works made up for the tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/log/log_manager.h"
#include "services/gui/works/db/works_info.h"

struct sqlite3;

namespace works_test {

class Works_Db_Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The per-test "saved" folder and the database file in it.
  std::filesystem::path saved() const;
  std::filesystem::path db_file() const { return saved() / "Works.db"; }
  std::wstring db_path() const { return db_file().wstring(); }
  std::string log_text() { return log_.memory_text(); }

  std::filesystem::path home_;
  bo::common::Log_Manager log_;
};

// A work with the given name and date; the path and uuid follow from name.
WorksInfo make_work(const std::wstring& name, const std::wstring& date = L"2024/01/02 03:04",
                    const std::wstring& folder = L"/nowhere");

// The table text of the first version: twelve pieces, each after seven
// tabs.
std::string first_version_table_text(const std::string& table);

// A real file of some bytes (for works the loader must find).
void touch(const std::filesystem::path& file, std::size_t bytes = 16);

// A connection of its own to a database file, for looking from outside.
class Raw_Db {
 public:
  // create: make a missing file (a database from an earlier run).
  explicit Raw_Db(const std::filesystem::path& file, bool create = false);
  ~Raw_Db();
  Raw_Db(const Raw_Db&) = delete;
  Raw_Db& operator=(const Raw_Db&) = delete;
  bool ok() const { return db_ != nullptr; }
  // First column of every row, as text ("" for NULL); empty on failure.
  std::vector<std::string> column(const std::string& sql);
  bool exec(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace works_test
