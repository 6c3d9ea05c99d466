#include "services/upload_vs/flow/task_flow.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "common/config/settings_catalogue.h"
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

// The common failure ending of the create step: counted, recorded, shown,
// saved.
void failure_ending(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, const char* error,
                    bool keep_bad_reply) {
  task.end_create_failure(error, keep_bad_reply, failure_record());
  ctrl.task_files().save_uploading();
  ctrl.notifier().request_progress();
}

// The end of a create step that the user (or a stop) cut short. A task
// that is no longer in the list goes: retired when it was removed, simply
// dropped when all tasks were stopped.
void stopped_during_create(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  give_back_running(ctrl, task);
  const int code = task->end_create_stopped();
  // Only now may a waiting task be offered again: a schedule while it still
  // counts as running passes it over, and when the others have all ended no
  // later schedule comes to start it.
  ctrl.schedule(false);
  if (code == TASK_REMOVED) {
    retire_task(task, ctrl);
    return;
  }
  ctrl.task_files().save_uploading();
  ctrl.notifier().request_progress();
}

// How long a run waits for servers it cannot reach: up to a day, a line
// may be down for long, but not for ever.
int give_up_ms() {
  const int64_t ms = bo::config::setting_int(bo::config::settings::upload_give_up_ms, 600000);
  return static_cast<int>(ms > 0 ? std::min<int64_t>(ms, 86400000) : 600000);
}

// The commit, asked again while the site cannot be reached. A commit the
// site refuses for the login's access token ends with the token error; the
// upload stays on the gateway, and a start after a new log-in commits it.
bool commit(const std::string& server_ip, UploadingTask& task, Vesto_Upload_Ctrl& ctrl,
            bool with_ip, std::string* error, bool* refused) {
  for (;;) {
    bool no_answer = false;
    bool token_refused = false;
    if (commit_upload(server_ip, task, ctrl, with_ip, &no_answer, &token_refused, refused)) {
      task.gateway_wait().got_through();
      return true;
    }
    if (no_answer && wait_for_gateway(task, ctrl, false)) continue;
    if (token_refused && error) *error = "108";
    return false;
  }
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

std::string category_name(const std::string& old_id) {
  const auto& table = old_categories();
  const auto it = table.find(old_id);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace

void probe_file(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  // A file that cannot be read is not probed: the digest's read fails on it
  // with its own error.
  const std::string file = task.filename();
  if (!task.record().hd.empty() || ::access(file.c_str(), R_OK) != 0) return;
  const Media_Prober::Outcome probed = ctrl.prober().probe(file);
  if (probed.cut) return;
  if (probed.overran) {
    // A tool that cannot make out the file within its limit tells nothing
    // of its quality: the file is marked as the lowest class, as when the
    // tool fails.
    bo_log(bo::common::LM_WARNING,
           "Vesto_Upload_Ctrl::probe_file: task %s: %s took the ffmpeg tool too long, marked %s\n",
           task.id().c_str(), file.c_str(), probed.format.c_str());
  }
  // The task's file may have been changed to another meanwhile.
  if (task.filename() != file) return;
  task.set_format(probed.format);
  if (probed.format == "mp4" || probed.format == "hd2") CStat::instance().add(CStat::HD);
}

void give_back_running(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  ctrl.lists().run_ended(task);
}

Failure_Record failure_record() {
  return [](const Task_Record& task) { CStat::instance().record(task, true); };
}

// A task the site has accepted leaves the list and is retired.
void remove_done_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  ctrl.lists().remove(task);
  retire_task(task, ctrl);
}

void complete_ending(const Run_Ending& e, const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  if (e.give_back) give_back_running(ctrl, task);
  if (e.save) ctrl.task_files().save_uploading();
  if (e.notify) ctrl.notifier().request_progress();
  ctrl.notifier().flush_progress();
  if (e.schedule) ctrl.schedule(false);
  if (e.after == After_Run::retire) retire_task(task, ctrl);
  if (e.after == After_Run::remove_done) remove_done_task(task, ctrl);
}

void start_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  ctrl.task_files().save_uploading();
  ctrl.notifier().request_progress();
  ctrl.notifier().flush_progress();
  if (ctrl.start_thread([task, &ctrl] { task_thread(task, ctrl); }, task.get())) return;
  ctrl.lists().start_failed(task);
  bo_log(bo::common::LM_ERROR, "Vesto_Upload_Ctrl::start_task: no thread for task %s\n",
         task->id().c_str());
  task->end_unstarted();
}

