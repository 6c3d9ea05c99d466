#include "services/upload_vs/flow/task_flow.h"

#include <map>

#include "common/log/log_manager.h"
#include "services/upload_vs/config/upload_config.h"
#include "services/upload_vs/config/upload_stat.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "services/upload_vs/notify/notifications.h"
#include "services/upload_vs/requests/control_requests.h"
#include "services/upload_vs/tasks/task_file.h"
#include "services/upload_vs/transfer/slice_worker.h"

namespace bo::svc::upload {
namespace {

void fail_with(UploadingTask& task, const char* error, bool keep_bad_reply) {
  std::lock_guard<std::recursive_mutex> guard(task.lock);
  task.state = "11";
  task.errorcode = error;
  task.state_code = TASK_FAILED;
  task.hashed_bytes = 0;
  if (!keep_bad_reply || task.failure_class != FAILURE_BAD_REPLY) {
    task.failure_class = FAILURE_NETWORK;
  }
}

// The common failure ending: counted, recorded, saved.
void failure_ending(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  {
    std::lock_guard<std::recursive_mutex> guard(task.lock);
    ++task.failure_count;
    task.running = false;
  }
  record_failure_event(task);
  save_uploading_list(ctrl);
  request_progress(ctrl);
}

// The end of a create step that the user (or a stop) cut short. A task
// that is no longer in the list goes: retired when it was removed, simply
// dropped when all tasks were stopped.
void stopped_during_create(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  give_back_running(ctrl, task);
  const int code = task->state_code;
  task->set_status(code == TASK_WAITING ? "7" : "5");
  Vesto_Upload_Ctrl::update_time_spent(*task);
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    task->errorcode = "100";
    task->transferred_bytes = 0;
    task->hashed_bytes = 0;
    task->running = false;
  }
  // Only now may a waiting task be offered again: a schedule while it still
  // counts as running passes it over, and when the others have all ended no
  // later schedule comes to start it.
  ctrl.schedule(false);
  if (code == TASK_REMOVED) {
    task->set_status("10");
    retire_task(task, ctrl);
    return;
  }
  save_uploading_list(ctrl);
  request_progress(ctrl);
}

const std::map<std::string, std::string>& old_categories() {
  static const std::map<std::string, std::string> table{
      {"97", "TV"},        {"96", "Movies"},      {"85", "Variety"}, {"100", "Anime"},
      {"87", "Education"}, {"84", "Documentary"}, {"91", "News"},    {"86", "Entertainment"},
      {"92", "Original"},  {"98", "Sports"},      {"104", "Autos"},  {"105", "Tech"},
      {"99", "Games"},     {"103", "LifeStyle"},  {"89", "Fashion"}, {"88", "Travel"},
      {"90", "Parenting"}, {"94", "Humor"},       {"102", "Ads"},    {"106", "Others"}};
  return table;
}

}  // namespace

void give_back_running(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  ctrl.lists().run_ended(task);
}

void record_failure_event(UploadingTask& task) { CStat::instance().record_task(task, true); }

// A task the site has accepted leaves the list and is retired.
void remove_done_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  ctrl.lists().remove(task);
  retire_task(task, ctrl);
}

void start_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  save_uploading_list(ctrl);
  request_progress(ctrl);
  flush_progress(ctrl);
  if (ctrl.start_thread([task, &ctrl] { task_thread(task, ctrl); })) return;
  ctrl.lists().start_failed(task);
  std::lock_guard<std::recursive_mutex> task_guard(task->lock);
  bo_log(bo::common::LM_ERROR, "Vesto_Upload_Ctrl::start_task: no thread for task %s\n",
         task->id.c_str());
  task->running = false;
  task->state_code = TASK_FAILED;
  task->state = "11";
  task->errorcode = "111";
}

