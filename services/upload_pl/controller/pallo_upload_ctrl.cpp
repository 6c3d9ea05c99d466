#include "services/upload_pl/controller/pallo_upload_ctrl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <thread>

#include <boost/property_tree/ptree.hpp>

#include "common/fs/data_folders.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "services/upload_pl/config/upload_config.h"
#include "services/upload_pl/item/item_client.h"
#include "services/upload_pl/runner/task_runner.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/task_file/task_file.h"
#include "services/upload_pl/task_file/task_file_store.h"

namespace mev::svc::upload_pl {
namespace {

using bo::common::to_utf8_string;
using bo::common::to_wide;
using boost::property_tree::wptree;
using List_Lock = std::lock_guard<std::recursive_mutex>;

// How long stop and logout wait for the task threads; the rest are joined
// when the module finishes.
constexpr auto k_stop_wait = std::chrono::milliseconds(5000);
constexpr int k_reply_bytes = 1024;
constexpr int k_refresh_group = 20;
constexpr auto k_refresh_pause = std::chrono::milliseconds(100);
// Tasks in one "uploading-load" or "uploaded-load" message.
constexpr std::size_t k_tasks_per_load_message = 200;

uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::wstring number(double value) {
  wptree t;
  bo::common::json_put_double(t, L"v", value);
  return t.get<std::wstring>(L"v", L"0");
}

bool is_file(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(to_utf8_string(path), ec);
}

// The user service writes "0" for an account without a second-site id (a
// first-site account not bound to one): that is no user id, never the name
// of a folder shared by every such account nor the owner of an upload.
std::string second_site_id(const std::string& plid) { return plid == "0" ? std::string() : plid; }

}  // namespace

Pallo_Upload_Ctrl::Pallo_Upload_Ctrl()
    : random_(static_cast<std::mt19937::result_type>(std::time(nullptr))),
      saver_([this] { write_uploading_now(); }, [this] { write_uploaded_now(); }) {}

Pallo_Upload_Ctrl::~Pallo_Upload_Ctrl() {
  saver_.stop();
  release_all_tasks();
  threads_.join_all();
}

void Pallo_Upload_Ctrl::set_host_entry(Host_Entry entry) { host_entry_ = entry; }

void Pallo_Upload_Ctrl::on_init() { reload_site2_settings(); }

void Pallo_Upload_Ctrl::on_stop() {
  logged_out_ = true;
  logout_sequence();
}

void Pallo_Upload_Ctrl::on_fini() {
  saver_.flush();
  saver_.stop();
  release_all_tasks();
  threads_.join_all();
}

// ---- the user ----

void Pallo_Upload_Ctrl::on_login_state(const Login_Info* info) {
  if (info == nullptr) return;
  if (info->login_state == 1 || info->login_state == 2) {
    const std::string id = second_site_id(info->plid);
    {
      std::lock_guard<std::mutex> guard(user_lock_);
      user_name_ = info->user_name;
      password_ = info->password;
      user_id_ = id;
    }
    logged_out_ = false;
    // A session's line is taken to hold until it cuts a piece.
    piece_window_.reset();
    // The user's tasks come back with the log-in: those a stop or a kill
    // cut short resume, and the window is told them without asking.
    if (owner() != id || id.empty()) take_over_lists(id);
    return;
  }
  logged_out_ = true;
  logout_sequence();
}

void Pallo_Upload_Ctrl::logout_sequence() {
  give_up_lists();
  {
    std::lock_guard<std::mutex> guard(user_lock_);
    user_name_.clear();
    password_.clear();
  }
  if (!threads_.join_all(k_stop_wait)) {
    bo_log(bo::common::LM_WARNING,
           "Pallo_Upload_Ctrl::logout: %zu thread(s) still running; joined when the module ends\n",
           threads_.count());
  }
}

void Pallo_Upload_Ctrl::give_up_lists() {
  // What changed is written while the lists are still whole. A run changes
  // its task without marking the list (pieces, progress) until it ends:
  // while one runs the list is written as it stands, running tasks as
  // idle, so that a task cut short here resumes when the lists are taken
  // over again. A list nothing changed is not written again.
  if (live_threads_.load() > 0 && !owner().empty()) saver_.mark_uploading();
  saver_.flush();
  {
    List_Lock guard(task_list_lock_);
    for (auto& [id, task] : tasks_) task->release();
    clear_tasks();
    owner_.clear();
    folder_lock_.release();
    folder_in_use_ = false;
  }
  {
    List_Lock guard(uploaded_lock_);
    uploaded_.clear();
  }
  // What the ending tasks mark belongs to lists that are gone.
  saver_.forget();
}

void Pallo_Upload_Ctrl::take_over_lists(const std::string& user_id) {
  const std::string current = owner();
  if (!current.empty() && current != user_id) give_up_lists();
  const std::string folder = task_folder(user_id);
  if (folder.empty()) return;
  {
    List_Lock guard(task_list_lock_);
    folder_in_use_ = !folder_lock_.keep(folder + "/" + k_uploading_file + ".lock",
                                        "Pallo_Upload_Ctrl::load_old_tasks");
    if (folder_in_use_) return;
  }
  // The files hold what memory holds before they are read again.
  if (current == user_id) saver_.flush();

  // Each task is made as its entry is read: the list is never held as
  // records besides.
  std::vector<std::shared_ptr<UploadingTask>> loaded;
  Task_File_Read<Uploading_Record> uploading;
  Task_File_Read<Uploaded_Record> uploaded;
  const uint64_t max_bytes = site2_settings().task_file_max_bytes;
  load_task_file<Uploading_Record>(
      folder + "/" + k_uploading_file, max_bytes, uploading, [&loaded](Uploading_Record&& record) {
        loaded.push_back(UploadingTask::from_record(std::move(record)));
      });
  if (uploading.read_failed) loaded.clear();
  load_task_file(folder + "/" + k_uploaded_file, max_bytes, uploaded);
  if (uploading.left_in_place || uploaded.left_in_place) {
    // Writing would replace a file that could be neither read nor kept
    // aside: the lists stay without an owner, and nothing is saved.
    bo_log(bo::common::LM_ERROR,
           "Pallo_Upload_Ctrl::load_old_tasks: the task files of %s cannot be read; this "
           "session saves no task\n",
           user_id.c_str());
    return;
  }

  // A list is written again when it is not what its file holds: a damaged
  // file, or tasks the file lacks (added before the files were read).
  bool write_uploading = uploading.damaged;
  bool write_uploaded = uploaded.damaged;
  std::vector<int32_t> file_ids;
  file_ids.reserve(loaded.size());
  for (const auto& task : loaded) file_ids.push_back(task->id);
  std::sort(file_ids.begin(), file_ids.end());
  std::vector<uint64_t> file_items;
  file_items.reserve(uploaded.records.size());
  for (const Uploaded_Record& record : uploaded.records) file_items.push_back(record.item_id);
  std::sort(file_items.begin(), file_items.end());
  {
    // Both lists and the owner change together: no save in between can
    // write one list of the new owner over a file not yet read.
    List_Lock guard(task_list_lock_);
    List_Lock uploaded_guard(uploaded_lock_);
    std::unordered_set<std::wstring_view> names;
    names.reserve(tasks_.size() + loaded.size());
    for (const auto& [id, task] : tasks_) {
      names.insert(task->file_name);
      write_uploading =
          write_uploading || !std::binary_search(file_ids.begin(), file_ids.end(), id);
    }
    // Tasks the list has already stay as they are: they may be running.
    // The others come after them, in the file's order.
    for (auto& task : loaded) {
      if (tasks_.count(task->id) != 0 || !names.insert(task->file_name).second) continue;
      insert_task(task);
    }
    for (const auto& [id, item] : uploaded_) {
      write_uploaded =
          write_uploaded || !std::binary_search(file_items.begin(), file_items.end(), id);
    }
    // A finished upload is a plain record: the file's is the newer one.
    for (const Uploaded_Record& record : uploaded.records) {
      uploaded_.insert_or_assign(record.item_id, UploadedItemInfo::from_record(record));
    }
    owner_ = user_id;
  }
  loaded.clear();
  // What was read of a damaged file is written at once, whole.
  if (write_uploading) saver_.mark_uploading();
  if (write_uploaded) saver_.mark_uploaded();
  if (write_uploading || write_uploaded) saver_.flush();
  notify_lists();
  schedule();
}

void Pallo_Upload_Ctrl::release_all_tasks() {
  List_Lock guard(task_list_lock_);
  for (auto& [id, task] : tasks_) task->release();
  clear_tasks();
}

void Pallo_Upload_Ctrl::insert_task(const std::shared_ptr<UploadingTask>& task) {
  if (!tasks_.emplace(task->id, task).second) return;
  task->list_place = ++last_place_;
  in_order_.emplace(task->list_place, task->id);
}

void Pallo_Upload_Ctrl::erase_task(int32_t id) {
  const auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  in_order_.erase(it->second->list_place);
  tasks_.erase(it);
}

void Pallo_Upload_Ctrl::clear_tasks() {
  tasks_.clear();
  in_order_.clear();
}

std::string Pallo_Upload_Ctrl::owner() const {
  List_Lock guard(task_list_lock_);
  return owner_;
}

std::string Pallo_Upload_Ctrl::user_id() const {
  std::lock_guard<std::mutex> guard(user_lock_);
  return user_id_;
}

std::string Pallo_Upload_Ctrl::user_name() const {
  std::lock_guard<std::mutex> guard(user_lock_);
  return user_name_;
}

std::string Pallo_Upload_Ctrl::password() const {
  std::lock_guard<std::mutex> guard(user_lock_);
  return password_;
}

std::string Pallo_Upload_Ctrl::get_user_id() {
  const std::wstring reply = call_service("user_pl.get-userid", L"");
  bo::common::Json_Document d;
  if (!reply.empty() && d.parse(reply)) {
    const std::string answered = to_utf8_string(d.get_string(L"user_id"));
    const std::string id = second_site_id(answered);
    if (!answered.empty()) {
      std::lock_guard<std::mutex> guard(user_lock_);
      user_id_ = id;
      return id;
    }
  }
  return user_id();
}

// ---- messages ----

void Pallo_Upload_Ctrl::notify(const char* message, const std::wstring& json) {
  if (host_entry_.load() == nullptr) return;
  Memory_Buffer buffer;
  const uint64_t bytes = (json.size() + 1) * sizeof(wchar_t);
  if (bytes > UINT32_MAX / 2 || buffer.append(json.c_str(), static_cast<uint32_t>(bytes)) == 0) {
    return;
  }
  buffer.end -= sizeof(wchar_t);
  notify(message, buffer);
}

void Pallo_Upload_Ctrl::notify(const char* message, Memory_Buffer& buffer) {
  const Host_Entry entry = host_entry_.load();
  if (entry == nullptr) return;
  entry(message, reinterpret_cast<std::intptr_t>(&buffer), 0,
        reinterpret_cast<std::intptr_t>("upload_pl"), 0);
}

std::wstring Pallo_Upload_Ctrl::call_service(const char* target, const std::wstring& payload) {
  const Host_Entry entry = host_entry_.load();
  if (entry == nullptr) return {};
  Memory_Buffer reply(nullptr, k_reply_bytes, 1);
  entry("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
        reinterpret_cast<std::intptr_t>(target), reinterpret_cast<std::intptr_t>(payload.c_str()));
  const std::size_t chars = reply.length() / sizeof(wchar_t);
  std::wstring text(chars, L'\0');
  if (chars > 0) std::memcpy(text.data(), reply.begin, chars * sizeof(wchar_t));
  return text;
}

// ---- starting tasks ----

bool Pallo_Upload_Ctrl::start_main_thread(const std::shared_ptr<UploadingTask>& task) {
  return threads_.start([task] { run_main_thread(task, true); });
}

bool Pallo_Upload_Ctrl::start_attempt(const std::shared_ptr<UploadingTask>& task) {
  UploadingTask& t = *task;
  if (!is_file(t.file_name)) {
    t.error_code = k_file_missing;
    t.reported_state = 0;
    t.state = k_failed;
    saver_.mark_uploading();
    return false;
  }
  const uint32_t s = t.state.load();
  if (s != k_idle && s != k_failed && s != k_stopped) return false;
  t.begin_anew_if_changed();
  t.error_code = 0;
  if (live_threads_.load() >= Config::instance().max_count()) {
    t.change_state(s, k_idle);
    return true;
  }
  if (!t.change_state(s, k_uploading)) return false;
  ++live_threads_;
  ++t.start_count;
  t.info.run_error = 0;
  if (!start_main_thread(task)) {
    --live_threads_;
    t.change_state(k_uploading, k_idle);
  }
  return true;
}

void Pallo_Upload_Ctrl::start_in_sort_order(std::vector<std::shared_ptr<UploadingTask>> tasks) {
  std::stable_sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) {
    return a->sort_id != b->sort_id ? a->sort_id < b->sort_id : a->id < b->id;
  });
  bool first = true;
  uint32_t last_sort_id = 0;
  for (const auto& task : tasks) {
    // One task per sort_id in a pass: the one with the lowest id.
    if (!first && task->sort_id == last_sort_id) continue;
    first = false;
    last_sort_id = task->sort_id;
    start_attempt(task);
  }
}

