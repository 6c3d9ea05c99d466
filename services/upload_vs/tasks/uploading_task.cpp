/*
 * Holds one upload's record and the states it passes through: admit starts a run, the upload flow
 * notes its progress, and an ending function closes the run. state_code_ is what the task is meant
 * to do, r_.state the status text reported, running_ tells that a run has not ended, and counted_
 * that the task holds a place in the scheduler's count; these change at different moments. The
 * record is guarded by lock_, while the state code and byte counts are also used without it.
 * Endings return a Run_Ending with the work left to the caller, so that it happens outside the
 * lock.
 */
#include "services/upload_vs/tasks/uploading_task.h"

#include <sys/stat.h>

#include <ctime>
#include <utility>

#include "common/net/deadline_socket.h"

namespace bo::svc::upload {

using Guard = std::lock_guard<std::mutex>;

// The live figures are taken from r_, as record has been moved from by then; r_ therefore has to
// be declared before them in the class. From here on the members count, and r_'s own state code
// and byte counts go stale.
UploadingTask::UploadingTask(Task_Record record)
    : r_(std::move(record)),
      state_code_(r_.state_code),
      hashed_bytes_(r_.hashed_bytes),
      transferred_bytes_(r_.transferred_bytes),
      last_time_(now_seconds()) {}

// --- copies ---

Task_Record UploadingTask::record() const {
  Guard guard(lock_);
  return record_locked();
}

Task_Record UploadingTask::record_locked() const {
  Task_Record copy = r_;
  // r_ still holds the values the task was built with, so the live ones are laid over the copy.
  copy.state_code = state_code_;
  copy.hashed_bytes = hashed_bytes_;
  copy.transferred_bytes = transferred_bytes_;
  // A task that is not running moves nothing.
  copy.speed = state_code_ == TASK_RUNNING ? speed_.bytes_per_second() : 0;
  if (state_code_ == TASK_RUNNING) {
    const Gateway_Wait::View wait = gateway_wait_.view();
    copy.waiting = wait.waiting;
    copy.wait_error = wait.reason;
    copy.retry_in_ms = wait.retry_in_ms;
    // Nothing moves while the task waits for its servers, whatever the
    // figure of the slices before it says.
    if (wait.waiting) copy.speed = 0;
  }
  return copy;
}

std::string UploadingTask::id() const {
  Guard guard(lock_);
  return r_.id;
}

std::string UploadingTask::error_detail() const {
  Guard guard(lock_);
  return r_.error_detail;
}

std::string UploadingTask::vid() const {
  Guard guard(lock_);
  return r_.vid;
}

std::string UploadingTask::filename() const {
  Guard guard(lock_);
  return r_.filename;
}

std::string UploadingTask::token() const {
  Guard guard(lock_);
  return r_.token;
}

std::string UploadingTask::hash() const {
  Guard guard(lock_);
  return r_.hash;
}

std::string UploadingTask::share() const {
  Guard guard(lock_);
  return r_.share;
}

std::string UploadingTask::state() const {
  Guard guard(lock_);
  return r_.state;
}

std::string UploadingTask::server_host() const {
  Guard guard(lock_);
  return bo::net::authority(r_.sever, r_.port, 80);
}

std::string UploadingTask::server_address() const {
  Guard guard(lock_);
  return r_.sever;
}

std::string UploadingTask::server_name() const {
  Guard guard(lock_);
  return r_.server_name;
}

bool UploadingTask::instant() const {
  Guard guard(lock_);
  return r_.instant_upload == "1";
}

uint16_t UploadingTask::port() const {
  Guard guard(lock_);
  return r_.port;
}

int64_t UploadingTask::file_bytes() const {
  Guard guard(lock_);
  return r_.file_bytes;
}

int64_t UploadingTask::file_mtime() const {
  Guard guard(lock_);
  return r_.file_mtime;
}

int64_t UploadingTask::speed() const {
  // Follows record_locked's rule, 0 unless the task runs and is not waiting for its servers, but
  // without taking the task's lock.
  if (state_code_ != TASK_RUNNING || gateway_wait_.view().waiting) return 0;
  return speed_.bytes_per_second();
}

bool UploadingTask::has_token() const {
  Guard guard(lock_);
  return !r_.token.empty();
}

bool UploadingTask::running() const {
  Guard guard(lock_);
  return running_;
}

bool UploadingTask::committed() const {
  Guard guard(lock_);
  return r_.committed;
}

// --- the lists ---

void UploadingTask::set_id(const std::string& id) {
  Guard guard(lock_);
  r_.id = id;
  // Both fields carry the id, so a task renumbered by the list does not keep its old number in
  // timeid.
  r_.timeid = id;
}

void UploadingTask::set_listed(bool listed) {
  Guard guard(lock_);
  listed_ = listed;
}

bool UploadingTask::listed() const {
  Guard guard(lock_);
  return listed_;
}

UploadingTask::Admitted UploadingTask::admit(bool may_run, bool may_digest) {
  Guard guard(lock_);
  Admitted result;
  // A task taken out of the list meanwhile, or done and about to leave it,
  // is not started again.
  if (!listed_ || state_code_ == TASK_DONE) return result;
  if (running_) {
    const int code = state_code_;
    if (code == TASK_RUNNING || code == TASK_WAITING) return result;
    // Paused or failed while its threads wind down: a start now would be
    // lost, so it waits, and the last of them offers it again.
    result.gave_place = counted_;
    // Cleared here so that the old run's give_place later returns false. With three running, the
    // caller lowers the count to two now, and the end of the old threads leaves it at two.
    counted_ = false;
    set_state_locked("7");
    state_code_ = TASK_WAITING;
    r_.errorcode = "100";
    result.admission = Admission::waiting;
    return result;
  }
  r_.errorcode = "100";
  // Its last run has ended but not given its place back yet (it does so
  // next, then offers the waiting tasks again): started now, the new run
  // would be counted and that giving back would take its place away.
  if (!may_run || counted_ || (r_.hash.empty() && !may_digest)) {
    // A task that has its hash is not held back by may_digest, so an upload being resumed can
    // start while the digest steps are full.
    set_state_locked("7");
    state_code_ = TASK_WAITING;
    result.admission = Admission::waiting;
    return result;
  }
  state_code_ = TASK_RUNNING;
  set_state_locked("1");
  ++r_.start_count;
  // Set before a thread exists, so a second offer in between finds the task taken. If the thread
  // cannot be made, end_unstarted clears it again.
  running_ = true;
  // Counting starts now; otherwise the time spent waiting would be added to timespent.
  last_time_ = now_seconds();
  counted_ = true;
  result.admission = Admission::started;
  return result;
}

bool UploadingTask::give_place() {
  Guard guard(lock_);
  const bool held = counted_;
  counted_ = false;
  return held;
}

bool UploadingTask::send_back_to_waiting() {
  Guard guard(lock_);
  if (state_code_ != TASK_RUNNING || !counted_) return false;
  set_state_locked("99");
  state_code_ = TASK_WAITING;
  r_.errorcode = "100";
  // running_ stays true, as the threads are still there. Until the last one ends, waits_idle is
  // false and the scheduler's ordinary pass leaves the task alone.
  counted_ = false;
  return true;
}

void UploadingTask::stop_if_running() {
  Guard guard(lock_);
  // Changes just the code, which the threads see; running_ stays set until they have ended. A task
  // without a run keeps the code it has.
  if (running_) state_code_ = TASK_IDLE;
}

bool UploadingTask::waits_idle() const {
  Guard guard(lock_);
  return state_code_ == TASK_WAITING && !running_;
}

void UploadingTask::set_state_locked(const std::string& status) {
  // Every change of the status text goes through here, so that report_due can trust the mark when
  // it passes a task over without the lock.
  if (status != r_.state) unreported_ = true;
  r_.state = status;
}

bool UploadingTask::report_due() {
  // Most tasks of a long list neither run nor changed: they are passed
  // over without their lock.
  if (state_code_ != TASK_RUNNING && !unreported_) return false;
  Guard guard(lock_);
  unreported_ = false;
  // A running task is due in every round for its progress, any other when its status differs from
  // the last one reported. One that went from "7" to "5" and back to "7" between two rounds is not
  // reported.
  if (state_code_ != TASK_RUNNING && reported_state_ == r_.state) return false;
  reported_state_ = r_.state;
  return true;
}

// --- commands ---

void UploadingTask::pause() {
  Guard guard(lock_);
  const int code = state_code_;
  // A done task is on its way out of the list: its "9" stays what the
  // window is told.
  if (code == TASK_IDLE || code == TASK_PAUSED || code == TASK_FAILED || code == TASK_DONE) return;
  // A waiting task is shown as paused ("5") at once. A running one shows "99" until its last
  // worker ends and last_worker_ends_locked sets "5".
  set_state_locked(code == TASK_WAITING ? "5" : "99");
  state_code_ = TASK_PAUSED;
  r_.errorcode = "100";
  ++r_.pause_count;
}

bool UploadingTask::mark_removed() {
  Guard guard(lock_);
  // The thread that finished it retires it as it leaves the list.
  if (state_code_ == TASK_DONE) return false;
  // True means that no run is left to end the task, so the caller has to retire it. Otherwise the
  // run sees the new code, and its ending asks for the retiring.
  if (!running_) return true;
  state_code_ = TASK_REMOVED;
  stop_requested_ = true;
  set_state_locked("10");
  r_.errorcode = "100";
  return false;
}

bool UploadingTask::apply_change(const Task_Change& change, int64_t size,
                                 const std::string& format) {
  Guard guard(lock_);
  // A running task keeps its file and metadata: its workers read them; a
  // done one is the site's video now.
  if (running_ || state_code_ == TASK_RUNNING || state_code_ == TASK_DONE) return false;
  ++r_.modify_count;
  r_.errorcode = "100";
  r_.failure_class = FAILURE_NONE;
  set_state_locked("1");
  // Compared before r_.filename is overwritten below; after that the names would be equal, and the
  // old file's hash and token would be kept for the new one.
  if (change.filename != r_.filename) {
    // Another file is another upload: nothing of the old one may be reused.
    r_.hash.clear();
    r_.token.clear();
    r_.sever.clear();
    r_.fileid.clear();
    r_.vid.clear();
    transferred_bytes_ = 0;
    hashed_bytes_ = 0;
    r_.file_mtime = 0;
  }
  r_.albums = change.albums;
  r_.category = change.category;
  r_.copyright = change.copyright;
  r_.description = change.description;
  r_.filename = change.filename;
  r_.title = change.title;
  r_.tags = change.tags;
  r_.publictype = change.publictype;
  r_.pwd = change.pwd;
  r_.share = change.share;
  r_.filesize = std::to_string(size);
  r_.file_bytes = size;
  r_.hd = format;
  // Set although there is no run yet: running_ and counted_ stay as they are, so admit can still
  // start the task. The ordinary pass of admit_listed looks for waiting tasks and skips it, so the
  // caller has to offer it.
  state_code_ = TASK_RUNNING;
  return true;
}

void UploadingTask::set_format(const std::string& format) {
  Guard guard(lock_);
  r_.hd = format;
}

void UploadingTask::set_starttime(const std::string& text) {
  Guard guard(lock_);
  r_.starttime = text;
}

void UploadingTask::confirm_finished(const std::string& thumbnail, const std::string& duration,
                                     const std::string& publish_time, const std::string& play_url) {
  Guard guard(lock_);
  // Takes back what mark_deleted set, so a video seen again on the site is shown again.
  r_.hidden = false;
  r_.deleted = false;
  r_.thumbnail_path = thumbnail;
  r_.duration = duration;
  r_.starttime = publish_time;
  r_.play_url = play_url;
}

bool UploadingTask::hidden() const {
  Guard guard(lock_);
  return r_.hidden;
}

void UploadingTask::set_hidden(bool hidden) {
  Guard guard(lock_);
  r_.hidden = hidden;
}

void UploadingTask::mark_deleted() {
  Guard guard(lock_);
  r_.deleted = true;
  r_.hidden = true;
}

bool UploadingTask::deleted() const {
  Guard guard(lock_);
  return r_.deleted;
}

// --- the upload flow ---

void UploadingTask::set_status(const std::string& status, const std::string& error) {
  Guard guard(lock_);
  set_state_locked(status);
  r_.errorcode = error;
}

void UploadingTask::set_status(const std::string& status) {
  Guard guard(lock_);
  set_state_locked(status);
}

void UploadingTask::set_error_code(const std::string& error) {
  Guard guard(lock_);
  r_.errorcode = error;
}

void UploadingTask::set_failure(int failure, const std::string& detail) {
  Guard guard(lock_);
  r_.failure_class = failure;
  r_.error_detail = detail;
}

void UploadingTask::set_failure_detail(const std::string& detail) {
  Guard guard(lock_);
  r_.error_detail = detail;
}

void UploadingTask::note_failure(int failure, const std::string& detail) {
  Guard guard(lock_);
  // Unlike set_failure, this does nothing once the task has left the running state, so a late
  // worker cannot overwrite the class and detail of the failure that ended it.
  if (state_code_ != TASK_RUNNING) return;
  r_.failure_class = failure;
  r_.error_detail = detail;
}

void UploadingTask::note_detail(const std::string& detail) {
  Guard guard(lock_);
  // Once the task failed, its failure's detail stays.
  if (state_code_ == TASK_RUNNING) r_.error_detail = detail;
}

bool UploadingTask::fail_transfer(int failure, const char* detail, const char* error) {
  Guard guard(lock_);
  // A task paused, removed or failed meanwhile keeps what it has become.
  if (state_code_ != TASK_RUNNING) return false;
  // Test and change happen under one lock: when several workers fail together, the first records
  // its failure and gets true, the others get false. The status text is left for the end of the
  // run, and a null detail keeps the one noted before.
  state_code_ = TASK_FAILED;
  r_.failure_class = failure;
  if (detail) r_.error_detail = detail;
  r_.errorcode = error;
  return true;
}

void UploadingTask::set_sent_file(const File_Identity& file) {
  Guard guard(lock_);
  sent_file_ = file;
}

File_Identity UploadingTask::sent_file() const {
  Guard guard(lock_);
  return sent_file_;
}

// Drops what depends on the file's content, from the digest to the server's token and video id,
// while the title, the other metadata and the task's id stay.
void UploadingTask::restart_with_file(int64_t size) {
  Guard guard(lock_);
  r_.hash.clear();
  r_.file_mtime = 0;
  r_.token.clear();
  r_.vid.clear();
  r_.sever.clear();
  r_.server_name.clear();
  r_.instant_upload = "0";
  r_.hd.clear();
  r_.file_bytes = size;
  r_.filesize = std::to_string(size);
  transferred_bytes_ = 0;
  hashed_bytes_ = 0;
}

void UploadingTask::restart_with_digest(const std::string& hash, const File_Identity& file) {
  // Called before the guard is taken, because it locks the same non-recursive mutex and would
  // deadlock under it. It also clears the hash and mtime, so the new ones have to be set after it.
  restart_with_file(file.size);
  Guard guard(lock_);
  r_.hash = hash;
  r_.file_mtime = file.mtime_s;
  sent_file_ = file;
}

void UploadingTask::set_digest_taken_again(const Digest_Taken& taken) {
  Guard guard(lock_);
  taken_again_ = taken;
}

UploadingTask::Digest_Taken UploadingTask::take_digest_taken_again() {
  Guard guard(lock_);
  // Leaves an empty value behind, so each result is handed out once.
  return std::exchange(taken_again_, Digest_Taken{});
}

// The caller sets the state code, error code and failure class first, because the record is copied
// from them. record runs with lock_ held and must not call a member of this task that locks; it
// sees the status from before "11". It may be empty, and then no copy is made.
void UploadingTask::end_failed_run_locked(const Failure_Record& record) {
  ++r_.failure_count;
  running_ = false;
  if (record) record(record_locked());
  set_state_locked("11");
}

void UploadingTask::apply_create_defaults() {
  Guard guard(lock_);
  if (r_.tags.empty()) r_.tags = "eBo";
  if (r_.publictype.empty()) r_.publictype = "all";
  if (r_.copyright.empty()) r_.copyright = "original";
}

void UploadingTask::set_digest(const std::string& hash, int64_t mtime) {
  Guard guard(lock_);
  r_.hash = hash;
  r_.file_mtime = mtime;
}

void UploadingTask::note_hashed(int64_t bytes) {
  Guard guard(lock_);
  hashed_bytes_ = bytes;
  set_state_locked("0");
}

// bytes is the new total, not an addition to the old one.
void UploadingTask::note_transferred(int64_t bytes) { transferred_bytes_ = bytes; }

void UploadingTask::set_video_id(const std::string& vid) {
  Guard guard(lock_);
  r_.vid = vid;
}

void UploadingTask::take_upload_token(const std::string& token) {
  Guard guard(lock_);
  // A token the task already has is kept, so an upload begun earlier can go on; set_upload_token
  // replaces it.
  if (r_.token.empty()) r_.token = token;
}

void UploadingTask::set_upload_token(const std::string& token) {
  Guard guard(lock_);
  r_.token = token;
}

void UploadingTask::set_server(const std::string& address) {
  Guard guard(lock_);
  r_.sever = address;
}

void UploadingTask::set_server_name(const std::string& name) {
  Guard guard(lock_);
  r_.server_name = name;
}

void UploadingTask::set_instant() {
  Guard guard(lock_);
  r_.instant_upload = "1";
}

// Unlike restart_with_file, this keeps the hash, mtime and size: the file is the same, and a new
// upload of it needs no new digest.
void UploadingTask::forget_upload() {
  Guard guard(lock_);
  r_.token.clear();
  r_.vid.clear();
  r_.sever.clear();
  r_.server_name.clear();
  r_.instant_upload = "0";
  transferred_bytes_ = 0;
}

void UploadingTask::update_time_spent() {
  Guard guard(lock_);
  update_time_spent_locked();
}

// Adds the seconds since the last call and moves last_time_ on, so calling it twice in one ending
// counts nothing double. From 100 to 130 it adds 30. If the clock then goes back to 110, timespent
// stays, time_error becomes "time_err:110", and counting goes on from 110.
void UploadingTask::update_time_spent_locked() {
  const int64_t now = now_seconds();
  const int32_t elapsed = static_cast<int32_t>(now) - static_cast<int32_t>(last_time_);
  if (elapsed > 0) {
    r_.timespent += elapsed;
  } else if (elapsed < 0) {
    // The clock went back: the time spent so far stays as it was.
    r_.time_error = "time_err:" + std::to_string(now);
  }
  last_time_ = now;
}

// Ends a run that was paused, stopped, removed or sent back before its slices began. The state
// code is left as it is and returned, so the caller can tell these cases apart; a removed task
// gets "5" first and then "10". counted_ is untouched, so the place still has to be given back.
int UploadingTask::end_create_stopped() {
  Guard guard(lock_);
  const int code = state_code_;
  set_state_locked(code == TASK_WAITING ? "7" : "5");
  update_time_spent_locked();
  r_.errorcode = "100";
  transferred_bytes_ = 0;
  hashed_bytes_ = 0;
  running_ = false;
  if (code == TASK_REMOVED) set_state_locked("10");
  return code;
}

// Ends the run as failed without raising failure_count or handing over a record, unlike
// end_create_failure and end_refused.
void UploadingTask::end_refused_111() {
  Guard guard(lock_);
  set_state_locked("11");
  r_.errorcode = "110";
  state_code_ = TASK_FAILED;
  transferred_bytes_ = 0;
  hashed_bytes_ = 0;
  running_ = false;
}

void UploadingTask::end_create_failure(const char* error, bool keep_bad_reply,
                                       const Failure_Record& record) {
  Guard guard(lock_);
  r_.errorcode = error;
  state_code_ = TASK_FAILED;
  hashed_bytes_ = 0;
  // A bad reply noted earlier survives when the caller asks for it; in the other cases the failure
  // counts as one of the network.
  if (!keep_bad_reply || r_.failure_class != FAILURE_BAD_REPLY) r_.failure_class = FAILURE_NETWORK;
  end_failed_run_locked(record);
}

void UploadingTask::end_refused(const Failure_Record& record) {
  Guard guard(lock_);
  // "100" is the code set wherever nothing is wrong, so finding it here means that no reason was
  // noted, and the failure is put down to the network as "108". Any other code was noted on the
  // way and stays.
  if (r_.errorcode == "100") {
    r_.errorcode = "108";
    r_.failure_class = FAILURE_NETWORK;
  } else {
    r_.failure_class = FAILURE_REFUSED;
  }
  state_code_ = TASK_FAILED;
  hashed_bytes_ = 0;
  end_failed_run_locked(record);
}

// The state code is not looked at: a task paused or removed meanwhile ends as done as well,
// because the video is on the site already.
void UploadingTask::end_instant_done() {
  Guard guard(lock_);
  r_.date = std::to_string(now_seconds());
  running_ = false;
  r_.committed = true;
  set_state_locked("9");
  r_.errorcode = "100";
  state_code_ = TASK_DONE;
}

// Counterpart of admit for a run whose thread was not made: it clears the running_ that admit set.
// The scheduler's counts are put right separately, by Task_Lists::start_failed.
void UploadingTask::end_unstarted() {
  Guard guard(lock_);
  running_ = false;
  state_code_ = TASK_FAILED;
  set_state_locked("11");
  r_.errorcode = "111";
}

void UploadingTask::begin_slices() {
  {
    Guard guard(lock_);
    set_state_locked("2");
    r_.errorcode = "100";
    // Has to be 0 before the first worker starts, or worker_ended would add to the last run's
    // count and take an early worker for the last.
    finished_workers_ = 0;
  }
  upload_finished_ = false;
  speed_.reset();
}

unsigned UploadingTask::bound_workers(unsigned max_workers, unsigned default_workers) {
  Guard guard(lock_);
  // The limit applies to the task's own count and not to the default: with a limit of 8, 16
  // becomes 8, while 0 becomes default_workers whatever its size. The stored result is what
  // worker_ended counts up to.
  if (r_.thread_count > max_workers) r_.thread_count = max_workers;
  if (r_.thread_count == 0) r_.thread_count = default_workers;
  return r_.thread_count;
}

// Sets the status shown while other workers may still be ending. Running and done change nothing,
// and a failure stays unshown until end_failed_run_locked.
void UploadingTask::every_worker_ends_locked(int code) {
  const char* status = nullptr;
  switch (code) {
    case TASK_IDLE: status = "5"; break;
    case TASK_PAUSED: status = "99"; break;
    case TASK_FAILED: return;  // shown when the run has ended
    case TASK_REMOVED: status = "10"; break;
    case TASK_WAITING: status = "7"; break;
    default: return;
  }
  set_state_locked(status);
  r_.errorcode = "100";
}

Run_Ending UploadingTask::last_worker_ends_locked(int code, const Failure_Record& record) {
  Run_Ending e;
  // Asked for even if the place went back earlier, as with a task sent back to waiting; give_place
  // then finds nothing held and the count stays.
  e.give_back = true;
  if (code == TASK_FAILED) {
    // Comes before the record is made, so that the copy holds the time of this run too.
    update_time_spent_locked();
    end_failed_run_locked(record);
    e.notify = e.save = e.schedule = true;
    return e;
  }
  running_ = false;
  switch (code) {
    case TASK_IDLE:
      // All tasks were stopped: the task has left the list and simply goes.
      break;
    case TASK_PAUSED:
      set_state_locked("5");
      update_time_spent_locked();
      e.save = e.schedule = true;
      break;
    case TASK_REMOVED:
      update_time_spent_locked();
      e.schedule = true;
      e.after = After_Run::retire;
      break;
    case TASK_WAITING:
      // Its place was given back when it was sent back to waiting. It is
      // offered again: the tasks that kept their place may all have ended
      // already.
      update_time_spent_locked();
      e.save = e.schedule = true;
      break;
    default: break;
  }
  return e;
}

bool UploadingTask::worker_ended() {
  Guard guard(lock_);
  ++finished_workers_;
  // True for the worker that brings the count up to thread_count; it goes on to conclude_workers,
  // which sets the status itself.
  if (finished_workers_ >= static_cast<int>(r_.thread_count)) return true;
  every_worker_ends_locked(state_code_);
  return false;
}

// For a start that made fewer threads than planned. If two of four were made and both ended before
// this call, worker_ended told each of them false (1 and 2 are below 4), so true here makes the
// starter conclude the run. If one still works, it gets true from worker_ended against the lowered
// count. With none started the result is false.
bool UploadingTask::settle_workers(unsigned started) {
  Guard guard(lock_);
  r_.thread_count = started;
  return started > 0 && finished_workers_ >= static_cast<int>(started);
}

UploadingTask::Worker_End UploadingTask::conclude_workers(const Failure_Record& record) {
  Guard guard(lock_);
  Worker_End end;
  const int code = state_code_;
  // Still running when the last worker ends means that nobody stopped or failed it, so the upload
  // is to be committed. running_ and counted_ stay set, and end_finish closes the run.
  if (code == TASK_RUNNING) {
    set_state_locked("99");
    r_.errorcode = "100";
    r_.date = std::to_string(now_seconds());
    end.finish = true;
    return end;
  }
  every_worker_ends_locked(code);
  end.ending = last_worker_ends_locked(code, record);
  return end;
}

Run_Ending UploadingTask::end_finish(bool committed, int64_t* average, const Failure_Record& record,
                                     const std::string& error) {
  Guard guard(lock_);
  update_time_spent_locked();
  const int code = state_code_;
  if (committed) {
    r_.committed = true;
    // A negative time is set to 0 and noted in the detail; the division below would otherwise fail
    // at -1.
    if (r_.timespent < 0) {
      r_.error_detail = "error_time:" + std::to_string(r_.timespent);
      r_.timespent = 0;
    }
    // The added second keeps the divisor above 0: 1000 bytes in 9 seconds give 100, and an upload
    // of under a second gives its full size.
    if (average) *average = r_.file_bytes / (static_cast<int64_t>(r_.timespent) + 1);
    // Stopped or removed while committing: the site has the video all the
    // same.
    if (code == TASK_IDLE || code == TASK_REMOVED) return last_worker_ends_locked(code, record);
    // A task paused, failed or sent back to waiting during the commit gets here too and ends as
    // done, since uploading it again would repeat a video the site has.
    Run_Ending e;
    e.give_back = true;
    state_code_ = TASK_DONE;
    set_state_locked("9");
    r_.errorcode = "100";
    running_ = false;
    e.notify = e.schedule = true;
    e.after = After_Run::remove_done;
    return e;
  }
  if (code == TASK_RUNNING) {
    if (error == "114") {
      r_.failure_class = FAILURE_REFUSED;
    } else if (r_.failure_class != FAILURE_BAD_REPLY) {
      r_.failure_class = FAILURE_NETWORK;
    }
    state_code_ = TASK_FAILED;
    r_.errorcode = error;
    // Passes TASK_FAILED rather than code, which still says running and would fall through the
    // switch without the failure being counted or recorded.
    return last_worker_ends_locked(TASK_FAILED, record);
  }
  // Paused, stopped or removed before a commit that failed: the ending follows that command, and
  // the commit's error is dropped.
  every_worker_ends_locked(code);
  return last_worker_ends_locked(code, record);
}

Run_Ending UploadingTask::end_to_begin_anew(const Failure_Record& record) {
  Guard guard(lock_);
  update_time_spent_locked();
  const int code = state_code_;
  if (code != TASK_RUNNING) {
    every_worker_ends_locked(code);
    return last_worker_ends_locked(code, record);
  }
  Run_Ending e;
  e.give_back = true;
  // Back to waiting instead of failed, so failure_count stays and no record is made. With running_
  // cleared, the scheduling asked for below can offer the task again.
  state_code_ = TASK_WAITING;
  set_state_locked("7");
  r_.errorcode = "100";
  running_ = false;
  e.save = e.notify = e.schedule = true;
  return e;
}

// --- retiring ---

UploadingTask::Retire_Facts UploadingTask::retire_facts() const {
  Guard guard(lock_);
  Retire_Facts f;
  f.seconds = r_.timespent;
  f.bytes = transferred_bytes_;
  f.failure_class = r_.failure_class;
  f.committed = r_.committed;
  f.state_code = state_code_;
  f.errorcode = r_.errorcode;
  f.share = r_.share;
  return f;
}

void UploadingTask::set_outcome(int outcome) {
  Guard guard(lock_);
  r_.outcome = outcome;
}

void UploadingTask::migrate_fields(std::string (*category_name)(const std::string&)) {
  Guard guard(lock_);
  for (char& c : r_.tags) {
    if (c == ' ') c = ',';
  }
  if (r_.publictype == "0") r_.publictype = "all";
  // Meant to run once per task: anything but "0" becomes "reproduced", so a second pass would turn
  // "original" into that as well.
  r_.copyright = r_.copyright == "0" ? "original" : "reproduced";
  r_.category = category_name(r_.category);
}

void UploadingTask::clear_fileid() {
  Guard guard(lock_);
  r_.fileid.clear();
}

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool file_size_and_mtime(const std::string& path, int64_t& size, int64_t& mtime) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes while directories and devices
  // do not. On false, size and mtime keep what the caller had in them.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<int64_t>(st.st_size);
  mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

}  // namespace bo::svc::upload
