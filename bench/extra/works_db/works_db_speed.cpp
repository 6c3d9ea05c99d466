// The works database against the plain sqlite3 library, same work on both
// sides, in one run:
//   load:   10,000 works of one kind (their files present) through the
//           works loader until the last one has reached the receiving
//           thread, against a plain loop that prepares the same query,
//           steps it, reads the ten columns and looks at each file;
//   import: a 10,000-entry list file through the import thread until it
//           has ended, against a plain loop on a thread of its own that
//           reads and parses the same file (jsoncpp), looks at each file,
//           inserts the same rows in one transaction and deletes the file.
// Each side runs five times, alternating; the best times are compared.
// Prints figures and the ratios; checks nothing.

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_load_old_thread.h"
#include "services/gui/works/db/works_thread.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_works = 10000;
constexpr int k_runs = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path g_files;

std::string file_of(int i) { return (g_files / ("work" + std::to_string(i) + ".mp4")).string(); }

WorksInfo work_of(int i) {
  WorksInfo w;
  w.file_uuid = L"bench-" + std::to_wstring(i);
  w.file_name = L"my holiday video " + std::to_wstring(i);
  w.file_format = L"mp4";
  w.file_date = L"2024/01/" + std::to_wstring(10 + i % 20) + L" 12:00";
  w.file_size = 1000000 + i;
  w.file_duration = 60000000LL * (i % 90);
  w.file_path = bo::common::to_wide(file_of(i));
  return w;
}

// Loader: until the last work has reached this thread.
double load_through_loader(int kind) {
  Worksthread thread;
  QEventLoop loop;
  int received = 0;
  QObject::connect(&thread, &Worksthread::threadresult, &loop, [&](const WorksInfo&, quint64) {
    if (++received == k_works) loop.quit();
  });
  const auto start = Clock::now();
  thread.load(kind);
  loop.exec();
  const double ms = ms_since(start);
  thread.wait();
  return received == k_works ? ms : -1;
}

// The plain loop over the same query.
double load_plain(const std::string& db_file, const char* table) {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const std::string sql =
      "SELECT file_uuid, file_id, file_name, file_format, file_date, file_size, file_duration, "
      "file_state, item_id, file_path FROM " +
      std::string(table) + " ORDER BY file_date DESC";
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  int present = 0;
  long long sum = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c : {0, 2, 3, 4}) sum += sqlite3_column_bytes(s, c);
    sum += sqlite3_column_int(s, 1) + sqlite3_column_int64(s, 5) + sqlite3_column_int64(s, 6) +
           sqlite3_column_int(s, 7) + sqlite3_column_int64(s, 8);
    const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(s, 9));
    struct stat info;
    if (path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode)) ++present;
  }
  sqlite3_finalize(s);
  sqlite3_close_v2(db);
  const double ms = ms_since(start);
  return present == k_works && sum != 0 ? ms : -1;
}

std::string list_text() {
  std::string text = "{\"video_works\":[";
  for (int i = 0; i < k_works; ++i) {
    if (i) text += ",";
    text += "{\"file_path\":\"" + file_of(i) +
            "\",\"file_id\":\"1\",\"file_name\":\"my holiday video " + std::to_string(i) +
            "\",\"file_format\":\"mp4\",\"create_date\":\"2015/06/07 08:09\",\"file_size\":\"" +
            std::to_string(1000000 + i) +
            "\",\"file_duration\":\"60000000\",\"file_state\":"
            "\"0\",\"item_id\":\"0\",\"file_uuid\":\"list-" +
            std::to_string(i) + "\"}";
  }
  return text + "]}";
}

void make_empty_db(const fs::path& file) {
  fs::remove(file);
  Sqlite& db = Sqlite::instance();
  db.createWorksDb(file.wstring());
}

// The import of the list file, from the start of its thread to its end.
double import_through_loader(const fs::path& list, const std::string& text, const fs::path& db) {
  make_empty_db(db);
  std::ofstream(list, std::ios::binary) << text;
  WorksLoadOldthread import;
  import.setSettleTime(std::chrono::milliseconds(0));
  const auto start = Clock::now();
  import.start();
  import.wait();
  const double ms = ms_since(start);
  const bool ok = !fs::exists(list);
  Sqlite::Session session(Sqlite::instance(), db.wstring());
  return ok && Sqlite::instance().selectCount(1) == k_works ? ms : -1;
}