void Pallo_Upload_Ctrl::schedule() {
  List_Lock guard(task_list_lock_);
  std::vector<std::shared_ptr<UploadingTask>> idle;
  for (const auto& [id, task] : tasks_) {
    if (task->state.load() == k_idle) idle.push_back(task);
  }
  start_in_sort_order(std::move(idle));
}

int32_t Pallo_Upload_Ctrl::new_task_id(int64_t works_file_id) {
  std::uniform_int_distribution<int32_t> draw(1, 2147418111);
  int32_t candidate = works_file_id > 0 && works_file_id <= INT32_MAX
                          ? static_cast<int32_t>(works_file_id)
                          : draw(random_);
  while (tasks_.count(candidate) != 0) candidate = draw(random_);
  return candidate;
}

// ---- task files ----

std::string Pallo_Upload_Ctrl::owner_folder() const {
  List_Lock guard(task_list_lock_);
  return owner_.empty() ? std::string() : task_folder(owner_);
}

void Pallo_Upload_Ctrl::write_uploading_now() {
  std::string owner;
  {
    List_Lock guard(task_list_lock_);
    if (owner_.empty()) return;
    owner = owner_;
  }
  // The list goes to the file a bounded number of tasks at a time, each
  // group taken under the lock: a list of thousands is never held whole as
  // text. Lists that lost their owner meanwhile (a log-out) are not
  // written: the file keeps what it had.
  Task_List_Text list;
  list.reserve(k_tasks_per_load_message * 2048);
  bool first = true;
  uint64_t after = 0;
  // In the list's order: read again after a restart, the tasks stand as
  // they stood.
  const int rc =
      write_task_file_chunks(task_folder(owner), k_uploading_file, [&](std::string& chunk) {
        std::size_t taken = 0;
        {
          List_Lock guard(task_list_lock_);
          if (owner_ != owner) return -ECANCELED;
          for (auto it = first ? in_order_.begin() : in_order_.upper_bound(after);
               it != in_order_.end() && taken < k_tasks_per_load_message; ++it, ++taken) {
            list.add(tasks_.at(it->second)->to_record());
            after = it->first;
          }
        }
        first = false;
        if (taken == k_tasks_per_load_message) {
          list.take_text(chunk);
          return 1;
        }
        chunk = list.finish();
        return 0;
      });
  if (rc == -ECANCELED) return;
  if (rc != 0) {
    bo_log(bo::common::LM_ERROR, "Pallo_Upload_Ctrl::save_uploading_list: %s\n",
           std::strerror(-rc));
  }
}

