/*
 * Carries the works of older catalogues into the works database on a background thread and then
 * signals the end. importOldWorks() gathers from the .cfg lists in the saved folder; only when
 * none of them can be read does it turn to the lists without extension and to the video files in
 * the save folders. The works wait in gathered_, one slot per kind, until save_works_data() writes
 * them in one transaction and then removes the .cfg lists that were taken over whole. stop_ is
 * polled along the way, and a stop seen before the commit leaves the stored rows and the lists as
 * they were.
 */
#include "services/gui/works/db/works_load_old_thread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include <json/json.h>

#include "common/fs/dir_handle.h"
#include "common/fs/file_utils.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/works/db/media_duration.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/uuid_string.h"
#include "services/gui/works/db/works_tables.h"

namespace {

using bo::common::LM_ERROR;
using bo::common::LM_INFO;
using bo::common::to_utf8_string;
using bo::common::to_wide;

// Kinds with older catalogues, in the order they are imported.
constexpr int k_import_order[] = {1, 2, 4, 3};

// The configuration key of each kind's save folder.
const wchar_t* save_folder_key(int kind) {
  // Null for a kind outside 1 to 4; k_import_order holds just these four.
  switch (kind) {
    case 1: return L"path_user_data_save_mv";
    case 2: return L"path_user_data_save_enhangce";
    case 3: return L"path_user_data_save_split";
    case 4: return L"path_user_data_save_merge";
  }
  return nullptr;
}

// stat() follows symbolic links, so a link to a regular file counts as one.
bool is_file(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A list value as text: texts as they are, numbers in decimal.
std::string text_of(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  return std::string();
}

// A list value as a number; 0 when it is none (the older writers stored
// numbers as texts).
int64_t number_of(const Json::Value& v) {
  if (v.isInt64()) return v.asInt64();
  if (!v.isString()) return 0;
  const std::string text = v.asString();
  int64_t value = 0;
  const char* end = text.data() + text.size();
  // The whole text has to be used up: "120" gives 120, while "120s", " 120" and the empty text
  // give 0, as does a number beyond 64 bits.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end ? value : 0;
}

int32_t int_of(const Json::Value& v) {
  const int64_t value = number_of(v);
  // A number out of range becomes 0 instead of being cut to 32 bits, where 4294967297 would turn
  // into 1.
  return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int32_t>(value);
}

// Local time as "yyyy/MM/dd hh:mm".
std::wstring date_text(std::time_t t) {
  std::tm local{};
  char text[32] = "";
  if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local) == 0)
    return std::wstring();
  return to_wide(text);
}

// The file's birth time where the file system keeps one, else its last
// change.
std::time_t creation_time(const std::string& path) {
  struct statx info;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
    return 0;
  // stx_mask tells which fields were really filled in; without a birth time this bit is missing.
  if (info.stx_mask & STATX_BTIME) return info.stx_btime.tv_sec;
  return info.stx_mtime.tv_sec;
}

bool read_whole_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Only bad() is tested: copying an empty file sets the fail bit on bytes, which is no read
  // error, and the result is rightly empty.
  if (in.bad()) return false;
  *out = std::move(bytes).str();
  return true;
}

// A name that changes on the way to wide characters and back is turned away, because its path is
// stored wide and would not lead back to the same file.
bool is_utf8(const std::string& text) { return to_utf8_string(to_wide(text)) == text; }

bool has_video_extension(const std::string& name) {
  // Only what follows the last dot counts: "a.b.MP4" passes, a plain "mp4" does not.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "mp4" || ext == "flv";
}

struct Found {
  std::string name;
  struct timespec modified;
  int64_t size;
};

}  // namespace

WorksLoadOldthread::WorksLoadOldthread(QObject* parent) : QThread(parent) {}

WorksLoadOldthread::~WorksLoadOldthread() {
  // A QThread must not be destroyed while it runs. stop() comes first so that wait() does not sit
  // out the settle time.
  stop();
  wait();
}

