#pragma once
// The service's two task lists and the scheduler's counts, owned in one
// place: the uploading list (tasks not finished, in the user's order), the
// finished list with its index by video id, the counts of started tasks and
// of tasks in their digest step, and what the last progress notification
// saw. Every operation takes the lists' own lock for its whole work; a
// task's lock may be taken inside it, never the other way round. Nothing
// waits on a file, the network or another module under it: callers take
// copies and do that work afterwards.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Task_Lists {
 public:
  // --- the uploading list ---
  std::vector<Task_Ptr> uploading() const;
  std::vector<std::string> uploading_ids() const;
  std::size_t uploading_count() const;
  Task_Ptr find(const std::string& id) const;
  bool has_file(const std::string& path) const;
  // A new task id: 31 random bits as decimal text, unique in the list.
  std::string new_task_id() const;
  // Appends tasks; one whose id is empty or taken gets a new id.
  void append(const Task_Ptr& task);
  void append(const std::vector<Task_Ptr>& tasks);
  // Appends the tasks a load of the uploading file kept. The file may lag
  // behind the list: a task that left it since the file was last written
  // (done or removed, while the load had the list out) stays out.
  void append_loaded(const std::vector<Task_Ptr>& tasks);
  // Takes the task out, or the copy of it a load put in its place; false
  // when neither was listed.
  bool remove(const Task_Ptr& task);
  // Takes every task out, in list order.
  std::vector<Task_Ptr> take_all();
  // Takes every task out for a load of the uploading file, with the ids of
  // those appended since the file was last written (the file cannot hold
  // them yet).
  struct Taken {
    std::vector<Task_Ptr> tasks;
    std::set<std::string> unsaved;
  };
  Taken take_for_load();
  // Takes out every task whose id or video id is one of ids; those not
  // already removed (state code 6) are the result, to be removed by the
  // caller.
  std::vector<Task_Ptr> take_named(const std::vector<std::string>& ids);
  // Moves the tasks with these numeric ids to the end, in this order.
  void move_to_end(const std::vector<uint64_t>& ids);

  // --- the scheduler's counts ---
  enum class Admission { refused, waiting, started };
  // The admission test for a listed task that is not done: it waits
  // (status "7", state code 7) when max_running tasks run, or when it
  // still needs its digest and as many tasks as there are processors are
  // in their digest step; otherwise it is counted as started (status "1",
  // state code 0, running). A task paused or failed whose threads are still
  // winding down waits too, and is offered again as they end; one that runs
  // or waits already is refused.
  Admission admit(const Task_Ptr& task, int max_running, int processors);
  // The scheduler's pass in one go: offers the waiting tasks that have no
  // thread (every task when all is set) to the admission test in list
  // order, as long as a place is free; the tasks it started.
  std::vector<Task_Ptr> admit_listed(bool all, int max_running, int processors);
  // A start whose thread could not be made: its counts go back.
  void start_failed(const Task_Ptr& task);
  // A started task has its digest (or gave up on it).
  void digest_ended();
  // The task's threads gave its place back (nothing when it holds none).
  void run_ended(const Task_Ptr& task);
  int running_count() const;
  // Sends running tasks, from the end of the list, back to waiting (status
  // "99", state code 7) until at most max_running count; their threads
  // end by themselves. The number sent back.
  int limit_running(int max_running);

  // --- saving and stopping ---
  // The tasks to write to the uploading file; nothing while saving is off.
  // Once written, the file no longer holds the tasks that left the list.
  std::optional<std::vector<Task_Ptr>> to_save();
  void set_save_disabled(bool disabled);
  // Stop, desktop close and logout: every task leaves the list; a running
  // one gets state code 1 and is left to its threads; saving goes off until
  // the next session is prepared.
  void stop_all();

  // --- progress notifications ---
  struct Progress_Round {
    bool skip = false;     // nothing to tell, nor was there last time
    bool changed = false;  // worth a packet even when no task is in it
    int running = 0;
    int waiting = 0;  // tasks with state code 7
    // The tasks to report, in list order; each counts as reported now.
    std::vector<Task_Ptr> tasks;
  };
  // What a progress notification reports now, compared with the last one.
  Progress_Round progress_round();

  // --- the finished list ---
  // Adds a finished video unless one with its video id is listed already.
  bool add_finished(const Task_Ptr& task);
  Task_Ptr finished(const std::string& vid) const;
  // Takes the video out of the finished list and its index.
  Task_Ptr take_finished(const std::string& vid);
  std::vector<Task_Ptr> finished_tasks() const;
  void clear_finished();
  // Set once the finished file was read in this session: only then may it
  // be written.
  bool finished_loaded() const;
  void set_finished_loaded(bool loaded);

 private:
  // Gives the task's place among the running back; under both locks.
  void release(UploadingTask& task);
  std::string new_task_id_locked() const;
  Admission admit_locked(const Task_Ptr& task, int max_running, int processors);

  mutable std::mutex lock_;
  std::list<Task_Ptr> uploading_;
  // The uploading list's tasks by id (ids are unique in it).
  std::unordered_map<std::string, std::list<Task_Ptr>::iterator> by_id_;
  int running_ = 0;
  int starting_ = 0;
  int last_list_size_ = 0;
  int last_running_ = 0;
  bool save_disabled_ = false;
  void append_locked(const std::vector<Task_Ptr>& tasks);

  // Ids of tasks that joined or left the list since the last to_save.
  std::set<std::string> unsaved_additions_;
  std::set<std::string> unsaved_removals_;
  // Tasks that left the list as done since the last progress round: their
  // last state is reported even when it came after the round before.
  std::vector<Task_Ptr> departed_;

  mutable std::mutex finished_lock_;
  std::list<Task_Ptr> finished_;
  std::map<std::string, Task_Ptr> finished_by_vid_;
  bool finished_loaded_ = false;
};

}  // namespace bo::svc::upload