void Pallo_Upload_Ctrl::write_uploaded_now() {
  std::string folder, text;
  {
    // The owner and the list are taken together, as a log-out drops them
    // together: a snapshot is the owner's list, or there is none, never
    // one owner's folder with a list emptied meanwhile.
    List_Lock guard(task_list_lock_);
    if (owner_.empty()) return;
    folder = task_folder(owner_);
    List_Lock uploaded_guard(uploaded_lock_);
    Task_List_Text list;
    for (const auto& [id, item] : uploaded_) list.add(item.to_record());
    text = list.finish();
  }
  const int rc = write_task_file(folder, k_uploaded_file, text);
  if (rc != 0) {
    bo_log(bo::common::LM_ERROR, "Pallo_Upload_Ctrl::save_uploaded_list: %s\n", std::strerror(-rc));
  }
}

void Pallo_Upload_Ctrl::save_uploading_list() {
  if (!owner().empty()) saver_.mark_uploading();
}

void Pallo_Upload_Ctrl::save_uploading_list_for(const UploadingTask& task) {
  // A task that left the list (logout, deletion) no longer saves: its
  // state is no longer the list's. Until then it does, a log-out under way
  // included: its flush writes what the task marked.
  if (task.abort.load()) return;
  List_Lock guard(task_list_lock_);
  const auto it = tasks_.find(task.id);
  if (it == tasks_.end() || it->second.get() != &task || owner_.empty()) return;
  saver_.mark_uploading();
}