void WorksLoadOldthread::stop() {
  {
    // Set under the lock so that it cannot fall between run() testing stop_ and going to sleep;
    // the wake-up would be missed and the full settle_ time waited out.
    std::lock_guard<std::mutex> guard(settle_lock_);
    stop_.store(true);
  }
  settle_wake_.notify_all();
}

// Kinds start at 1 and slots at 0; the kind is not checked here.
WorksLoadOldthread::Gathered& WorksLoadOldthread::of(int kind) { return gathered_[kind - 1]; }

const std::vector<WorksInfo>& WorksLoadOldthread::gathered(int kind) const {
  return gathered_[kind - 1].works;
}

void WorksLoadOldthread::run() {
  importOldWorks();
  {
    std::unique_lock<std::mutex> guard(settle_lock_);
    settle_wake_.wait_for(guard, settle_, [this] { return stop_.load(); });
  }
  // The signal goes out whatever the import returned, but not after a stop.
  if (!stop_.load()) emit notifythreadresult();
}

bool WorksLoadOldthread::importOldWorks() {
  for (Gathered& g : gathered_) g = Gathered();
  bool any_list = false;
  // The call stands left of || so that each kind is still read after one list has been found.
  for (int kind : k_import_order) any_list = load_old_workscfg(kind) || any_list;
  // One readable .cfg of any kind is enough to leave out the lists without extension and the save
  // folders of all four.
  if (!any_list) {
    for (int kind : k_import_order) load_old_works(kind);
  }
  // A stop during the gathering leaves the works incomplete, and saving them would mark the import
  // as finished.
  if (stop_.load()) return false;
  return save_works_data();
}

bool WorksLoadOldthread::load_old_workscfg(int kind) {
  if (stop_.load()) return false;
  const std::wstring folder = AppFolders::saved_dir();
  if (!AppFolders::exists(folder)) return false;
  const std::wstring list = folder + L"/" + to_wide(works_db::table_of_kind(kind)) + L".cfg";
  if (!is_file(to_utf8_string(list))) return false;
  Gathered& g = of(kind);
  g.works.clear();
  bool whole = false;
  if (!read_list(kind, list, &whole)) return false;
  bo_log(LM_INFO,
         "[WorksLoadOldthread::load_old_workscfg]: works file name = %s, old works count = %d\n",
         to_utf8_string(list).c_str(), static_cast<int>(g.works.size()));
  // Only .cfg lists are noted in list_file, and save_works_data() removes nothing else, so the
  // lists without extension stay on disk.
  g.list_file = list;
  g.list_whole = whole;
  return true;
}

bool WorksLoadOldthread::load_old_works(int kind) {
  if (stop_.load()) return false;
  const std::wstring save_folder = host_link::get_config(save_folder_key(kind));
  const std::wstring folder = AppFolders::saved_dir();
  if (!AppFolders::exists(folder)) return false;
  const std::wstring table = to_wide(works_db::table_of_kind(kind));
  // load_old_workscfg() failed to read a .cfg that is found here, so this kind is left out.
  if (is_file(to_utf8_string(folder + L"/" + table + L".cfg"))) return false;
  Gathered& g = of(kind);
  g.works.clear();
  const std::wstring oldest = folder + L"/" + table;
  bool whole = false;
  // Only a stop ends the work here; after an unreadable list the save folder is still scanned.
  if (is_file(to_utf8_string(oldest)) && !read_list(kind, oldest, &whole) && stop_.load())
    return false;
  bo_log(LM_INFO,
         "[WorksLoadOldthread::load_old_works] works file name = %s, old works count = %d\n",
         to_utf8_string(oldest).c_str(), static_cast<int>(g.works.size()));
  if (!save_folder.empty() && AppFolders::exists(save_folder) &&
      !read_save_folder(kind, save_folder))
    return false;
  bo_log(LM_INFO,
         "[WorksLoadOldthread::load_old_works ALL]: works file name = %s, all works count = %d\n",
         to_utf8_string(oldest).c_str(), static_cast<int>(g.works.size()));
  return true;
}