namespace {

void log_file_change(const UploadingTask& task, File_Change change) {
  bo_log(bo::common::LM_WARNING, "Vesto_Upload_Ctrl::file_still_sent: task %s: %s %s\n",
         task.id().c_str(), task.filename().c_str(),
         change == File_Change::removed ? "was removed during its upload, which stops"
                                        : "was changed during its upload, which stops");
}

// How the task's file differs from the one its run sends.
File_Change sent_file_change(const UploadingTask& task) {
  return file_change(task.sent_file(), task.filename());
}

}  // namespace

bool file_still_sent(UploadingTask& task) {
  const File_Change change = sent_file_change(task);
  if (change == File_Change::none) return true;
  // Every worker may see it; the first one tells.
  if (task.fail_transfer(FAILURE_REFUSED, file_change_detail(change), "114")) {
    log_file_change(task, change);
  }
  return false;
}

void begin_with_file_as_it_is(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  const Task_Record r = task.record();
  const File_Identity was = task.sent_file();
  const File_Identity file = read_file_identity(r.filename);
  // A file that is gone fails on its read, with its reason; one put back
  // as it was goes on where it was.
  if (!file.known) return;
  task.set_sent_file(file);
  // The file an earlier run of this session sent is known to the
  // nanosecond; the task files keep its size and time to the second.
  const bool as_sent = !was.known || (file.size == was.size && file.mtime_ns == was.mtime_ns &&
                                      file.device == was.device && file.inode == was.inode);
  const bool as_recorded =
      file.size == r.file_bytes && (r.file_mtime == 0 || file.mtime_s == r.file_mtime);
  // A run that failed because the file changed or went takes the digest
  // again, whatever its size and time say now: they may have been put back
  // over other bytes.
  const bool changed_before = r.error_detail == file_change_detail(File_Change::changed) ||
                              r.error_detail == file_change_detail(File_Change::removed);
  if (as_sent && as_recorded && !changed_before) return;
  if (changed_before) task.set_failure_detail("");
  if (!r.token.empty()) {
    bo_log(bo::common::LM_WARNING,
           "Vesto_Upload_Ctrl::begin_with_file_as_it_is: task %s: %s changed since its upload "
           "began (%lld bytes, now %lld); it is sent again from the start\n",
           r.id.c_str(), r.filename.c_str(), static_cast<long long>(r.file_bytes),
           static_cast<long long>(file.size));
    // The site's upload of the earlier file can never be finished.
    cancel_upload(task, "", ctrl);
  }
  task.restart_with_file(file.size);
  ctrl.task_files().save_uploading();
}

bool wait_for_gateway(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, bool until_finished, bool cut,
                      bool made_progress) {
  if (!task.keeps_going()) return false;
  const std::string reason = task.error_detail();
  const auto line_moved_at =
      cut ? ctrl.last_slice_arrival() : std::chrono::steady_clock::time_point{};
  if (!task.gateway_wait().failed(reason, line_moved_at, made_progress)) {
    bo_log(bo::common::LM_WARNING,
           "Vesto_Upload_Ctrl::wait_for_gateway: task %s gives up waiting: %s\n", task.id().c_str(),
           reason.c_str());
    return false;
  }
  ctrl.notifier().request_progress();
  const auto pause = task.gateway_wait().until_next();
  ctrl.sleep_for(task, static_cast<int>(pause.count()), until_finished);
  return task.keeps_going() && !(until_finished && task.upload_finished());
}