void task_thread(Task_Ptr task, Vesto_Upload_Ctrl& ctrl) {
  bool has_token;
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    has_token = !task->token.empty();
  }
  // A task with a token resumes its upload without a new create request.
  int result = has_token ? CREATE_UPLOAD_NEEDED : create_upload(*task, ctrl);
  ctrl.lists().digest_ended();
  ctrl.schedule(false);
  // A pause, removal or stop during the create step wins over its result.
  if (task->state_code != TASK_RUNNING) result = CREATE_STOPPED;

  switch (result) {
    case CREATE_UPLOAD_NEEDED: {
      Vesto_Upload_Ctrl::update_time_spent(*task);
      if (start_slice_threads(task, ctrl)) break;
      if (task->state_code != TASK_RUNNING) {
        stopped_during_create(task, ctrl);
        break;
      }
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      Vesto_Upload_Ctrl::update_time_spent(*task);
      fail_with(*task, "111", true);
      task->speed.reset();
      failure_ending(*task, ctrl);
      break;
    }
    case CREATE_INSTANT: {
      {
        std::lock_guard<std::recursive_mutex> guard(task->lock);
        task->instant_upload = "1";
      }
      give_back_running(ctrl, task);
      const bool ok = wait_for_finish(task, ctrl, false);
      Vesto_Upload_Ctrl::update_time_spent(*task);
      if (ok) {
        CStat::instance().add(CStat::INSTANT);
        {
          std::lock_guard<std::recursive_mutex> guard(task->lock);
          task->date = std::to_string(now_seconds());
          task->running = false;
          task->committed = true;
          task->state = "9";
          task->errorcode = "100";
          task->state_code = TASK_DONE;
        }
        push_progress(ctrl);
        ctrl.schedule(false);
        remove_done_task(task, ctrl);
        break;
      }
      ctrl.schedule(false);
      fail_with(*task, "119", true);
      failure_ending(*task, ctrl);
      break;
    }
    case CREATE_REFUSED_111: {
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      Vesto_Upload_Ctrl::update_time_spent(*task);
      {
        std::lock_guard<std::recursive_mutex> guard(task->lock);
        task->state = "11";
        task->errorcode = "110";
        task->state_code = TASK_FAILED;
        task->transferred_bytes = 0;
        task->hashed_bytes = 0;
        task->running = false;
      }
      save_uploading_list(ctrl);
      request_progress(ctrl);
      break;
    }
    case CREATE_STOPPED: stopped_during_create(task, ctrl); break;
    case CREATE_FILE_ERROR: {
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      Vesto_Upload_Ctrl::update_time_spent(*task);
      fail_with(*task, "114", false);
      failure_ending(*task, ctrl);
      break;
    }
    case CREATE_NO_ANSWER: {
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      Vesto_Upload_Ctrl::update_time_spent(*task);
      fail_with(*task, "109", true);
      failure_ending(*task, ctrl);
      break;
    }
    default: {  // refused by the site
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      Vesto_Upload_Ctrl::update_time_spent(*task);
      {
        std::lock_guard<std::recursive_mutex> guard(task->lock);
        task->state = "11";
        if (task->errorcode == "100") {
          task->errorcode = "108";
          task->failure_class = FAILURE_NETWORK;
        } else {
          task->failure_class = FAILURE_REFUSED;
        }
        task->state_code = TASK_FAILED;
        task->hashed_bytes = 0;
      }
      failure_ending(*task, ctrl);
      break;
    }
  }
  flush_progress(ctrl);
}

bool wait_for_finish(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl, bool with_check) {
  if (!with_check) return commit_upload("", *task, ctrl, false);
  bool result = false;
  const int rounds = ctrl.timing().check_rounds;
  for (int i = 0;; ++i) {
    int answer = CHECK_NOTHING;
    std::string server_ip;
    if (check_upload(*task, ctrl, answer, server_ip) && answer == CHECK_FINISHED) {
      result = commit_upload(server_ip, *task, ctrl, true);
      break;
    }
    if (i + 1 >= rounds) break;
    // Cut short when the task is paused, removed or the service stops.
    if (!ctrl.sleep_for(*task, ctrl.timing().check_interval_ms)) break;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    task->hidden = false;
  }
  send_gui_message(ctrl, build_commit(*task));
  return result;
}

void retire_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  bool cancel = false;
  int64_t seconds;
  int64_t bytes;
  int failure;
  bool committed;
  int code;
  std::string errorcode;
  std::string share;
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    seconds = task->timespent;
    bytes = task->transferred_bytes;
    failure = task->failure_class;
    committed = task->committed;
    code = task->state_code;
    errorcode = task->errorcode;
    share = task->share;
  }
  int outcome;
  {
    CStat& stat = CStat::instance();
    std::lock_guard<std::recursive_mutex> guard(stat.mutex());
    stat.add(CStat::SECONDS, static_cast<uint64_t>(seconds > 0 ? seconds : 0));
    stat.add(CStat::BYTES, static_cast<uint64_t>(bytes > 0 ? bytes : 0));
    if (failure > 0 && !committed && code == TASK_FAILED && errorcode != "100") {
      stat.add(failure > 2 ? CStat::FAILED_BAD_REPLY : CStat::FAILED_OTHER);
      outcome = 3;
      cancel = true;
    } else if (committed) {
      stat.add(CStat::COMPLETED);
      if (share == "1") stat.add(CStat::SHARED);
      outcome = 1;
    } else {
      stat.add(CStat::REMOVED);
      outcome = 2;
      cancel = true;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    task->outcome = outcome;
  }
  CStat::instance().record_task(*task, false);
  // The site is told after the statistics are free again.
  if (cancel) cancel_upload(*task, "", ctrl);
  save_uploading_list(ctrl);
  request_progress(ctrl);
}

void remove_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  bool idle;
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    idle = !task->running;
    if (!idle) {
      task->state_code = TASK_REMOVED;
      task->stop_requested = true;
      task->state = "10";
      task->errorcode = "100";
    }
  }
  // A running task is retired by its last worker.
  if (idle) retire_task(task, ctrl);
}

