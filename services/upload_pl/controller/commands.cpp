// The "upload_pl.*" commands of the window layer.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "services/upload_pl/controller/pallo_upload_ctrl.h"
#include "services/upload_pl/item/item_client.h"
#include "services/upload_pl/runner/task_runner.h"
#include "services/upload_pl/stat/upload_stat.h"

namespace mev::svc::upload_pl {
namespace {

using bo::common::Json_Document;
using bo::common::to_utf8_string;
using bo::common::to_wide;
using boost::property_tree::wptree;
using List_Lock = std::lock_guard<std::recursive_mutex>;

// Appends a wide text and a wide NUL that the length does not count.
void write_reply(Memory_Buffer* reply, const std::wstring& text) {
  if (reply == nullptr || text.empty()) return;
  const uint64_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // The bound keeps the cast to 32 bits exact; a longer text gets no reply.
  if (bytes > UINT32_MAX / 2) return;
  // When nothing was appended, end must not be moved back, or it would cut into earlier content.
  if (reply->append(text.c_str(), static_cast<uint32_t>(bytes)) == 0) return;
  // With a 4-byte wchar_t, "ab" appends 12 bytes and end steps back 4, so 8 count and the NUL lies
  // just behind them.
  reply->end -= sizeof(wchar_t);
}

std::wstring one_value_json(const wchar_t* key, const std::wstring& value) {
  wptree t;
  // put reads dots in a key as path separators, so key has to be a plain name.
  t.put(key, value);
  return bo::common::json_to_wstring(t);
}

bool parse_payload(const wchar_t* payload, Json_Document& d) {
  return payload != nullptr && d.parse(payload);
}

// Reads unsigned decimal text: "407" builds up as 4, 40, 407. Empty text, or a sign, space or
// letter anywhere, gives 0.
uint64_t u64_of(const std::wstring& text) {
  uint64_t value = 0;
  if (text.empty()) return 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  return value;
}

uint64_t file_size_of(const std::wstring& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(to_utf8_string(path), ec);
  // On failure file_size returns the largest value instead of throwing, so the error code decides
  // and a missing file counts as 0 bytes.
  return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

// Runs the command in the calling thread. Names outside the "upload" family are ignored; within it
// a name must match exactly. Commands that change the task list set save, and one save is asked
// for after the command is done. delete_uploaded is not among them because it changes the other
// list and saves that itself.
void Pallo_Upload_Ctrl::on_message(Memory_Buffer* reply, const char* name, const wchar_t* payload) {
  if (name == nullptr || std::strncmp(name, "upload", 6) != 0) return;
  const std::string command = name;
  bool save = false;
  if (command == "upload_pl.add") {
    cmd_add(reply, payload);
    save = true;
  } else if (command == "upload_pl.stop") {
    cmd_stop(payload);
    save = true;
  } else if (command == "upload_pl.start") {
    cmd_start(payload);
    save = true;
  } else if (command == "upload_pl.delete") {
    cmd_delete(payload);
    save = true;
  } else if (command == "upload_pl.sort") {
    cmd_sort(payload);
    save = true;
  } else if (command == "upload_pl.refresh") {
    cmd_refresh();
  } else if (command == "upload_pl.delete_uploaded") {
    cmd_delete_uploaded(payload);
  } else if (command == "upload_pl.get_bind_third") {
    cmd_get_bind_third(reply);
  } else if (command == "upload_pl.get_category") {
    cmd_get_category(reply);
  } else if (command == "upload_pl.load_old_tasks") {
    cmd_load_old_tasks();
  } else if (command == "upload_pl.check_exist_upload") {
    cmd_check_exist_upload(reply, payload);
  } else {
    // A name of the family that is no command saves the list at once:
    // what the coalesced saves still hold goes to the files now.
    save_uploading_list();
    flush_lists();
    return;
  }
  if (save) save_uploading_list();
}

// Resolves a payload to tasks: "all" equal to "1" takes the whole list, otherwise the ids under
// "taskids". The result holds shared pointers, so a caller may erase tasks from the list while
// walking it. Callers that go on to act on the tasks hold task_list_lock_ already; taking it again
// here works because the mutex is recursive.
std::vector<std::shared_ptr<UploadingTask>> Pallo_Upload_Ctrl::selected_tasks(
    const wchar_t* payload, std::vector<int32_t>* ids_found) {
  std::vector<std::shared_ptr<UploadingTask>> selected;
  Json_Document d;
  if (!parse_payload(payload, d)) return selected;
  List_Lock guard(task_list_lock_);
  if (d.get_string(L"all") == L"1") {
    for (const auto& [id, task] : tasks_) selected.push_back(task);
  } else if (d.select(L"taskids")) {
    do {
      const auto it = tasks_.find(d.item_int(L"id"));
      // continue in a do-while goes to the condition, so next() still advances past an unknown or
      // repeated id.
      if (it == tasks_.end()) continue;
      if (std::find(selected.begin(), selected.end(), it->second) != selected.end()) continue;
      selected.push_back(it->second);
    } while (d.next());
  }
  if (ids_found) {
    for (const auto& task : selected) ids_found->push_back(task->id);
  }
  return selected;
}

// Adds one idle task for each listed file that exists and is not in the list yet, then tells the
// window what was created and lets schedule look at the list. Statistics, the window call and
// schedule come after the per-file lock is released.
void Pallo_Upload_Ctrl::cmd_add(Memory_Buffer* reply, const wchar_t* payload) {
  Json_Document d;
  if (!parse_payload(payload, d)) return;
  if (folder_in_use_) {
    // Another process keeps the account's tasks: nothing is added, and the
    // window says why.
    bo_log(bo::common::LM_WARNING,
           "Pallo_Upload_Ctrl::add: another program keeps this account's tasks; nothing added\n");
    write_reply(reply, L"{\"refused\":\"folder_in_use\"}");
    return;
  }
  wptree created;
  std::vector<std::shared_ptr<UploadingTask>> counted;
  if (d.select(L"tasks")) {
    try {
      do {
        const std::wstring file_name = d.item_string(L"file_name");
        if (file_name.empty() || !std::filesystem::is_regular_file(to_utf8_string(file_name))) {
          continue;
        }
        List_Lock guard(task_list_lock_);
        // The lock is held from this test until insert_task, so no other thread can add the same
        // file in between. A file named twice in one payload is caught too, as its first entry is
        // already in the list.
        const bool known = std::any_of(tasks_.begin(), tasks_.end(), [&](const auto& entry) {
          return entry.second->file_name == file_name;
        });
        if (known) continue;
        auto task = std::make_shared<UploadingTask>();
        UploadingTask& t = *task;
        t.sort_id = static_cast<uint32_t>(d.item_int64(L"sort_id"));
        t.file_name = file_name;
        t.file_size = file_size_of(file_name);
        t.info.size = t.file_size;
        t.file_uuid = d.item_string(L"file_uuid");
        t.ft_type = d.item_int(L"ft_type");
        t.info.works_file_id = d.item_int64(L"works_file_id");
        // The id is made from works_file_id, so that field has to be read first.
        t.id = new_task_id(t.info.works_file_id);
        t.info.info_title = d.item_string(L"info_title");
        t.info.info_description = d.item_string(L"info_description");
        t.info.info_tags = d.item_string(L"info_tags");
        t.info.info_category = d.item_string(L"info_category");
        t.info.info_password = d.item_string(L"info_password");
        t.info.info_mirlet = d.item_string(L"info_mirlet");
        t.start_time = bo::utils::minute_time_text(std::time(nullptr));
        // The task is filled in and idle before insert_task makes it visible to other threads.
        t.state = k_idle;
        insert_task(task);
        counted.push_back(task);

        wptree e;
        e.put(L"id", std::to_wstring(t.id));
        e.put(L"state", std::to_wstring(t.state.load()));
        e.put(L"file_name", t.file_name);
        e.put(L"info_title", t.info.info_title);
        e.put(L"sort_id", std::to_wstring(t.sort_id));
        e.put(L"file_size", std::to_wstring(t.file_size));
        e.put(L"ft_type", std::to_wstring(t.ft_type));
        e.put(L"file_uuid", t.file_uuid);
        // Children with an empty key are how a property tree represents a JSON array.
        created.push_back(std::make_pair(L"", std::move(e)));
      } while (d.next());
    } catch (const std::bad_alloc&) {
      bo_log(bo::common::LM_ERROR, "Pallo_Upload_Ctrl::add: out of memory\n");
      return;
    }
  }
  for (const auto& task : counted) CStat::instance().record_task(*task, CStat::k_added);
  wptree root;
  root.add_child(L"tasks", created);
  // Called even when no file was accepted; the list is then empty.
  call_service("gui.upload.create_new_task", bo::common::json_to_wstring(root));
  schedule();
}

void Pallo_Upload_Ctrl::cmd_stop(const wchar_t* payload) {
  List_Lock guard(task_list_lock_);
  // The lock spans both the selection and the requests, so the list cannot change between them.
  for (const auto& task : selected_tasks(payload, nullptr)) task->request_stop();
}

void Pallo_Upload_Ctrl::cmd_start(const wchar_t* payload) {
  List_Lock guard(task_list_lock_);
  // Tasks are started by their sort order, not by the order of the ids in the payload.
  start_in_sort_order(selected_tasks(payload, nullptr));
}

// Takes tasks off the list at once and leaves the cancelling of those that need it to threads. The
// payload is parsed here for "all" and again in selected_tasks for the ids.
void Pallo_Upload_Ctrl::cmd_delete(const wchar_t* payload) {
  Json_Document d;
  if (!parse_payload(payload, d)) return;
  const bool all = d.get_string(L"all") == L"1";
  std::vector<int32_t> ids;
  std::vector<std::shared_ptr<UploadingTask>> cancelled_with_token;
  {
    List_Lock guard(task_list_lock_);
    for (const auto& task : selected_tasks(payload, &ids)) {
      bool had_token = false;
      if (task->request_cancel(&had_token)) {
        // The cancel is carried out by a thread of its own, outside the
        // thread limit; it counts itself as live while it runs.
        threads_.start([task] { run_main_thread(task, false); });
      }
      if (had_token) cancelled_with_token.push_back(task);
      // Erasing inside the loop is possible because it walks the returned vector, not tasks_.
      erase_task(task->id);
    }
  }
  // Recorded after the lock is released, and only for tasks that had a token when they were
  // cancelled.
  for (const auto& task : cancelled_with_token) {
    CStat::instance().record_task(*task, CStat::k_cancelled);
  }
  // With "all" the window gets no list of ids.
  if (all) return;
  wptree list;
  for (const int32_t id : ids) {
    wptree e;
    e.put(L"id", std::to_wstring(id));
    list.push_back(std::make_pair(L"", std::move(e)));
  }
  wptree root;
  root.add_child(L"taskids", list);
  call_service("gui.upload.delete_uploading_task", bo::common::json_to_wstring(root));
}

// Only sort_id changes: tasks_ is keyed by id, so its own order stays, and unknown ids are
// skipped.
void Pallo_Upload_Ctrl::cmd_sort(const wchar_t* payload) {
  Json_Document d;
  if (!parse_payload(payload, d) || !d.select(L"tasks")) return;
  List_Lock guard(task_list_lock_);
  do {
    const auto it = tasks_.find(d.item_int(L"id"));
    if (it != tasks_.end()) it->second->sort_id = static_cast<uint32_t>(d.item_int64(L"sort_id"));
  } while (d.next());
}

void Pallo_Upload_Ctrl::cmd_refresh() {
  // A refresh that is still running makes the user's second one pointless.
  start_refresh(false);
}

void Pallo_Upload_Ctrl::start_refresh(bool again) {
  // One refresh thread at a time. again: when one runs, one more pass
  // follows it, which sees what changed meanwhile (a task that finished).
  if (again) refresh_wanted_ = true;
  // exchange lets just one caller through. A caller turned away with again set has already raised
  // refresh_wanted_, which the running thread checks before it ends.
  if (refreshing_.exchange(true)) return;
  // Without this the new thread would find nothing wanted and end without a pass.
  refresh_wanted_ = true;
  // If no thread starts, the flag must be cleared, or later refreshes would be turned away for
  // good.
  if (!threads_.start([this] { run_refreshes(); })) refreshing_ = false;
}

// Repeats passes while they are wanted. Several requests during one pass collapse into a single
// further pass, since the flag holds no count.
void Pallo_Upload_Ctrl::run_refreshes() {
  for (;;) {
    while (refresh_wanted_.exchange(false)) refresh_uploaded();
    refreshing_ = false;
    // A request may arrive after the last check above but before refreshing_ is cleared; its
    // caller saw a running refresh and left. Looking again catches it. If another thread has
    // claimed refreshing_ by then, the pass is left to that thread.
    if (!refresh_wanted_.load() || refreshing_.exchange(true)) return;
  }
}

// Works in three steps: copy the selection under the lock, delete on the site without it, then
// erase under the lock again. The list thus stays usable during the calls to the site.
void Pallo_Upload_Ctrl::cmd_delete_uploaded(const wchar_t* payload) {
  Json_Document d;
  if (!parse_payload(payload, d)) return;
  const bool all = d.get_string(L"all") == L"1";
  // A copy of what the later steps need, so that no iterator into uploaded_ is used after the lock
  // is released.
  struct Selected {
    uint64_t item_id;
    int32_t item_state;
  };
  std::vector<Selected> selected;
  {
    List_Lock guard(uploaded_lock_);
    if (all) {
      for (const auto& [id, item] : uploaded_) selected.push_back({id, item.item_state});
    } else if (d.select(L"taskids")) {
      do {
        // Item ids are 64-bit: read as text, never cut to 32 bits.
        const auto it = uploaded_.find(u64_of(d.item_string(L"id")));
        // The loop still moves on to the next id, because continue evaluates the condition.
        if (it == uploaded_.end()) continue;
        const bool seen = std::any_of(selected.begin(), selected.end(),
                                      [&](const Selected& s) { return s.item_id == it->first; });
        if (!seen) selected.push_back({it->first, it->second.item_state});
      } while (d.next());
    }
  }
  const std::string uid = get_user_id();
  const std::string name = user_name();
  const std::string pass = password();
  std::vector<uint64_t> removed;
  for (const Selected& s : selected) {
    // Items the site still lists are deleted there first; one the site
    // would not delete stays in the list, with "all" too.
    if ((s.item_state == 11 || s.item_state == 12) &&
        delete_item(s.item_id, uid, name, pass) != 0) {
      bo_log(bo::common::LM_WARNING,
             "Pallo_Upload_Ctrl::delete_uploaded: the site did not delete item %llu; it stays\n",
             static_cast<unsigned long long>(s.item_id));
      continue;
    }
    removed.push_back(s.item_id);
  }
  {
    List_Lock guard(uploaded_lock_);
    // Erasing by id does nothing for an item that has left the list in the meantime.
    for (const uint64_t id : removed) uploaded_.erase(id);
  }
  save_uploaded_list(false);
}

void Pallo_Upload_Ctrl::cmd_get_bind_third(Memory_Buffer* reply) {
  std::wstring digits;
  // On failure whatever was put into digits is discarded, so the window still gets an answer, with
  // an empty value.
  if (get_user_setting_status(get_user_id(), digits) != 0) digits.clear();
  write_reply(reply, one_value_json(L"info_bind_third", digits));
}

void Pallo_Upload_Ctrl::cmd_get_category(Memory_Buffer* reply) {
  std::wstring text;
  get_category_list(text);
  // An empty text writes nothing, so the window gets no reply when there is no category list.
  write_reply(reply, text);
}

void Pallo_Upload_Ctrl::cmd_load_old_tasks() {
  // The lists are the owner's since the log-in; read again, the files add
  // what memory lacks, and the window is told the lists whole.
  std::string id = owner();
  if (id.empty()) id = get_user_id();
  // With neither an owner nor a logged-in user id there is no account to read lists for, and
  // nothing happens.
  if (!id.empty()) take_over_lists(id);
}

// Looks for the path in the running list first and in the uploaded list only if that fails. The
// two locks are taken one after the other and not nested, so no lock order arises here. Paths are
// compared as exact text, and a payload that does not parse answers "false".
void Pallo_Upload_Ctrl::cmd_check_exist_upload(Memory_Buffer* reply, const wchar_t* payload) {
  bool exists = false;
  Json_Document d;
  if (parse_payload(payload, d)) {
    const std::wstring path = d.get_string(L"file_path");
    {
      List_Lock guard(task_list_lock_);
      exists = std::any_of(tasks_.begin(), tasks_.end(),
                           [&](const auto& entry) { return entry.second->file_name == path; });
    }
    if (!exists) {
      List_Lock guard(uploaded_lock_);
      exists = std::any_of(uploaded_.begin(), uploaded_.end(),
                           [&](const auto& entry) { return entry.second.file_path == path; });
    }
  }
  write_reply(reply, one_value_json(L"is_exist", exists ? L"true" : L"false"));
}

}  // namespace mev::svc::upload_pl