void task_thread(Task_Ptr task, Vesto_Upload_Ctrl& ctrl) {
  task->gateway_wait().configure(ctrl.timing().retry_ms, give_up_ms());
  begin_with_file_as_it_is(*task, ctrl);
  // The file's quality class is found beside the upload, which never waits
  // for it.
  if (task->record().hd.empty()) ctrl.probes().want(task);
  // A digest taken in an earlier run is taken again beside the upload: the
  // bytes may have changed since under the same size and time.
  task->take_digest_taken_again();
  if (!task->hash().empty()) {
    ctrl.start_thread([task, &ctrl] { take_digest_again(task, ctrl); }, task.get());
  }
  int result = CREATE_UPLOAD_NEEDED;
  // A task with a token and its server resumes its upload without a new
  // create request.
  if (!task->has_token() || task->server_address().empty()) result = create_upload(*task, ctrl);
  ctrl.lists().digest_ended();
  ctrl.schedule(false);
  // The site cannot be reached: the task waits for it (its digest done,
  // so another task may make its own meanwhile) and asks again; an upload
  // the site made already is kept, and only its server looked up again.
  while (result == CREATE_UNREACHABLE && wait_for_gateway(*task, ctrl, false)) {
    result = create_upload(*task, ctrl);
  }
  if (result != CREATE_UNREACHABLE) task->gateway_wait().got_through();
  // A pause, removal or stop during the create step wins over its result.
  if (task->state_code() != TASK_RUNNING) result = CREATE_STOPPED;

  switch (result) {
    case CREATE_UPLOAD_NEEDED: {
      task->update_time_spent();
      if (start_slice_threads(task, ctrl)) break;
      if (task->state_code() != TASK_RUNNING) {
        stopped_during_create(task, ctrl);
        break;
      }
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      task->update_time_spent();
      failure_ending(*task, ctrl, "111", true);
      break;
    }
    case CREATE_INSTANT: {
      task->set_instant();
      give_back_running(ctrl, task);
      std::string error;
      const Finish_Outcome outcome = wait_for_finish(task, ctrl, false, &error);
      task->update_time_spent();
      if (outcome == Finish_Outcome::begin_anew) {
        complete_ending(task->end_to_begin_anew(failure_record()), task, ctrl);
        break;
      }
      if (outcome == Finish_Outcome::committed) {
        CStat::instance().add(CStat::INSTANT);
        task->end_instant_done();
        ctrl.notifier().push_progress();
        ctrl.schedule(false);
        remove_done_task(task, ctrl);
        break;
      }
      ctrl.schedule(false);
      failure_ending(*task, ctrl, error.c_str(), true);
      break;
    }
    case CREATE_REFUSED_111: {
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      task->update_time_spent();
      task->end_refused_111();
      ctrl.task_files().save_uploading();
      ctrl.notifier().request_progress();
      break;
    }
    case CREATE_STOPPED: stopped_during_create(task, ctrl); break;
    case CREATE_FILE_ERROR: {
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      task->update_time_spent();
      failure_ending(*task, ctrl, "114", false);
      break;
    }
    case CREATE_UNREACHABLE:
    case CREATE_NO_ANSWER: {
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      task->update_time_spent();
      failure_ending(*task, ctrl, "109", true);
      break;
    }
    default: {  // refused by the site
      give_back_running(ctrl, task);
      ctrl.schedule(false);
      task->update_time_spent();
      task->end_refused(failure_record());
      ctrl.task_files().save_uploading();
      ctrl.notifier().request_progress();
      break;
    }
  }
  ctrl.notifier().flush_progress();
}

namespace {

// The file's bytes are those of the digest hash (taken of file), not of the
// task's: they changed under the same size and time, and what the site
// assembles of them can never match the digest the upload was made with.
// The site's upload is cancelled and the task begins anew under hash
// (true); false when the digests are the same.
bool begin_anew_under(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, const std::string& hash,
                      const File_Identity& file) {
  const Task_Record r = task.record();
  if (hash == r.hash) return false;
  bo_log(bo::common::LM_WARNING,
         "Vesto_Upload_Ctrl::wait_for_finish: task %s: %s changed under the same size and time "
         "since its upload began (its digest is %s, was %s); it is sent anew\n",
         r.id.c_str(), r.filename.c_str(), hash.c_str(), r.hash.c_str());
  cancel_upload(task, "", ctrl);
  task.restart_with_digest(hash, file);
  ctrl.task_files().save_uploading();
  return true;
}

// The digest of the file as it is now (empty when it could not be taken
// whole, or the task stopped), and the file it was taken of.
UploadingTask::Digest_Taken digest_now(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  UploadingTask::Digest_Taken taken;
  const Task_Record r = task.record();
  const File_Identity file = read_file_identity(r.filename);
  // A file of another size is told as changed by the slices' checks.
  if (!file.known || file.size != r.file_bytes) return taken;
  if (md5_of_file(task, ctrl, r.filename, file.size, false, taken.hash) != CREATE_UPLOAD_NEEDED) {
    taken.hash.clear();
    return taken;
  }
  taken.file = file;
  return taken;
}

// The site will not finish what it holds of the task's upload: the file's
// digest is taken again, and bytes that changed under the same size and
// time begin the upload anew (true).
bool retake_digest(UploadingTask& task, Vesto_Upload_Ctrl& ctrl) {
  const UploadingTask::Digest_Taken now = digest_now(task, ctrl);
  return !now.hash.empty() && begin_anew_under(task, ctrl, now.hash, now.file);
}

}  // namespace