void Pallo_Upload_Ctrl::save_uploaded_list(bool notify_window) {
  if (owner().empty()) return;
  saver_.mark_uploaded();
  if (!notify_window || logged_out_.load() || user_id().empty()) return;
  std::string text;
  {
    List_Lock guard(uploaded_lock_);
    if (uploaded_.empty()) return;
    Task_List_Text list;
    for (const auto& [id, item] : uploaded_) list.add(item.to_record());
    text = list.finish();
  }
  notify("service-name.gui.uploaded-refresh", to_wide(text));
}

void Pallo_Upload_Ctrl::flush_lists() { saver_.flush(); }

void Pallo_Upload_Ctrl::notify_lists() {
  // A long list goes in several messages: each a list of its own that the
  // window adds to what it shows, none holding the whole list twice over.
  // One message buffer serves them all: large blocks taken anew for every
  // message cost a page fault for every page.
  Memory_Buffer message;
  Task_List_Text batch(true);
  batch.reserve(k_tasks_per_load_message * 2048);
  auto send = [this, &message, &batch](const char* name) {
    const std::wstring& text = batch.finish_wide();
    const uint64_t bytes = (text.size() + 1) * sizeof(wchar_t);
    message.begin = message.end = message.data;
    if (bytes > UINT32_MAX / 2 || message.append(text.c_str(), static_cast<uint32_t>(bytes)) == 0) {
      return;
    }
    message.end -= sizeof(wchar_t);
    notify(name, message);
  };
  // The tasks in the list's order, as the window shows them.
  for (uint64_t after = 0, first = 1;; first = 0) {
    {
      List_Lock guard(task_list_lock_);
      for (auto it = first ? in_order_.begin() : in_order_.upper_bound(after);
           it != in_order_.end() && batch.entries() < k_tasks_per_load_message; ++it) {
        batch.add(tasks_.at(it->second)->to_record());
        after = it->first;
      }
    }
    if (batch.entries() == 0) break;
    send("service-name.gui.uploading-load");
  }
  for (uint64_t after = 0, first = 1;; first = 0) {
    {
      List_Lock guard(uploaded_lock_);
      for (auto it = first ? uploaded_.begin() : uploaded_.upper_bound(after);
           it != uploaded_.end() && batch.entries() < k_tasks_per_load_message; ++it) {
        batch.add(it->second.to_record());
        after = it->first;
      }
    }
    if (batch.entries() == 0) break;
    send("service-name.gui.uploaded-load");
  }
}

