/*
 * Keeps the tasks not yet finished in a list with an index of list iterators by id, and the
 * finished videos in a second list with an index by video id, each pair under its own mutex.
 * Scheduling asks a task whether it may start and moves the running and digest counts to match its
 * answer under the same lock; start_failed, digest_ended and run_ended lower them again. The ids
 * noted since the last to_save tell a load which tasks of the file are out of date. Functions
 * ending in _locked, and release, need lock_ held by the caller, since the mutex is not recursive.
 */
#include "services/upload_vs/tasks/task_lists.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <set>
#include <unordered_map>

namespace bo::svc::upload {
namespace {

using Guard = std::lock_guard<std::mutex>;

// The whole text must be a number that fits 64 bits: "007" gives 7, while "", "-1" and "12a" fail.
// out may be written even on failure ("12a" leaves 12 in it), so the result has to be checked
// first.
bool numeric_id(const std::string& text, uint64_t& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

// --- the uploading list ---

std::vector<Task_Ptr> Task_Lists::uploading() const {
  Guard guard(lock_);
  return {uploading_.begin(), uploading_.end()};
}

std::vector<std::string> Task_Lists::uploading_ids() const {
  Guard guard(lock_);
  std::vector<std::string> ids;
  ids.reserve(uploading_.size());
  for (const Task_Ptr& t : uploading_) ids.push_back(t->id());
  return ids;
}

std::size_t Task_Lists::uploading_count() const {
  Guard guard(lock_);
  return uploading_.size();
}

Task_Ptr Task_Lists::find(const std::string& id) const {
  Guard guard(lock_);
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : *it->second;
}

bool Task_Lists::has_file(const std::string& path) const {
  Guard guard(lock_);
  for (const Task_Ptr& t : uploading_) {
    if (t->filename() == path) return true;
  }
  return false;
}

// The id is not reserved: two calls before an append may return the same one, which append_locked
// then settles.
std::string Task_Lists::new_task_id() const {
  Guard guard(lock_);
  return new_task_id_locked();
}

std::string Task_Lists::new_task_id_locked() const {
  static std::mt19937 generator(std::random_device{}());
  std::uniform_int_distribution<int32_t> draw(1, INT32_MAX);
  for (;;) {
    std::string id = std::to_string(draw(generator));
    if (!by_id_.count(id)) return id;
  }
}

void Task_Lists::append(const Task_Ptr& task) { append(std::vector<Task_Ptr>{task}); }

void Task_Lists::append(const std::vector<Task_Ptr>& tasks) {
  Guard guard(lock_);
  append_locked(tasks);
  // Read after append_locked, which may have given the task a new id; the listed id is the one to
  // remember.
  for (const Task_Ptr& t : tasks) unsaved_additions_.insert(t->id());
}

void Task_Lists::append_locked(const std::vector<Task_Ptr>& tasks) {
  for (const Task_Ptr& t : tasks) {
    std::string id = t->id();
    // Ids name one task each: one that is taken already (a file that holds
    // it twice, or two adds that drew the same) gets a new one.
    if (id.empty() || by_id_.count(id)) {
      id = new_task_id_locked();
      t->set_id(id);
    }
    t->set_listed(true);
    // A std::list iterator stays valid while other elements come and go, which is what lets the
    // index hold it.
    by_id_[id] = uploading_.insert(uploading_.end(), t);
  }
}

void Task_Lists::append_loaded(const std::vector<Task_Ptr>& tasks) {
  Guard guard(lock_);
  std::vector<Task_Ptr> kept;
  // For example, task 5 ends while a load has the list out: remove notes "5", the load still reads
  // 5 from the file, and it is dropped here.
  for (const Task_Ptr& t : tasks)
    if (!unsaved_removals_.count(t->id())) kept.push_back(t);
  append_locked(kept);
}

bool Task_Lists::remove(const Task_Ptr& task) {
  Guard guard(lock_);
  const std::string id = task->id();
  // Until the file is written again, a load may read the task back.
  unsaved_removals_.insert(id);
  // Both notes are made before the lookup, so a task that a load has out at the moment is still
  // kept from coming back and still reported, although the result is false.
  departed_.push_back(task);
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  // A load that had the list out read the task back from the file as a
  // new one: that copy goes too.
  const Task_Ptr listed = *it->second;
  if (listed != task) listed->stop_if_running();
  listed->set_listed(false);
  // The list element goes first, because the index entry erased next holds the iterator to it.
  uploading_.erase(it->second);
  by_id_.erase(it);
  return true;
}

std::vector<Task_Ptr> Task_Lists::take_all() {
  Guard guard(lock_);
  std::vector<Task_Ptr> taken(uploading_.begin(), uploading_.end());
  for (const Task_Ptr& t : taken) t->set_listed(false);
  uploading_.clear();
  by_id_.clear();
  return taken;
}

Task_Lists::Taken Task_Lists::take_for_load() {
  Guard guard(lock_);
  Taken taken;
  taken.tasks.assign(uploading_.begin(), uploading_.end());
  for (const Task_Ptr& t : taken.tasks) {
    t->set_listed(false);
    // Narrowed to tasks still listed; the noted ids themselves stay until to_save clears them.
    if (unsaved_additions_.count(t->id())) taken.unsaved.insert(t->id());
  }
  uploading_.clear();
  by_id_.clear();
  return taken;
}

std::vector<Task_Ptr> Task_Lists::take_named(const std::vector<std::string>& ids) {
  const std::set<std::string> named(ids.begin(), ids.end());
  Guard guard(lock_);
  std::vector<Task_Ptr> chosen;
  for (auto it = uploading_.begin(); it != uploading_.end();) {
    // A copy of the pointer, as the list's own is destroyed by the erase below while t is still in
    // use.
    const Task_Ptr t = *it;
    if (!named.count(t->id()) && !named.count(t->vid())) {
      ++it;
      continue;
    }
    by_id_.erase(t->id());
    unsaved_removals_.insert(t->id());
    it = uploading_.erase(it);
    t->set_listed(false);
    // One removed already is only taken out of the list.
    if (t->state_code() != TASK_REMOVED) chosen.push_back(t);
  }
  return chosen;
}

void Task_Lists::move_to_end(const std::vector<uint64_t>& ids) {
  Guard guard(lock_);
  // Each task by the value of its id, the first in list order where two
  // ids have the same value ("7", "007").
  std::unordered_map<uint64_t, std::list<Task_Ptr>::iterator> by_value;
  for (auto it = uploading_.begin(); it != uploading_.end(); ++it) {
    uint64_t id = 0;
    if (numeric_id((*it)->id(), id)) by_value.emplace(id, it);
  }
  // With the list 1, 2, 3, 4 and ids {3, 1} the result is 2, 4, 3, 1. Unknown ids are passed over,
  // and of an id given twice the last place counts.
  for (const uint64_t wanted : ids) {
    const auto found = by_value.find(wanted);
    if (found == by_value.end()) continue;
    // A splice keeps every iterator valid.
    uploading_.splice(uploading_.end(), uploading_, found->second);
  }
}

// --- the scheduler's counts ---

Task_Lists::Admission Task_Lists::admit(const Task_Ptr& task, int max_running, int processors) {
  Guard guard(lock_);
  return admit_locked(task, max_running, processors);
}

// Since admit_locked raises running_ at once, the next turn sees the new count: with one running
// and max_running 3, two tasks start and the loop ends. With all set, tasks beyond the limit are
// offered too and so turn to waiting.
std::vector<Task_Ptr> Task_Lists::admit_listed(bool all, int max_running, int processors) {
  Guard guard(lock_);
  std::vector<Task_Ptr> started;
  for (const Task_Ptr& t : uploading_) {
    // Once every place is taken, a waiting task only waits on: the rest
    // of a long list is not looked at.
    if (!all && running_ >= max_running) break;
    // Read without the task's lock first: most tasks of a long list are
    // neither waiting nor to be offered.
    if (!all && t->state_code() != TASK_WAITING) continue;
    if (!all && !t->waits_idle()) continue;
    if (admit_locked(t, max_running, processors) == Admission::started) started.push_back(t);
  }
  return started;
}

Task_Lists::Admission Task_Lists::admit_locked(const Task_Ptr& task, int max_running,
                                               int processors) {
  // Compared as unsigned, a negative processors becomes a huge limit, so -1 lifts the cap on
  // digests, while 0 lets none begin.
  const UploadingTask::Admitted a = task->admit(
      running_ < max_running, static_cast<unsigned>(starting_) < static_cast<unsigned>(processors));
  if (a.gave_place && running_ > 0) --running_;
  if (a.admission == UploadingTask::Admission::started) {
    ++running_;
    // Raised for a task that already has its digest too, so each start needs one digest_ended or
    // start_failed to lower it.
    ++starting_;
  }
  switch (a.admission) {
    case UploadingTask::Admission::refused: return Admission::refused;
    case UploadingTask::Admission::waiting: return Admission::waiting;
    case UploadingTask::Admission::started: break;
  }
  return Admission::started;
}

void Task_Lists::release(UploadingTask& task) {
  // give_place clears the task's mark as it reads it, so a second call for the same run does not
  // lower running_ again.
  if (task.give_place() && running_ > 0) --running_;
}

void Task_Lists::start_failed(const Task_Ptr& task) {
  Guard guard(lock_);
  release(*task);
  if (starting_ > 0) --starting_;
}

void Task_Lists::digest_ended() {
  Guard guard(lock_);
  if (starting_ > 0) --starting_;
}

void Task_Lists::run_ended(const Task_Ptr& task) {
  Guard guard(lock_);
  release(*task);
}

int Task_Lists::running_count() const {
  Guard guard(lock_);
  return running_;
}

int Task_Lists::limit_running(int max_running) {
  Guard guard(lock_);
  int sent_back = 0;
  // Walks from the end so that the tasks highest in the user's order keep running.
  // send_back_to_waiting has already cleared the task's mark, so the count is lowered here and the
  // later run_ended changes nothing.
  for (auto it = uploading_.rbegin(); it != uploading_.rend() && running_ > max_running; ++it) {
    if (!(*it)->send_back_to_waiting()) continue;
    ++sent_back;
    if (running_ > 0) --running_;
  }
  return sent_back;
}

// --- saving and stopping ---

std::optional<std::vector<Task_Ptr>> Task_Lists::to_save() {
  Guard guard(lock_);
  // Returns before the noted ids are cleared: without a write the file stays behind the list, and
  // the next load still needs them.
  if (save_disabled_) return std::nullopt;
  unsaved_additions_.clear();
  unsaved_removals_.clear();
  return std::vector<Task_Ptr>(uploading_.begin(), uploading_.end());
}

void Task_Lists::set_save_disabled(bool disabled) {
  Guard guard(lock_);
  save_disabled_ = disabled;
}

// The running and digest counts are left alone, because threads still winding down give their
// places back later.
void Task_Lists::stop_all() {
  Guard guard(lock_);
  for (const Task_Ptr& t : uploading_) {
    t->set_listed(false);
    t->stop_if_running();
  }
  uploading_.clear();
  by_id_.clear();
  // Nobody is told of this session's tasks any more.
  departed_.clear();
  save_disabled_ = true;
}

// --- progress notifications ---

Task_Lists::Progress_Round Task_Lists::progress_round() {
  Guard guard(lock_);
  Progress_Round round;
  const int n = static_cast<int>(uploading_.size());
  // The round just after the list empties is not skipped, since last_list_size_ is still above 0;
  // the one after it is.
  if (n == 0 && departed_.empty() && last_list_size_ == 0 && last_running_ == 0) {
    round.skip = true;
    return round;
  }
  round.changed = n == 0 || running_ != last_running_;
  round.running = running_;
  last_list_size_ = n;
  last_running_ = running_;
  for (const Task_Ptr& t : uploading_) {
    if (t->state_code() == TASK_WAITING) ++round.waiting;
    // report_due marks the task as reported, so asking twice in a round would lose the report.
    if (t->report_due()) round.tasks.push_back(t);
  }
  for (const Task_Ptr& t : departed_)
    if (t->report_due()) round.tasks.push_back(t);
  departed_.clear();
  return round;
}

// --- the finished list ---

bool Task_Lists::add_finished(const Task_Ptr& task) {
  const std::string vid = task->vid();
  Guard guard(finished_lock_);
  if (vid.empty() || finished_by_vid_.count(vid)) return false;
  finished_by_vid_[vid] = task;
  finished_.push_back(task);
  return true;
}

Task_Ptr Task_Lists::finished(const std::string& vid) const {
  Guard guard(finished_lock_);
  const auto it = finished_by_vid_.find(vid);
  return it == finished_by_vid_.end() ? nullptr : it->second;
}

Task_Ptr Task_Lists::take_finished(const std::string& vid) {
  Guard guard(finished_lock_);
  const auto it = finished_by_vid_.find(vid);
  if (it == finished_by_vid_.end()) return nullptr;
  // Copied before the erase, which destroys the index's pointer; the list is then searched for
  // that same task.
  Task_Ptr task = it->second;
  finished_by_vid_.erase(it);
  finished_.remove(task);
  return task;
}

std::vector<Task_Ptr> Task_Lists::finished_tasks() const {
  Guard guard(finished_lock_);
  return {finished_.begin(), finished_.end()};
}

void Task_Lists::clear_finished() {
  Guard guard(finished_lock_);
  finished_.clear();
  finished_by_vid_.clear();
  // Emptied lists no longer stand for the file's content, so the file has to be read again before
  // it may be written.
  finished_loaded_ = false;
}

bool Task_Lists::finished_loaded() const {
  Guard guard(finished_lock_);
  return finished_loaded_;
}

void Task_Lists::set_finished_loaded(bool loaded) {
  Guard guard(finished_lock_);
  finished_loaded_ = loaded;
}

}  // namespace bo::svc::upload