void take_digest_again(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  const UploadingTask::Digest_Taken now = digest_now(*task, ctrl);
  if (!now.hash.empty()) task->set_digest_taken_again(now);
}

Finish_Outcome wait_for_finish(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl, bool with_check,
                               std::string* error) {
  if (error) *error = "119";
  // A digest of an earlier run was taken again beside this one (its thread
  // ends first): bytes that changed under the same size and time since
  // then make the site's upload another file's.
  ctrl.join_task_threads(*task);
  const UploadingTask::Digest_Taken again = task->take_digest_taken_again();
  if (!again.hash.empty() && begin_anew_under(*task, ctrl, again.hash, again.file)) {
    return Finish_Outcome::begin_anew;
  }
  // The digest is taken again once a run, at the first sign that the site
  // will not finish the upload.
  bool retaken = false;
  auto begins_anew = [&] {
    if (retaken) return false;
    retaken = true;
    return retake_digest(*task, ctrl);
  };
  // What the site holds is not the file as it is now: no commit.
  auto file_changed = [&] {
    const File_Change change = sent_file_change(*task);
    if (change == File_Change::none) return false;
    log_file_change(*task, change);
    task->set_failure(FAILURE_REFUSED, file_change_detail(change));
    if (error) *error = "114";
    return true;
  };
  if (!with_check) {
    if (file_changed()) return Finish_Outcome::failed;
    bool refused = false;
    if (commit("", *task, ctrl, false, error, &refused)) return Finish_Outcome::committed;
    return refused && begins_anew() ? Finish_Outcome::begin_anew : Finish_Outcome::failed;
  }
  Finish_Outcome result = Finish_Outcome::failed;
  const int rounds = ctrl.timing().check_rounds;
  // Checks in a row that found the gateway holding less than the file.
  int short_checks = 0;
  for (int i = 0;;) {
    // A file that changed on disk while it was sent cannot come out whole
    // on the site: no check will ever call it finished.
    if (file_changed()) break;
    int answer = CHECK_NOTHING;
    std::string server_ip;
    bool no_answer = false;
    bool untrue = false;
    bool refused = false;
    double percent = -1;
    if (check_upload(*task, ctrl, answer, server_ip, &no_answer, &percent, &untrue, &refused)) {
      task->gateway_wait().got_through();
      if (answer == CHECK_FINISHED) {
        if (commit(server_ip, *task, ctrl, true, error, &refused)) {
          result = Finish_Outcome::committed;
        } else if (refused && begins_anew()) {
          result = Finish_Outcome::begin_anew;
        }
        break;
      }
      // The gateway holds the whole file and does not call it finished.
      if (percent >= 100 && begins_anew()) {
        result = Finish_Outcome::begin_anew;
        break;
      }
      // The gateway said it had every slice, yet holds less than the file:
      // once the next check says so too, later ones will not differ.
      if (percent >= 0 && percent < 100 && ++short_checks >= 2) {
        task->set_failure(FAILURE_NETWORK,
                          "upload_incomplete:" + std::to_string(static_cast<int>(percent)));
        break;
      }
    } else if (no_answer) {
      // The gateway is away for now: that is no check round.
      if (wait_for_gateway(*task, ctrl, false)) continue;
      break;
    } else if (untrue) {
      // No later check mends an answer that cannot be right.
      break;
    } else if (refused && begins_anew()) {
      result = Finish_Outcome::begin_anew;
      break;
    }
    if (++i >= rounds) break;
    // Cut short when the task is paused, removed or the service stops.
    if (!ctrl.sleep_for(*task, ctrl.timing().check_interval_ms)) break;
  }
  if (result == Finish_Outcome::begin_anew) return result;
  task->set_hidden(false);
  ctrl.notifier().send_gui_message(build_commit(*task));
  return result;
}

