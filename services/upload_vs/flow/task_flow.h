#pragma once
// The life of one upload task from its start by the scheduler until the
// site has the video or the task failed, was paused or removed: the task
// thread and its reactions to the create request, the final check and
// commit, retiring and removing tasks, the session preparation after a
// login, the conversion of tasks of the older protocol, and adding and
// changing tasks.

#include <cstdint>
#include <string>
#include <vector>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

// Saves the list, tells the window layer and starts the thread of a task
// the admission test has just counted as started.
void start_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task);
void task_thread(Task_Ptr task, Vesto_Upload_Ctrl& ctrl);
// How the final checks and the commit ended.
enum class Finish_Outcome {
  committed,  // the site took the upload
  failed,     // *error says why
  // The site would not finish the upload because the file's bytes changed
  // under the same size and time: the task has the digest of the file as
  // it is now and begins anew at its next turn.
  begin_anew,
};
// The commit, after the final checks when with_check is set. When it
// fails, *error (when given) is the task's error code: "119" in general,
// "114" for a file that changed on disk during the upload, "108" for a
// login the site no longer accepts. A site that will not finish the upload
// (a commit it refuses, a check that refuses or holds the whole file yet
// is not finished) has the task take its file's digest again, once a run:
// a digest that differs begins the upload anew.
Finish_Outcome wait_for_finish(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl, bool with_check,
                               std::string* error = nullptr);
// Accounts for a task that has left the list (statistics, cancel on the
// site when it did not succeed) and lets it go.
void retire_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// A task taken out of the list: retired at once when it is idle, else
// stopped and retired by its last worker.
void remove_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task);
// Removes every task whose id or video id is one of ids: idle ones are
// retired at once, running ones are stopped and retired by their threads.
void remove_tasks(Vesto_Upload_Ctrl& ctrl, const std::vector<std::string>& ids);
// Takes every task out of the list: running ones are stopped and retired by
// their threads, idle ones retired at once when retire is set (else they
// simply go).
void clear_tasks(Vesto_Upload_Ctrl& ctrl, bool retire);
// -301 when nobody is logged in, 1 when the upload rules were (or had
// been) fetched, -1 while another preparation runs. *site_away (when
// given) is set when the site did not answer the rules' request.
int prepare_session(Vesto_Upload_Ctrl& ctrl, bool* site_away = nullptr);
// Converts a task of the older protocol; false when it must be dropped.
bool migrate_old_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// Appends a new task to the uploading list; its id as a number.
int64_t add_new_task(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task);
// Applies a change of a task's metadata; the task, or null when no idle
// task has that id (a running task is left alone).
Task_Ptr resubmit_task(Vesto_Upload_Ctrl& ctrl, const std::string& id, const Task_Change& change);

// Pieces the slice workers share with the task thread.
// A request of the run got no answer: the run waits for its servers with
// the task's other threads, pauses doubling from the retry pause up to
// 30 s. True once the next attempt is due; false when the task no longer
// runs (or, with until_finished, another worker saw the upload finished),
// or when the failures have lasted upload_give_up_ms. A request the line
// cut off (cut) is tried again at once when another task's slice got
// through on the line since the run's last failure: the line dropped; and
// after a short pause at most when it made progress before the cut (the
// gateway had answered on its connection).
bool wait_for_gateway(UploadingTask& task, Vesto_Upload_Ctrl& ctrl, bool until_finished,
                      bool cut = false, bool made_progress = false);
// The quality class of a task's file that has none yet (just added or
// changed), on the probes' thread (Probe_Queue): a tool that passed its
// limit marks it as the lowest class, a stop leaves it unmarked.
void probe_file(UploadingTask& task, Vesto_Upload_Ctrl& ctrl);
// Whether the task's file is still the one its run sends (File_Identity);
// when it is not, the run fails with error "114" and the detail
// "file_changed" or "file_removed", and the log says so.
bool file_still_sent(UploadingTask& task);
// At the start of a run: the file as it is now is the one the run sends.
// A file changed since the task's upload began (its size or time differ
// from the task's) makes the site's upload useless: it is cancelled, and
// the run sends the file anew from the start.
void begin_with_file_as_it_is(UploadingTask& task, Vesto_Upload_Ctrl& ctrl);
// Takes the digest of the task's file again, beside a run that goes on
// with a digest of an earlier run; wait_for_finish compares it.
void take_digest_again(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// The task gives its place among the running back (once).
void give_back_running(Vesto_Upload_Ctrl& ctrl, const Task_Ptr& task);
// Records a failed run in the statistics (see Failure_Record).
Failure_Record failure_record();
// A task the site has accepted leaves the list and is retired.
void remove_done_task(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);
// The rest of a run's ending, with no lock held: the place in the
// scheduler, the records, the file and the notices.
void complete_ending(const Run_Ending& e, const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl);

}  // namespace bo::svc::upload