// False means unreadable or stopped. A readable file of the wrong shape gives true with whole
// still false, which later keeps it from being removed.
bool WorksLoadOldthread::read_list(int kind, const std::wstring& file, bool* whole) {
  *whole = false;
  const std::string path = to_utf8_string(file);
  std::string content;
  if (!read_whole_file(path, &content)) {
    bo_log(LM_ERROR, "WorksLoadOldthread::read_list: %s cannot be read; it is kept\n",
           path.c_str());
    return false;
  }
  const char* begin = content.data();
  const char* end = begin + content.size();
  // Skips a UTF-8 byte order mark. A file of just these three bytes counts as empty, and an empty
  // file as a whole list without works.
  if (end - begin >= 3 && std::string_view(begin, 3) == "\xEF\xBB\xBF") begin += 3;
  if (begin == end) {
    *whole = true;
    return true;
  }
  Json::Value root;
  bo::common::Json_Read_Options lenient;
  lenient.strict = false;
  const bool parsed =
      bo::common::read_json_value(std::string_view(begin, end - begin), root, nullptr, lenient);
  // Through the const reference, operator[] only looks a member up; the non-const one would add it
  // when missing.
  const Json::Value& whole_list = root;
  const Json::Value* works = parsed && root.isObject() && root.isMember("video_works")
                                 ? &whole_list["video_works"]
                                 : nullptr;
  if (!works || !works->isArray()) {
    bo_log(LM_ERROR, "WorksLoadOldthread::read_list: %s is not a works list; it is kept\n",
           path.c_str());
    return true;
  }
  Gathered& g = of(kind);
  for (const Json::Value& item : *works) {
    if (stop_.load()) return false;
    if (!item.isObject()) continue;
    const std::string file_path = text_of(item["file_path"]);
    // An entry whose file is gone is dropped, yet the list still counts as whole and can be
    // removed.
    if (!is_file(file_path)) continue;
    WorksInfo& work = g.works.emplace_back();
    work.file_path = to_wide(file_path);
    work.file_id = int_of(item["file_id"]);
    work.file_name = to_wide(text_of(item["file_name"]));
    work.file_format = to_wide(text_of(item["file_format"]));
    work.file_date = to_wide(text_of(item["create_date"]));
    work.file_size = number_of(item["file_size"]);
    work.file_duration = number_of(item["file_duration"]);
    work.file_state = int_of(item["file_state"]);
    work.item_id = number_of(item["item_id"]);
    work.file_uuid = to_wide(text_of(item["file_uuid"]));
    // file_uuid is the key of the table, so two works with an empty one would collide.
    if (work.file_uuid.empty()) work.file_uuid = createUuidString().toStdWString();
    // Lets read_save_folder() skip this file, and save_works_data() see that a failed work came
    // from a list.
    g.listed.insert(work.file_path);
  }
  *whole = true;
  return true;
}