void retire_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  bool cancel = false;
  const UploadingTask::Retire_Facts f = task->retire_facts();
  int outcome;
  {
    CStat& stat = CStat::instance();
    std::lock_guard<std::recursive_mutex> guard(stat.mutex());
    stat.add(CStat::SECONDS, static_cast<uint64_t>(f.seconds > 0 ? f.seconds : 0));
    stat.add(CStat::BYTES, static_cast<uint64_t>(f.bytes > 0 ? f.bytes : 0));
    if (f.failure_class > 0 && !f.committed && f.state_code == TASK_FAILED &&
        f.errorcode != "100") {
      stat.add(f.failure_class > 2 ? CStat::FAILED_BAD_REPLY : CStat::FAILED_OTHER);
      outcome = 3;
      cancel = true;
    } else if (f.committed) {
      stat.add(CStat::COMPLETED);
      if (f.share == "1") stat.add(CStat::SHARED);
      outcome = 1;
    } else {
      stat.add(CStat::REMOVED);
      outcome = 2;
      cancel = true;
    }
  }
  task->set_outcome(outcome);
  CStat::instance().record_task(*task, false);
  // The site is told after the statistics are free again.
  if (cancel) cancel_upload(*task, "", ctrl);
  ctrl.task_files().save_uploading();
  ctrl.notifier().request_progress();
}

void remove_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  // A running task is retired by its last worker.
  if (task->mark_removed()) retire_task(task, ctrl);
}

void remove_tasks(Vesto_Upload_Ctrl& ctrl, const std::vector<std::string>& ids) {
  for (const Task_Ptr& t : ctrl.lists().take_named(ids)) remove_task(ctrl, t);
  ctrl.wake_sleepers();
  ctrl.task_files().flush_uploading();
  ctrl.notifier().request_progress();
}

void clear_tasks(Vesto_Upload_Ctrl& ctrl, bool retire) {
  std::vector<Task_Ptr> idle;
  for (const Task_Ptr& t : ctrl.lists().take_all()) {
    if (t->mark_removed()) idle.push_back(t);
  }
  ctrl.wake_sleepers();
  // Without retire, the idle ones simply go with the last reference.
  if (retire) {
    for (const Task_Ptr& t : idle) retire_task(t, ctrl);
  }
  ctrl.task_files().flush_uploading();
  ctrl.notifier().request_progress();
}

int prepare_session(Vesto_Upload_Ctrl& ctrl, bool* site_away) {
  const int state = ctrl.login_state();
  if (state != 1 && state != 2) return -301;
  switch (ctrl.begin_session()) {
    case Vesto_Upload_Ctrl::Session_Step::prepared: return 1;
    case Vesto_Upload_Ctrl::Session_Step::busy: return -1;
    case Vesto_Upload_Ctrl::Session_Step::prepare: break;
  }
  Config& config = Config::instance();
  ctrl.prober().load_profiles(config.hd_profile_text(), config.sd_profile_text());
  ctrl.end_session(get_upload_spec(ctrl, site_away));
  ctrl.lists().set_save_disabled(false);
  // The finished file fills the finished list again; what was confirmed
  // is written first, so nothing is lost.
  ctrl.task_files().save_uploaded();
  ctrl.lists().clear_finished();
  return 1;
}

bool migrate_old_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  task->migrate_fields(&category_name);
  if (!generate_token(*task, ctrl)) return false;
  if (!confirm_ext_info(*task, ctrl)) return false;
  task->clear_fileid();
  return true;
}

int64_t add_new_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task) {
  CStat::instance().add(CStat::ADDED);
  task->set_starttime(std::to_string(now_seconds()));
  const std::string id = task->id();
  ctrl.lists().append(task);
  int64_t number = 0;
  for (char c : id) {
    if (c < '0' || c > '9' || number > (INT64_MAX - 9) / 10) return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

Task_Ptr resubmit_task(Vesto_Upload_Ctrl& ctrl, const std::string& id, const Task_Change& change) {
  Task_Ptr task = ctrl.lists().find(id);
  if (!task) return nullptr;
  // A running task keeps its file and metadata: its workers read them.
  if (task->running() || task->state_code() == TASK_RUNNING) return nullptr;
  int64_t size = 0;
  int64_t mtime = 0;
  file_size_and_mtime(change.filename, size, mtime);
  // No format: the next run probes the file again.
  if (!task->apply_change(change, size, "")) return nullptr;
  return task;
}

}  // namespace bo::svc::upload