std::string value_text(const Json::Value& v) { return v.isString() ? v.asString() : ""; }

long long value_number(const Json::Value& v) {
  return v.isString() ? std::strtoll(v.asCString(), nullptr, 10) : 0;
}

// The plain loop: the same file read, parsed, checked and inserted, on a
// thread of its own as the import is.
double import_plain_on_thread(const fs::path& list, const fs::path& db_file,
                              Clock::time_point start);

double import_plain(const fs::path& list, const std::string& text, const fs::path& db_file) {
  make_empty_db(db_file);
  std::ofstream(list, std::ios::binary) << text;
  double ms = -1;
  const auto start = Clock::now();
  std::thread thread([&] { ms = import_plain_on_thread(list, db_file, start); });
  thread.join();
  return ms;
}

double import_plain_on_thread(const fs::path& list, const fs::path& db_file,
                              Clock::time_point start) {
  std::ifstream in(list, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string content = bytes.str();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  reader->parse(content.data(), content.data() + content.size(), &root, &errors);

  sqlite3* db = nullptr;
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO photos_mv VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                     -1, &s, nullptr);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  int written = 0;
  for (const Json::Value& item : root["video_works"]) {
    const std::string path = value_text(item["file_path"]);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::string uuid = value_text(item["file_uuid"]);
    const std::string name = value_text(item["file_name"]);
    const std::string format = value_text(item["file_format"]);
    const std::string date = value_text(item["create_date"]);
    sqlite3_bind_text(s, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, static_cast<int>(value_number(item["file_id"])));
    sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, format.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, date.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 6, value_number(item["file_size"]));
    sqlite3_bind_int64(s, 7, value_number(item["file_duration"]));
    sqlite3_bind_int(s, 8, static_cast<int>(value_number(item["file_state"])));
    sqlite3_bind_int64(s, 9, value_number(item["item_id"]));
    sqlite3_bind_text(s, 10, path.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_DONE) ++written;
    sqlite3_reset(s);
  }
  sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(s);
  sqlite3_close_v2(db);
  fs::remove(list);
  const double ms = ms_since(start);
  return written == k_works ? ms : -1;
}

void report(const char* what, std::vector<double> ours, std::vector<double> plain) {
  std::sort(ours.begin(), ours.end());
  std::sort(plain.begin(), plain.end());
  if (ours.front() < 0 || plain.front() < 0) {
    std::printf("%s: a run failed\n", what);
    return;
  }
  std::printf(
      "%s: works db %.1f ms (median %.1f), plain sqlite3 %.1f ms (median %.1f), ratio %.2f\n", what,
      ours.front(), ours[ours.size() / 2], plain.front(), plain[plain.size() / 2],
      ours.front() / plain.front());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  char folder_template[] = "/tmp/aro-bench-works-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) return 1;
  const fs::path root(folder);
  setenv("XDG_DATA_HOME", folder, 1);
  // The program log stays quiet, as it is in a release run without a file.
  bo::common::current_log()->set_sinks(0);
  g_files = root / "videos";
  fs::create_directories(g_files);
  for (int i = 0; i < k_works; ++i) std::ofstream(file_of(i)) << "v";

  const fs::path saved = bo::common::to_utf8_string(AppFolders::saved_dir());
  const fs::path db_file = saved / "Works.db";
  Sqlite& db = Sqlite::instance();
  db.createWorksDb(db_file.wstring());
  {
    Sqlite::Session session(db, db_file.wstring());
    Sqlite::Transaction transaction(db);
    for (int i = 0; i < k_works; ++i) db.tryInsert(2, work_of(i));
    transaction.commit();
  }

  std::vector<double> ours, plain;
  for (int run = 0; run < k_runs; ++run) {
    ours.push_back(load_through_loader(2));
    plain.push_back(load_plain(db_file.string(), "embelish_video"));
  }
  report("load 10000 works", ours, plain);

  const std::string text = list_text();
  const fs::path list = saved / "photos_mv.cfg";
  ours.clear();
  plain.clear();
  for (int run = 0; run < k_runs; ++run) {
    ours.push_back(import_through_loader(list, text, db_file));
    plain.push_back(import_plain(list, text, db_file));
  }
  report("import a 10000-entry list", ours, plain);

  fs::remove_all(root);
  return 0;
}