bool WorksLoadOldthread::read_save_folder(int kind, const std::wstring& save_folder) {
  const std::string folder = to_utf8_string(save_folder);
  std::vector<Found> found;
  {
    bo::utils::Dir_Handle dir = bo::utils::open_dir(folder);
    // A folder that cannot be opened counts as one without videos; false is kept for a stop.
    if (!dir) return true;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (!has_video_extension(name)) continue;
      struct stat info;
      // Files only: no folders, no symbolic links.
      if (::fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(info.st_mode))
        continue;
      if (!is_utf8(name)) {
        bo_log(LM_INFO,
               "WorksLoadOldthread::read_save_folder: a file name in %s is not UTF-8; skipped\n",
               folder.c_str());
        continue;
      }
      found.push_back({name, info.st_mtim, static_cast<int64_t>(info.st_size)});
    }
  }
  // readdir() promises no order. Sorting by last change, then by name, makes the order of the new
  // rows repeatable.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.name < b.name;
  });

  // Trailing slashes go, so that a folder "/v/mv//" gives "/v/mv/a.mp4", the form in which a list
  // would hold it.
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  Gathered& g = of(kind);
  for (const Found& f : found) {
    if (stop_.load()) return false;
    const std::string path = base + "/" + f.name;
    const std::wstring wide_path = to_wide(path);
    if (f.size <= 0 || g.listed.count(wide_path)) continue;
    // has_video_extension() has made sure of the dot: "trip.day1.mp4" gives the name "trip.day1"
    // and the format "mp4".
    const std::size_t dot = f.name.rfind('.');
    WorksInfo work;
    work.file_path = wide_path;
    work.file_name = to_wide(f.name.substr(0, dot));
    work.file_format = to_wide(f.name.substr(dot + 1));
    work.file_date = date_text(creation_time(path));
    work.file_size = f.size;
    // A negative answer, for an unknown length, is stored as 0.
    work.file_duration = std::max<int64_t>(0, requestMediaDuration(wide_path));
    work.file_uuid = createUuidString().toStdWString();
    g.works.push_back(std::move(work));
  }
  return true;
}

bool WorksLoadOldthread::save_works_data() {
  if (stop_.load()) return false;
  bo_log(LM_INFO, "[WorksLoadOldthread::save_works_data]in\n");
  const std::wstring path = Sqlite::worksDbPath();
  if (path.empty()) return false;
  Sqlite& db = Sqlite::instance();
  // Declared outside the transaction's block, so the connection is still open when a rollback
  // runs. Ask isOpen() for the outcome: open() also answers false when another user already holds
  // the connection.
  Sqlite::Session session(db, path);
  bo_log(LM_INFO, "[WorksLoadOldthread::save_works_data]in2\n");
  if (!session.isOpen()) return false;
  {
    Sqlite::Transaction transaction(db);
    if (!transaction.active()) return false;
    for (int kind : k_import_order) {
      Gathered& g = of(kind);
      if (g.works.empty()) continue;
      db.createTable(kind);
      std::set<std::wstring> stored;
      db.storedPaths(kind, &stored);
      int written = 0;
      for (const WorksInfo& work : g.works) {
        // Returning here destroys the transaction, which rolls back the rows of all kinds written
        // so far.
        if (stop_.load()) return false;
        // stored starts with the paths in the table and grows with each work tried, so a file
        // already in the table or gathered twice is skipped.
        if (!stored.insert(work.file_path).second) continue;
        if (db.tryInsert(kind, work)) {
          ++written;
          continue;
        }
        bo_log(LM_ERROR, "[WorksLoadOldthread::save_works_data]insert failed, file = %s\n",
               to_utf8_string(work.file_path).c_str());
        // A refused row undoes only itself, and the other works go on. Its list is no longer whole
        // and stays on disk, as it may hold the only record of the work.
        if (g.listed.count(work.file_path)) g.list_whole = false;
      }
      bo_log(LM_INFO, "[WorksLoadOldthread::save_works_data] %s: %d of %d works written\n",
             works_db::table_of_kind(kind), written, static_cast<int>(g.works.size()));
    }
    // The marker belongs to the same transaction, so rows and marker arrive together or not at
    // all.
    if (!db.setImportFinished() || !transaction.commit()) {
      bo_log(LM_ERROR, "[WorksLoadOldthread::save_works_data] the import is not committed\n");
      return false;
    }
  }
  // Lists go only after the commit; the other way round, a failed commit would lose their works. A
  // whole list that gave no works is removed here too.
  for (int kind : k_import_order) {
    const Gathered& g = of(kind);
    if (g.list_file.empty()) continue;
    const std::string list = to_utf8_string(g.list_file);
    if (!g.list_whole) {
      bo_log(LM_ERROR, "WorksLoadOldthread::save_works_data: %s is kept\n", list.c_str());
      continue;
    }
    if (bo::utils::path_remove(list))
      bo_log(LM_INFO, "WorksClient::save_works_data: remove old file = %s\n", list.c_str());
  }
  return true;
}