// ---- the progress report ----

void Pallo_Upload_Ctrl::move_to_uploaded(const std::shared_ptr<UploadingTask>& task) {
  UploadedItemInfo item;
  {
    List_Lock guard(task->lock);
    uint64_t item_id = 0;
    for (const char c : task->item_id_text) {
      if (c < '0' || c > '9') {
        item_id = 0;
        break;
      }
      item_id = item_id * 10 + static_cast<uint64_t>(c - '0');
    }
    item.item_id = item_id != 0 ? item_id : static_cast<uint64_t>(task->id);
    item.title = task->info.info_title;
    item.item_state = 12;
    const std::string category = to_utf8_string(task->info.info_category);
    item.channel_id = category.empty() ? 99 : std::atoi(category.c_str());
    item.file_path = task->file_name;
  }
  List_Lock guard(uploaded_lock_);
  uploaded_.emplace(item.item_id, std::move(item));
}

void Pallo_Upload_Ctrl::uploading_update() {
  threads_.reap();
  bool moved = false;
  // The changed tasks go in messages of a bounded number each (a 全部开始 of
  // thousands of tasks changes every one): no report holds the whole list
  // as a tree and as text at once, and the window takes each whole.
  bool first = true;
  int32_t after = 0;
  for (bool more = true; more;) {
    more = false;
    wptree list;
    std::size_t entries = 0;
    {
      List_Lock guard(task_list_lock_);
      std::vector<int32_t> finished;
      for (auto it = first ? tasks_.begin() : tasks_.upper_bound(after); it != tasks_.end(); ++it) {
        if (entries == k_tasks_per_load_message) {
          more = true;
          break;
        }
        after = it->first;
        const int32_t id = it->first;
        UploadingTask& t = *it->second;
        const uint32_t s = t.state.load();
        if (s == t.reported_state && s != k_uploading) continue;
        wptree e;
        {
          List_Lock task_guard(t.lock);
          const uint64_t old = t.sent_bytes;
          t.count_sent();
          // Pieces are counted only while the task uploads, so the last count
          // may miss the pieces that ended after it: once every piece is on
          // the gateway the whole file is.
          if (s == k_all_sent || s == k_finished_on_gateway || s == k_finished ||
              s == k_finished_by_digest) {
            t.sent_bytes = t.info.size;
          }
          // The speed is taken over the last few seconds and pieces, each
          // counted by its piece thread when the gateway took it (a report
          // every pulse would read a piece sent between two reports as a
          // burst, and none as a halt).
          if (s == k_uploading && t.sent_bytes > old) t.speed_stamp = now_ms() / 1000;
          const Task_Run_State* run = t.run_if_made();
          const double speed = s == k_uploading && run != nullptr
                                   ? static_cast<double>(run->rate.bytes_per_second())
                                   : 0.0;
          const uint64_t size = t.info.size;
          const double progress = size > 0 ? static_cast<double>(t.sent_bytes) * 100.0 / size : 0.0;
          const uint64_t left =
              speed > 0 ? static_cast<uint64_t>(
                              static_cast<double>(size - std::min(size, t.sent_bytes)) / speed)
                        : 360000;
          t.reported_state = s;
          e.put(L"id", std::to_wstring(t.id));
          e.put(L"state", std::to_wstring(s));
          e.put(L"progress", number(progress));
          e.put(L"left_time", std::to_wstring(left));
          e.put(L"speed", number(speed));
          e.put(L"error_code", std::to_wstring(t.error_code.load()));
          e.put(L"item_id", to_wide(t.item_id_text));
          e.put(L"ft_type", std::to_wstring(t.ft_type));
          e.put(L"file_path", t.file_name);
          e.put(L"file_uuid", t.file_uuid);
          e.put(L"title", t.info.info_title);
          // Beside the list's keys: a task that waits for its gateway to come
          // back says so, with the failure and when it tries again.
          const Gateway_Wait::View wait = t.wait_view();
          const bool waiting = wait.waiting && s == k_uploading;
          e.put(L"waiting", waiting ? L"1" : L"0");
          e.put(L"retry_in", std::to_wstring(waiting ? (wait.retry_in_ms + 999) / 1000 : 0));
          e.put(L"wait_error", std::to_wstring(waiting ? wait.code : 0));
        }
        list.push_back(std::make_pair(L"", std::move(e)));
        ++entries;
        if (s == k_finished || s == k_finished_by_digest) finished.push_back(id);
      }
      for (const int32_t id : finished) {
        move_to_uploaded(tasks_[id]);
        erase_task(id);
        moved = true;
      }
    }
    first = false;
    if (!list.empty()) {
      wptree root;
      root.add_child(L"tasks", list);
      list.clear();
      notify("service-name.gui.uploading-update", bo::common::json_to_wstring(root));
    }
  }
  if (moved) {
    save_uploading_list();
    save_uploaded_list(false);
    // A finished upload has no review state, release date or duration yet:
    // the site tells them, and the window learns them without waiting for
    // the user to ask.
    start_refresh(true);
  }
  // What changed since the last pulse is written once, off this thread.
  saver_.kick();
}

