#include "services/upload_vs/tasks/task_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "common/config/settings_catalogue.h"
#include "common/fs/atomic_file.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"
#include "common/log/log_manager.h"
#include "common/xml/xml_escape.h"
#include "services/upload_vs/config/upload_config.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "services/upload_vs/flow/task_flow.h"
#include "services/upload_vs/requests/control_requests.h"
#include "services/upload_vs/tasks/task_file_reader.h"
#include "services/upload_vs/util/server_text.h"
#include "services/upload_vs/util/short_reason.h"

namespace bo::svc::upload {
namespace {

using TARN::xml_escape_attribute;

constexpr int MAX_DAMAGED_COPIES = 100;

int64_t number_of(const Item_Attributes& item, const char* name) {
  const auto it = item.find(name);
  if (it == item.end()) return 0;
  int64_t v = 0;
  const std::string& text = it->second;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size() ? v : 0;
}

std::string text_of(const Item_Attributes& item, const char* name) {
  const auto it = item.find(name);
  return it == item.end() ? std::string() : it->second;
}

// The largest task file read; of a larger one only this much.
std::size_t task_file_cap() {
  const int64_t cap =
      bo::config::setting_int(bo::config::settings::upload_task_file_max_bytes, 32ll << 20);
  return static_cast<std::size_t>(std::max<int64_t>(cap, 4096));
}

// The whole file; false when it is missing, unreadable or larger than cap.
bool read_whole(const std::string& path, std::string& out, std::size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > cap) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return true;
}

// Copies a damaged file to "<path>.damaged" (or a numbered name when that
// exists already), so the next save does not destroy what it held.
void keep_aside(const std::string& path, const Task_File_Read& read, const char* caller) {
  std::string aside = path + ".damaged";
  for (int i = 1; bo::utils::path_exists(aside) && i <= MAX_DAMAGED_COPIES; ++i) {
    aside = path + ".damaged." + std::to_string(i);
  }
  const int copied = bo::utils::copy_file_make_dirs(path, aside);
  bo_log(bo::common::LM_ERROR, "%s: %s is damaged%s: %zu items read, %d skipped; %s %s\n", caller,
         path.c_str(), read.truncated ? " (larger than upload_task_file_max_bytes)" : "",
         read.items, read.skipped, copied == 0 ? "kept as" : "could not keep it as", aside.c_str());
}

// A size, when it is written, is decimal digits: "-1" or "12x" is no size
// a file can have, and the item is damaged. A missing one reads as empty,
// as every missing value does.
bool sound_item(const Item_Attributes& item) {
  const auto it = item.find("filesize");
  if (it == item.end()) return true;
  for (char c : it->second) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads the file as a stream, item by item; the sound items go to
// on_item. A damaged file is kept aside.
Task_File_Read read_items(const std::string& path, const char* caller,
                          const Task_File_Reader::On_Item& on_item) {
  int unsound = 0;
  Task_File_Read read = read_task_file(path, task_file_cap(), [&](Item_Attributes&& item) {
    if (!sound_item(item)) {
      ++unsound;
      return;
    }
    on_item(std::move(item));
  });
  if (unsound > 0) {
    read.damaged = true;
    read.skipped += unsound;
    read.items -= std::min<std::size_t>(read.items, static_cast<std::size_t>(unsound));
  }
  if (read.damaged) keep_aside(path, read, caller);
  return read;
}

bool write_list(const std::string& path, const std::string& text) {
  bo::utils::create_directories(bo::utils::path_folder(path), 0700);
  const int rc = bo::utils::write_file_atomic(path, text.data(), text.size());
  if (rc != 0) {
    bo_log(bo::common::LM_ERROR, "Vesto_Upload_Ctrl::save: cannot write %s (%d)\n", path.c_str(),
           -rc);
  }
  return rc == 0;
}

// A task that was computing its digest, started, sending slices or
// waiting for a place when the list was written, and has no error: a stop
// or a kill of the program cut its run short.
bool cut_short(const std::string& state, const std::string& errorcode) {
  return errorcode == "100" && (state == "0" || state == "1" || state == "2" || state == "7");
}

Task_Ptr task_from_item(const Item_Attributes& item, bool finished, Vesto_Upload_Ctrl& ctrl) {
  Task_Record t;
  t.state_code = TASK_IDLE;
  t.state = "5";
  t.instant_upload = "0";
  t.port = gateway_port();
  t.filename = text_of(item, "filename");
  t.filesize = text_of(item, "filesize");
  t.file_bytes = number_of(item, "filesize");
  t.sid = text_of(item, "sid");
  t.vid = text_of(item, "vid");
  t.fileid = text_of(item, "fileid");
  t.hash = text_of(item, "hash");
  t.sever = text_of(item, "sever");
  t.title = text_of(item, "title");
  t.pid = text_of(item, "pid");
  t.description = text_of(item, "description");
  t.tags = text_of(item, "tags");
  t.category = text_of(item, "category");
  t.copyright = text_of(item, "copyright");
  t.albums = text_of(item, "albums");
  t.publictype = text_of(item, "publictype");
  t.hd = text_of(item, "hd");
  t.errorcode = text_of(item, "errorcode");
  t.transferred_bytes = number_of(item, "progress");
  t.token = text_of(item, "token");
  t.timespent = static_cast<int>(number_of(item, "timespent"));
  t.starttime = text_of(item, "starttime");
  const int64_t threads = number_of(item, "thread");
  t.thread_count = threads > 0 && threads <= UINT32_MAX ? static_cast<unsigned>(threads) : 0;
  t.interaction = static_cast<int>(number_of(item, "inter"));
  t.timeid = text_of(item, "timeid");
  t.id = text_of(item, "id");
  t.share = text_of(item, "share");
  t.file_mtime = number_of(item, "mtime");
  if (finished) {
    t.state = text_of(item, "state");
    t.hidden = true;
    t.thumbnail_path = text_of(item, "thumbnail_path");
    t.duration = text_of(item, "duration");
    t.play_url = text_of(item, "play_url");
  } else {
    t.plugindata = text_of(item, "plugindata");
    t.error_detail = text_of(item, "reason");
  }
  if (t.id.empty()) t.id = ctrl.lists().new_task_id();
  t.timeid = t.id;
  if (!finished && cut_short(text_of(item, "state"), t.errorcode)) {
    // It ran, or waited for its turn, when the program ended: it goes on.
    t.state = "7";
    t.state_code = TASK_WAITING;
  } else if (Config::instance().auto_upload()) {
    t.state = text_of(item, "state");
    if (t.state != "11" && t.state != "5" && t.state != "99") t.state_code = TASK_WAITING;
  } else if (t.errorcode != "100") {
    t.state = "11";
    t.state_code = TASK_FAILED;
  }
  if (t.hd == "1") t.hd = "mp4";
  if (t.hd == "2") t.hd = "hd2";
  if (t.hd == "0") t.hd = "flv";
  return std::make_shared<UploadingTask>(std::move(t));
}

}  // namespace

bool valid_user_id(const std::string& user_id) {
  // "0" is the id of a log-in without an account on this site: it has no tasks.
  return user_id != "0" && plain_id(user_id);
}

std::string task_file_path(const std::string& user_id, const std::string& name) {
  if (!valid_user_id(user_id)) return {};
  const std::string folder = Config::instance().personal_path();
  if (folder.empty()) return {};
  return bo::utils::path_join_utf8(bo::utils::path_join_utf8(folder, user_id), name);
}

Item_Attributes task_item(const Task_Record& t, bool finished) {
  Item_Attributes a{{"filename", t.filename},
                    {"filesize", t.filesize},
                    {"sid", t.sid},
                    {"vid", t.vid},
                    {"fileid", t.fileid},
                    {"hash", t.hash},
                    {"sever", t.sever},
                    {"title", t.title},
                    {"pid", t.pid},
                    {"description", t.description},
                    {"tags", t.tags},
                    {"category", t.category},
                    {"copyright", t.copyright},
                    {"albums", t.albums},
                    {"publictype", t.publictype},
                    {"hd", t.hd},
                    {"state", t.state},
                    {"errorcode", t.errorcode},
                    {"progress", std::to_string(t.transferred_bytes)},
                    {"token", t.token},
                    {"timespent", std::to_string(t.timespent)},
                    {"starttime", t.starttime},
                    {"thread", std::to_string(t.thread_count)},
                    {"inter", std::to_string(t.interaction)},
                    {"timeid", t.timeid},
                    {"id", t.id},
                    {"share", t.share}};
  if (finished) {
    a["thumbnail_path"] = t.thumbnail_path;
    a["duration"] = t.duration;
    a["play_url"] = t.play_url;
  } else {
    // Lets a resumed task reuse its digest only for an unchanged file.
    a["mtime"] = std::to_string(t.file_mtime);
    // Why its last run failed: the window tells it after a restart as
    // before, and a start after a file that changed takes its digest again.
    // Written only when there is one, as a file without it reads.
    if (!t.error_detail.empty()) a["reason"] = short_reason(t.error_detail);
  }
  return a;
}

void append_task_item(std::string& text, const Item_Attributes& item) {
  text += "<item";
  for (const auto& [name, value] : item) {
    text += ' ';
    text += name;
    text += "='";
    text += xml_escape_attribute(value);
    text += '\'';
  }
  text += "/>\n";
}

std::string task_file_text(const std::vector<Item_Attributes>& items) {
  if (items.empty()) return "<task/>\n";
  std::string text = "<task>";
  for (const Item_Attributes& item : items) append_task_item(text, item);
  return text + "</task>\n";
}

Task_Files::~Task_Files() { stop_writer(); }

void Task_Files::save_uploading() {
  {
    std::lock_guard<std::mutex> guard(writer_lock_);
    asked_ = true;
    if (!writer_.joinable()) {
      try {
        writer_ = std::thread([this] { writer_loop(); });
      } catch (const std::system_error&) {
        // Without a thread of its own the file is written here.
        asked_ = false;
      }
    }
    if (asked_) {
      writer_wake_.notify_one();
      return;
    }
  }
  write_uploading();
}

void Task_Files::flush_uploading() {
  {
    std::lock_guard<std::mutex> guard(writer_lock_);
    asked_ = false;
  }
  write_uploading();
}

void Task_Files::stop_writer() {
  {
    std::lock_guard<std::mutex> guard(writer_lock_);
    if (!writer_.joinable()) return;
    stopping_ = true;
  }
  writer_wake_.notify_one();
  writer_.join();
  bool asked;
  {
    std::lock_guard<std::mutex> guard(writer_lock_);
    writer_ = std::thread();
    stopping_ = false;
    asked = std::exchange(asked_, false);
  }
  if (asked) write_uploading();
}

void Task_Files::writer_loop() {
  constexpr auto MIN_PAUSE = std::chrono::milliseconds(100);
  // However long a write takes, a change waits for at most the write in
  // progress, this pause and its own write: on disk within a second for any
  // list that writes in a quarter of one.
  constexpr auto MAX_PAUSE = std::chrono::milliseconds(500);
  std::unique_lock<std::mutex> guard(writer_lock_);
  for (;;) {
    writer_wake_.wait(guard, [this] { return asked_ || stopping_; });
    // Changes that come meanwhile go into the same write.
    writer_wake_.wait_until(guard, next_write_, [this] { return stopping_; });
    if (stopping_) return;
    asked_ = false;
    guard.unlock();
    const auto started = std::chrono::steady_clock::now();
    write_uploading();
    const auto took = std::chrono::steady_clock::now() - started;
    guard.lock();
    next_write_ = std::chrono::steady_clock::now() +
                  std::clamp<std::chrono::steady_clock::duration>(took * 4, MIN_PAUSE, MAX_PAUSE);
  }
}

void Task_Files::write_uploading() {
  const std::string path = task_file_path(ctrl_.user_id(), UPLOADING_FILE);
  if (path.empty() || folder_in_use_) return;
  // One writer at a time, each with the list as it was at its turn: the
  // last file written is never older than another.
  std::lock_guard<std::mutex> guard(uploading_lock_);
  const std::optional<std::vector<Task_Ptr>> tasks = ctrl_.lists().to_save();
  if (!tasks) return;
  // Item by item, so that only the text is whole in memory.
  std::string text;
  text.reserve(last_text_bytes_ + last_text_bytes_ / 8);
  text = tasks->empty() ? "<task/>\n" : "<task>";
  for (const Task_Ptr& t : *tasks) append_task_item(text, task_item(t->record(), false));
  if (!tasks->empty()) text += "</task>\n";
  last_text_bytes_ = text.size();
  write_list(path, text);
}

void Task_Files::save_uploaded() {
  const std::string path = task_file_path(ctrl_.user_id(), UPLOADED_FILE);
  if (path.empty() || folder_in_use_) return;
  std::lock_guard<std::mutex> guard(uploaded_lock_);
  // Written only once it was read in this session, then whole: confirmed
  // and unconfirmed videos alike, deleted ones left out, empty when none.
  if (!ctrl_.lists().finished_loaded()) return;
  std::vector<Item_Attributes> items;
  for (const Task_Ptr& t : ctrl_.lists().finished_tasks()) {
    const Task_Record r = t->record();
    if (!r.deleted) items.push_back(task_item(r, true));
  }
  write_list(path, task_file_text(items));
}

void Task_Files::load_uploading() {
  const std::string path = task_file_path(ctrl_.user_id(), UPLOADING_FILE);
  if (path.empty()) return;
  // No write comes between taking the list out and putting the file's
  // tasks in: it would write an empty list over the file being read.
  std::lock_guard<std::mutex> guard(uploading_lock_);
  folder_in_use_ = !folder_lock_.keep(path + ".lock", "Vesto_Upload_Ctrl::load_uploading_list");
  if (folder_in_use_) return;
  // The list in memory is never older than the file, which lags behind it
  // by a write: a task the file holds stays the one in memory (running,
  // waiting, in its digest or idle alike: the window asks for the list after
  // a log-in that resumed it), and one added since the last write stays too.
  // Any other running task is stopped without a cancel on the site.
  const Task_Lists::Taken taken = ctrl_.lists().take_for_load();
  std::map<std::string, Task_Ptr> in_memory;
  for (const Task_Ptr& t : taken.tasks) in_memory.emplace(t->id(), t);
  std::vector<Task_Ptr> kept;
  read_items(path, "Vesto_Upload_Ctrl::load_uploading_list", [&](Item_Attributes&& item) {
    const auto same = in_memory.find(text_of(item, "id"));
    if (same != in_memory.end()) {
      kept.push_back(same->second);
      in_memory.erase(same);
      return;
    }
    Task_Ptr task = task_from_item(item, false, ctrl_);
    if (!task->record().fileid.empty() && !migrate_old_task(task, ctrl_)) return;
    kept.push_back(std::move(task));
  });
  for (const Task_Ptr& t : taken.tasks) {
    if (!in_memory.count(t->id())) continue;
    if (taken.unsaved.count(t->id()))
      kept.push_back(t);
    else
      t->stop_if_running();
  }
  ctrl_.wake_sleepers();
  ctrl_.lists().append_loaded(kept);
  owner_ = ctrl_.user_id();
}

std::string Task_Files::owner() {
  std::lock_guard<std::mutex> guard(uploading_lock_);
  return owner_;
}

void Task_Files::forget_owner() {
  std::lock_guard<std::mutex> guard(uploading_lock_);
  owner_.clear();
  folder_lock_.release();
  folder_in_use_ = false;
}

std::string Task_Files::load_uploaded() {
  const std::string path = task_file_path(ctrl_.user_id(), UPLOADED_FILE);
  if (path.empty()) return {};
  const Task_File_Read read =
      read_items(path, "Vesto_Upload_Ctrl::load_uploaded_list", [&](Item_Attributes&& item) {
        ctrl_.lists().add_finished(task_from_item(item, true, ctrl_));
      });
  ctrl_.lists().set_finished_loaded(true);
  if (!read.present) return {};
  std::string text;
  if (!read.damaged && read_whole(path, text, task_file_cap())) return text;
  // A damaged file goes to the window layer as what could be read of it.
  std::vector<Item_Attributes> items;
  for (const Task_Ptr& t : ctrl_.lists().finished_tasks()) {
    items.push_back(task_item(t->record(), true));
  }
  return items.empty() ? std::string() : task_file_text(items);
}

}  // namespace bo::svc::upload
