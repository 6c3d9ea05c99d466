#include "services/upload_pl/controller/pallo_upload_ctrl.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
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
    : random_(static_cast<std::mt19937::result_type>(std::time(nullptr))) {}

Pallo_Upload_Ctrl::~Pallo_Upload_Ctrl() {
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
  release_all_tasks();
  threads_.join_all();
}

// ---- the user ----

void Pallo_Upload_Ctrl::on_login_state(const Login_Info* info) {
  if (info == nullptr) return;
  if (info->login_state == 1 || info->login_state == 2) {
    {
      std::lock_guard<std::mutex> guard(user_lock_);
      user_name_ = info->user_name;
      password_ = info->password;
      user_id_ = second_site_id(info->plid);
    }
    logged_out_ = false;
    return;
  }
  logged_out_ = true;
  logout_sequence();
}

void Pallo_Upload_Ctrl::logout_sequence() {
  if (!user_name().empty()) {
    save_uploading_list();
    save_uploaded_list(false);
  }
  {
    std::lock_guard<std::mutex> guard(user_lock_);
    user_name_.clear();
    password_.clear();
  }
  release_all_tasks();
  {
    List_Lock guard(uploaded_lock_);
    uploaded_.clear();
  }
  if (!threads_.join_all(k_stop_wait)) {
    bo_log(bo::common::LM_WARNING,
           "Pallo_Upload_Ctrl::logout: %zu thread(s) still running; joined when the module ends\n",
           threads_.count());
  }
}

void Pallo_Upload_Ctrl::release_all_tasks() {
  List_Lock guard(task_list_lock_);
  for (auto& [id, task] : tasks_) task->release();
  tasks_.clear();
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
    return false;
  }
  const uint32_t s = t.state.load();
  if (s != k_idle && s != k_failed && s != k_stopped) return false;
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

std::string Pallo_Upload_Ctrl::user_folder() const { return task_folder(user_id()); }

void Pallo_Upload_Ctrl::write_uploading_locked() {
  const std::string folder = user_folder();
  if (folder.empty()) return;
  std::vector<Uploading_Record> records;
  records.reserve(tasks_.size());
  for (const auto& [id, task] : tasks_) records.push_back(task->to_record());
  const int rc = write_task_file(folder, k_uploading_file, uploading_file_text(records));
  if (rc != 0) {
    bo_log(bo::common::LM_ERROR, "Pallo_Upload_Ctrl::save_uploading_list: %s\n",
           std::strerror(-rc));
  }
}

void Pallo_Upload_Ctrl::save_uploading_list() {
  if (user_id().empty()) return;
  List_Lock guard(task_list_lock_);
  write_uploading_locked();
}

void Pallo_Upload_Ctrl::save_uploading_list_for(const UploadingTask& task) {
  // A task that left the list (logout, deletion) no longer writes the file:
  // it would write the next list over the one saved at its departure.
  if (logged_out_.load() || task.abort.load() || user_id().empty()) return;
  List_Lock guard(task_list_lock_);
  const auto it = tasks_.find(task.id);
  if (it == tasks_.end() || it->second.get() != &task) return;
  write_uploading_locked();
}

void Pallo_Upload_Ctrl::save_uploaded_list(bool notify_window) {
  if (user_id().empty()) return;
  std::string text;
  bool empty;
  {
    List_Lock guard(uploaded_lock_);
    std::vector<Uploaded_Record> records;
    records.reserve(uploaded_.size());
    for (const auto& [id, item] : uploaded_) records.push_back(item.to_record());
    empty = records.empty();
    text = uploaded_file_text(records);
    const int rc = write_task_file(user_folder(), k_uploaded_file, text);
    if (rc != 0) {
      bo_log(bo::common::LM_ERROR, "Pallo_Upload_Ctrl::save_uploaded_list: %s\n",
             std::strerror(-rc));
    }
  }
  if (notify_window && !empty && !logged_out_.load() && !user_id().empty()) {
    notify("service-name.gui.uploaded-refresh", to_wide(text));
  }
}

void Pallo_Upload_Ctrl::load_uploading_list() {
  const std::string folder = user_folder();
  if (folder.empty()) return;
  Task_File_Read<Uploading_Record> read;
  Memory_Buffer text;
  if (!load_task_file(folder + "/" + k_uploading_file, site2_settings().task_file_max_bytes, read,
                      text)) {
    return;
  }

  std::vector<std::shared_ptr<UploadingTask>> loaded;
  for (const Uploading_Record& record : read.records) {
    loaded.push_back(UploadingTask::from_record(record));
  }
  {
    List_Lock guard(task_list_lock_);
    // The tasks the file replaces end like tasks of a logout.
    for (auto& [id, task] : tasks_) task->release();
    tasks_.clear();
    for (auto& task : loaded) tasks_.emplace(task->id, task);
    // What was read of a damaged file is written at once, whole.
    if (read.damaged) write_uploading_locked();
  }
  notify("service-name.gui.uploading-load", text);
  schedule();
}

void Pallo_Upload_Ctrl::load_uploaded_list() {
  const std::string folder = user_folder();
  if (folder.empty()) return;
  Task_File_Read<Uploaded_Record> read;
  Memory_Buffer text;
  if (!load_task_file(folder + "/" + k_uploaded_file, site2_settings().task_file_max_bytes, read,
                      text)) {
    return;
  }
  {
    List_Lock guard(uploaded_lock_);
    uploaded_.clear();
    for (const Uploaded_Record& record : read.records) {
      uploaded_.emplace(record.item_id, UploadedItemInfo::from_record(record));
    }
  }
  if (read.damaged) save_uploaded_list(false);
  notify("service-name.gui.uploaded-load", text);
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
  wptree list;
  bool moved = false;
  {
    List_Lock guard(task_list_lock_);
    std::vector<int32_t> finished;
    for (const auto& [id, task] : tasks_) {
      UploadingTask& t = *task;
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
        double speed = 0;
        if (t.sent_bytes > old) {
          const uint64_t now = now_ms() / 1000;
          const uint64_t elapsed = now > t.speed_stamp ? now - t.speed_stamp : 1;
          speed = static_cast<double>(t.sent_bytes - old) / static_cast<double>(elapsed);
          t.speed_stamp = now;
        }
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
      }
      list.push_back(std::make_pair(L"", std::move(e)));
      if (s == k_finished || s == k_finished_by_digest) finished.push_back(id);
    }
    for (const int32_t id : finished) {
      move_to_uploaded(tasks_[id]);
      tasks_.erase(id);
      moved = true;
    }
  }
  if (!list.empty()) {
    wptree root;
    root.add_child(L"tasks", list);
    notify("service-name.gui.uploading-update", bo::common::json_to_wstring(root));
  }
  if (moved) {
    save_uploading_list();
    save_uploaded_list(false);
    // A finished upload has no review state, release date or duration yet:
    // the site tells them, and the window learns them without waiting for
    // the user to ask.
    start_refresh(true);
  }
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

  const std::string folder = user_folder();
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