// ---- the uploaded-list refresh ----

void Pallo_Upload_Ctrl::refresh_uploaded() {
  std::vector<std::string> groups;
  {
    List_Lock guard(uploaded_lock_);
    int in_group = 0;
    for (const auto& [id, item] : uploaded_) {
      if (in_group == 0) groups.emplace_back();
      std::string& g = groups.back();
      if (!g.empty()) g += ",";
      g += std::to_string(id);
      in_group = (in_group + 1) % k_refresh_group;
    }
  }
  const Abandoned abandoned = [this] { return logged_out_.load(); };

  for (const std::string& group : groups) {
    if (logged_out_.load()) break;
    std::vector<Item_State> states;
    if (get_item_state(group, states, abandoned) == 0) {
      List_Lock guard(uploaded_lock_);
      for (const Item_State& s : states) {
        const auto it = uploaded_.find(s.item_id);
        if (it != uploaded_.end()) it->second.item_state = s.item_state;
      }
    }
    std::this_thread::sleep_for(k_refresh_pause);
  }

  const std::string folder = owner_folder();
  const std::string image_folder = folder.empty() ? std::string() : folder + "/uploaded-image";
  for (const std::string& group : groups) {
    if (logged_out_.load()) break;
    std::vector<Item_Detail> details;
    if (get_item_info(group, details, abandoned) == 0) {
      std::vector<std::pair<uint64_t, std::string>> covers;
      {
        List_Lock guard(uploaded_lock_);
        for (const Item_Detail& d : details) {
          const auto it = uploaded_.find(d.item_id);
          if (it == uploaded_.end()) continue;
          UploadedItemInfo& item = it->second;
          if (!d.title.empty()) {
            item.title = d.title;
            item.description = d.description;
            item.tags = d.tags;
            item.channel_id = d.channel_id;
          }
          item.item_code = d.item_code;
          item.owner_nickname = d.owner_nickname;
          item.big_picture_url = d.big_picture_url;
          item.item_url = d.item_url;
          item.outer_player_url = d.outer_player_url;
          item.release_date = d.release_date;
          item.play_times = d.play_times;
          item.item_duration = d.item_duration;
          item.item_secret = d.item_secret;
          covers.emplace_back(d.item_id, to_utf8_string(d.big_picture_url));
        }
      }
      if (!image_folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ::mkdir(image_folder.c_str(), 0700);
      }
      for (const auto& [id, url] : covers) {
        std::string picture;
        if (!image_folder.empty()) {
          const std::string path = image_folder + "/" + std::to_string(id) + ".jpg";
          if (fetch_cover(url, path, abandoned)) picture = path;
        }
        List_Lock guard(uploaded_lock_);
        const auto it = uploaded_.find(id);
        if (it != uploaded_.end()) it->second.picture_path = to_wide(picture);
      }
    }
    std::this_thread::sleep_for(k_refresh_pause);
  }
  save_uploaded_list(true);
}

// ---- views ----

std::size_t Pallo_Upload_Ctrl::task_count() const {
  List_Lock guard(task_list_lock_);
  return tasks_.size();
}

std::size_t Pallo_Upload_Ctrl::uploaded_count() const {
  List_Lock guard(uploaded_lock_);
  return uploaded_.size();
}

}  // namespace mev::svc::upload_pl