void remove_tasks(Vesto_Upload_Ctrl& ctrl, const std::vector<std::string>& ids) {
  for (const Task_Ptr& t : ctrl.lists().take_named(ids)) remove_task(ctrl, t);
  ctrl.wake_sleepers();
  save_uploading_list(ctrl);
  request_progress(ctrl);
}

void clear_tasks(Vesto_Upload_Ctrl& ctrl, bool retire) {
  std::vector<Task_Ptr> idle;
  for (const Task_Ptr& t : ctrl.lists().take_all()) {
    std::lock_guard<std::recursive_mutex> guard(t->lock);
    if (!t->running) {
      idle.push_back(t);
      continue;
    }
    t->state_code = TASK_REMOVED;
    t->stop_requested = true;
    t->state = "10";
    t->errorcode = "100";
  }
  ctrl.wake_sleepers();
  // Without retire, the idle ones simply go with the last reference.
  if (retire) {
    for (const Task_Ptr& t : idle) retire_task(t, ctrl);
  }
  save_uploading_list(ctrl);
  request_progress(ctrl);
}

int prepare_session(Vesto_Upload_Ctrl& ctrl) {
  const int state = ctrl.login_state();
  if (state != 1 && state != 2) return -301;
  switch (ctrl.begin_session()) {
    case Vesto_Upload_Ctrl::Session_Step::prepared: return 1;
    case Vesto_Upload_Ctrl::Session_Step::busy: return -1;
    case Vesto_Upload_Ctrl::Session_Step::prepare: break;
  }
  Config& config = Config::instance();
  ctrl.prober().load_profiles(config.hd_profile_text(), config.sd_profile_text());
  ctrl.end_session(get_upload_spec(ctrl));
  ctrl.lists().set_save_disabled(false);
  // The finished file fills the finished list again; what was confirmed
  // is written first, so nothing is lost.
  save_uploaded_list(ctrl);
  ctrl.lists().clear_finished();
  return 1;
}

bool migrate_old_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    for (char& c : task->tags) {
      if (c == ' ') c = ',';
    }
    if (task->publictype == "0") task->publictype = "all";
    task->copyright = task->copyright == "0" ? "original" : "reproduced";
    const auto& table = old_categories();
    const auto it = table.find(task->category);
    task->category = it == table.end() ? std::string() : it->second;
  }
  if (!generate_token(*task, ctrl)) return false;
  if (!confirm_ext_info(*task, ctrl)) return false;
  std::lock_guard<std::recursive_mutex> guard(task->lock);
  task->fileid.clear();
  return true;
}

int64_t add_new_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  CStat::instance().add(CStat::ADDED);
  std::string id;
  {
    std::lock_guard<std::recursive_mutex> task_guard(task->lock);
    task->starttime = std::to_string(now_seconds());
    id = task->id;
  }
  ctrl.lists().append(task);
  int64_t number = 0;
  for (char c : id) {
    if (c < '0' || c > '9' || number > (INT64_MAX - 9) / 10) return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

Task_Ptr resubmit_task(Vesto_Upload_Ctrl& ctrl, const UploadingTask& changed) {
  Task_Ptr task = ctrl.lists().find(changed.id);
  if (!task) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    // A running task keeps its file and metadata: its workers read them.
    if (task->running || task->state_code == TASK_RUNNING) return nullptr;
  }
  // The probe may take seconds; it runs before any lock is taken.
  const std::string format = ctrl.prober().probe_and_decide(changed.filename);
  int64_t size = 0;
  int64_t mtime = 0;
  file_size_and_mtime(changed.filename, size, mtime);
  std::lock_guard<std::recursive_mutex> task_guard(task->lock);
  if (task->running || task->state_code == TASK_RUNNING) return nullptr;
  ++task->modify_count;
  task->errorcode = "100";
  task->failure_class = FAILURE_NONE;
  task->state = "1";
  if (changed.filename != task->filename) {
    // Another file is another upload: nothing of the old one may be reused.
    task->hash.clear();
    task->token.clear();
    task->sever.clear();
    task->fileid.clear();
    task->vid.clear();
    task->transferred_bytes = 0;
    task->hashed_bytes = 0;
    task->file_mtime = 0;
  }
  task->albums = changed.albums;
  task->category = changed.category;
  task->copyright = changed.copyright;
  task->description = changed.description;
  task->filename = changed.filename;
  task->title = changed.title;
  task->tags = changed.tags;
  task->publictype = changed.publictype;
  task->pwd = changed.pwd;
  task->share = changed.share;
  task->filesize = std::to_string(size);
  task->file_bytes = size;
  task->hd = format;
  if (format == "mp4" || format == "hd2") CStat::instance().add(CStat::HD);
  task->state_code = TASK_RUNNING;
  return task;
}

}  // namespace bo::svc::upload
