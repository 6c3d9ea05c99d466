#pragma once
// One file that the user uploads to the first site: its metadata, the
// state of its upload and its progress counters. Texts are UTF-8.
//
// The task keeps its state to itself, under its own lock, and offers the
// operations its users need: the lists and the scheduler admit and stop
// it, the commands pause and change it, the upload flow moves it through
// its run, the task files and the notifications take a copy of it
// (record()). Task objects are shared: the lists, the task thread and the
// slice workers each hold a reference, so a task taken out of the lists
// stays valid for the threads that still work on it.
//
// Lock order: the lists' lock, then a task's lock, then the statistics
// lock. No operation of a task calls out of it while holding its lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/upload_vs/tasks/file_identity.h"
#include "services/upload_vs/tasks/gateway_wait.h"
#include "services/upload_vs/tasks/speed_meter.h"

namespace bo::svc::upload {

// State codes.
enum Task_State : int {
  TASK_RUNNING = 0,
  TASK_IDLE = 1,
  TASK_PAUSED = 2,
  TASK_FAILED = 3,
  TASK_NEW = 4,
  TASK_DONE = 5,
  TASK_REMOVED = 6,
  TASK_WAITING = 7,
};

// Failure classes.
enum Failure_Class : int {
  FAILURE_NONE = 0,
  FAILURE_REFUSED = 1,    // refused by the site for a known reason, or a local file problem
  FAILURE_NETWORK = 2,    // network or server failure
  FAILURE_BAD_REPLY = 3,  // a reply that did not arrive whole or is not JSON
};

// A copy of a task at one moment: what the task files keep, what the
// window layer is told and what the statistics record.
struct Task_Record {
  std::string id;
  std::string filename;
  std::string filesize;
  std::string sid;
  std::string fileid;
  std::string hash;
  std::string sever;  // the upload server's address (dotted IPv4, or IPv6)
  // The upload server's name as the site gave it, until it resolves into
  // sever (not kept in the task file).
  std::string server_name;
  std::string title;
  std::string pid;
  std::string description;
  std::string tags;
  std::string category;
  std::string copyright;
  std::string albums;
  std::string publictype;
  std::string state;  // status text
  std::string errorcode = "100";
  std::string hd;
  std::string vid;
  std::string pwd;
  std::string token;
  std::string instant_upload = "0";
  std::string timeid;
  std::string share;
  std::string plugindata;
  std::string sync_pallo;
  std::string thumbnail_path;
  std::string duration;
  std::string play_url;
  std::string date;
  std::string starttime;
  std::string time_error;
  std::string error_detail;
  int interaction = 0;
  int state_code = TASK_NEW;
  int64_t file_bytes = 0;
  // Modification time (seconds) of the file when its digest was computed;
  // a digest is reused only while size and time are unchanged.
  int64_t file_mtime = 0;
  int64_t hashed_bytes = 0;
  int64_t transferred_bytes = 0;
  int64_t speed = 0;  // bytes the gateway acknowledged per second lately
  int timespent = 0;
  unsigned thread_count = 3;
  uint16_t port = 80;
  int failure_class = FAILURE_NONE;
  bool hidden = false;   // finished list: not confirmed by the window layer yet
  bool deleted = false;  // finished list: deleted on the site
  bool committed = false;
  int pause_count = 0;
  int start_count = 0;
  int failure_count = 0;
  int modify_count = 0;
  int outcome = 0;  // 1 completed, 2 removed, 3 failed
  // A running task that cannot reach its servers and waits to try again:
  // the reason of the last failure and the time until the next attempt.
  bool waiting = false;
  std::string wait_error;
  uint64_t retry_in_ms = 0;
};

// The fields a change request ("upload.modify-taskinfo") gives a task.
struct Task_Change {
  std::string filename;
  std::string title;
  std::string description;
  std::string tags;
  std::string albums;
  std::string category;
  std::string copyright;
  std::string publictype;
  std::string pwd;
  std::string share;
};

// What the end of a run leaves to do once the task's lock is free.
enum class After_Run { nothing, retire, remove_done };
struct Run_Ending {
  bool give_back = false;  // one off the running count
  bool save = false;       // the uploading list written
  bool notify = false;     // a progress notification
  bool schedule = false;   // a scheduler pass
  After_Run after = After_Run::nothing;
};

// Takes the statistics record of a failed run: called with the task's
// lock held, before the failure can be seen, so that whoever sees it finds
// its record made.
using Failure_Record = std::function<void(const Task_Record&)>;

class UploadingTask {
 public:
  explicit UploadingTask(Task_Record record = {});
  UploadingTask(const UploadingTask&) = delete;
  UploadingTask& operator=(const UploadingTask&) = delete;

  // --- copies ---
  Task_Record record() const;
  std::string id() const;
  std::string vid() const;
  std::string filename() const;
  std::string token() const;
  std::string error_detail() const;
  // The run's wait for servers it cannot reach (its own lock).
  Gateway_Wait& gateway_wait() { return gateway_wait_; }
  std::string hash() const;
  std::string share() const;
  std::string state() const;
  // "host" or "host:port" of the upload server, as the Host header names it.
  std::string server_host() const;
  std::string server_address() const;
  std::string server_name() const;
  bool instant() const;
  uint16_t port() const;
  int64_t file_bytes() const;
  int64_t file_mtime() const;
  int64_t transferred_bytes() const { return transferred_bytes_.load(); }
  int64_t speed() const;
  bool has_token() const;
  bool running() const;
  bool committed() const;
  // Polled by the upload threads without the lock.
  int state_code() const { return state_code_.load(); }
  bool stop_requested() const { return stop_requested_.load(); }
  bool upload_finished() const { return upload_finished_.load(); }
  // The task's threads go on: it runs and is not being removed.
  bool keeps_going() const { return state_code() == TASK_RUNNING && !stop_requested(); }

  // --- the lists ---
  // A new id (and time id) for a task whose id was taken.
  void set_id(const std::string& id);
  void set_listed(bool listed);
  bool listed() const;
  enum class Admission { refused, waiting, started };
  struct Admitted {
    Admission admission = Admission::refused;
    bool gave_place = false;  // it held a place among the running, and gave it back
  };
  // The admission test (the lists hold their counts): a task that is not
  // listed, done, running or waiting is refused; one whose threads still
  // wind down waits for them; otherwise it starts when may_run (and, while
  // it still needs its digest, may_digest) allows, else it waits.
  Admitted admit(bool may_run, bool may_digest);
  // Gives its place among the running back; false when it held none.
  bool give_place();
  // Sent back to waiting by a lower limit (status "99"); false when it does
  // not run or holds no place.
  bool send_back_to_waiting();
  // Stop, logout and reload: a running task becomes idle and is left to
  // its threads.
  void stop_if_running();
  bool waits_idle() const;  // waiting and no thread of its own
  // Whether a progress notification reports it now: a running task every
  // time, any other once per status; it counts as reported from now on.
  bool report_due();

  // --- commands ---
  // "upload.pauseupload": paused unless it is idle, paused, failed or done.
  void pause();
  // Removal: a task with no thread goes at once (true); a running one is
  // told to stop and its last worker retires it (false), as the thread that
  // finished a done one does.
  bool mark_removed();
  // Applies a change of its metadata; false when it runs or is done.
  bool apply_change(const Task_Change& change, int64_t size, const std::string& format);
  void set_format(const std::string& format);
  void set_starttime(const std::string& text);
  // A finished video the window layer confirmed ("upload.updatesaveinfo").
  void confirm_finished(const std::string& thumbnail, const std::string& duration,
                        const std::string& publish_time, const std::string& play_url);
  bool hidden() const;
  void set_hidden(bool hidden);
  void mark_deleted();
  bool deleted() const;

  // --- the upload flow ---
  void set_status(const std::string& status, const std::string& error);
  void set_status(const std::string& status);
  void set_error_code(const std::string& error);
  // Failure class and detail together.
  void set_failure(int failure, const std::string& detail);
  void set_failure_detail(const std::string& detail);
  // The class and detail of a failed request; a task that failed already
  // keeps those of its failure.
  void note_failure(int failure, const std::string& detail);
  // The detail of an unusable answer; a task that failed keeps its own.
  void note_detail(const std::string& detail);
  // The transfer failed: state code 3, the class, the detail (nullptr
  // keeps it) and the error, unless the task no longer runs (false). The
  // failure shows once the run has ended.
  bool fail_transfer(int failure, const char* detail, const char* error);
  // The file as the run sends it (see File_Identity), taken when the run
  // begins and again when its digest is made.
  void set_sent_file(const File_Identity& file);
  File_Identity sent_file() const;
  // The file is no longer the one the task's upload was made for: nothing
  // of that upload is kept (digest, token, video id, server, format,
  // progress), and the next run sends the file of this size from the
  // start.
  void restart_with_file(int64_t size);
  // The same for a file whose bytes changed under its size and time: the
  // next run sends it anew under the digest just taken of it (hash), which
  // it reuses while the size and time stay.
  void restart_with_digest(const std::string& hash, const File_Identity& file);
  // A run that goes on with a digest taken in an earlier run takes it
  // again beside its upload: the digest found, and the file it was taken
  // of (empty until it was taken whole in this run).
  struct Digest_Taken {
    std::string hash;
    File_Identity file;
  };
  void set_digest_taken_again(const Digest_Taken& taken);
  // Hands it over once.
  Digest_Taken take_digest_taken_again();
  // The create request's defaults for empty tags, public type and copyright.
  void apply_create_defaults();
  void set_digest(const std::string& hash, int64_t mtime);
  void note_hashed(int64_t bytes);
  void note_transferred(int64_t bytes);
  void set_video_id(const std::string& vid);
  // Takes the upload token unless it has one.
  void take_upload_token(const std::string& token);
  void set_upload_token(const std::string& token);
  void set_server(const std::string& address);
  void set_server_name(const std::string& name);
  void set_instant();
  // The upload the site made for the task can no longer be found: token,
  // video id and server go, and the next run makes a new one.
  void forget_upload();
  void acknowledged(uint64_t bytes) { speed_.acknowledged(bytes); }
  void set_upload_finished() { upload_finished_ = true; }
  // The slices the task's workers hold now (handed out, not yet answered).
  void slice_held() { ++slices_held_; }
  void slice_let_go() { --slices_held_; }
  int slices_held() const { return slices_held_.load(); }
  void update_time_spent();

  // The ends of a run. A create step cut short by a pause, removal or stop:
  // the state code it was cut by.
  int end_create_stopped();
  // The create request's results that end the run.
  void end_refused_111();
  // The create step failed with its error (status "11"); hashed bytes go,
  // and the class becomes 2 unless keep_bad_reply finds 3.
  void end_create_failure(const char* error, bool keep_bad_reply, const Failure_Record& record);
  // Refused by the site: its mapped error, or "108".
  void end_refused(const Failure_Record& record);
  void end_instant_done();
  // Stops a run whose thread could not be made.
  void end_unstarted();
  // The slice workers begin: status "2", a fresh speed and worker count.
  void begin_slices();
  // The worker count within 1..max_workers (0 becomes default_workers).
  unsigned bound_workers(unsigned max_workers, unsigned default_workers);
  // A worker's share of ending the run; true for the last one, which
  // concludes the run once it has joined the others.
  bool worker_ended();
  // Fewer workers were made than planned: the count becomes started; true
  // when they have all ended already, so the caller concludes the run.
  bool settle_workers(unsigned started);
  struct Worker_End {
    Run_Ending ending;
    bool finish = false;  // the last worker runs the final check and commit
  };
  // The end of the run, by the state it stopped in.
  Worker_End conclude_workers(const Failure_Record& record);
  // The end of the final check and commit of the last worker; the
  // average speed of a committed upload goes to *average. An upload not
  // committed fails with error (class 1 for "114", else 2 unless the
  // reply was bad).
  Run_Ending end_finish(bool committed, int64_t* average, const Failure_Record& record,
                        const std::string& error = "119");
  // The run's upload was given up to begin anew (restart_with_digest): the
  // task waits for its next turn, unless it was paused, removed or stopped
  // meanwhile.
  Run_Ending end_to_begin_anew(const Failure_Record& record);

  // --- the retiring of a task ---
  struct Retire_Facts {
    int64_t seconds = 0;
    int64_t bytes = 0;
    int failure_class = 0;
    bool committed = false;
    int state_code = 0;
    std::string errorcode;
    std::string share;
  };
  Retire_Facts retire_facts() const;
  void set_outcome(int outcome);

  // Tasks of the older protocol: their fields in the current vocabulary
  // (category_name turns an old category id into its name).
  void migrate_fields(std::string (*category_name)(const std::string&));
  void clear_fileid();

 private:
  // Under lock_.
  void set_state_locked(const std::string& status);
  void update_time_spent_locked();
  Task_Record record_locked() const;
  Run_Ending last_worker_ends_locked(int code, const Failure_Record& record);
  void every_worker_ends_locked(int code);
  // A failed run ends: counted, no longer running, recorded, then shown.
  void end_failed_run_locked(const Failure_Record& record);

  mutable std::mutex lock_;
  Task_Record r_;  // the fields below live outside it while the task exists
  std::string reported_state_;
  // The status may differ from the one last reported (set with it, under
  // the lock; read without it to pass a task over).
  std::atomic<bool> unreported_{true};
  std::atomic<int> state_code_{TASK_NEW};
  std::atomic<int64_t> hashed_bytes_{0};
  std::atomic<int64_t> transferred_bytes_{0};
  Speed_Meter speed_;
  Gateway_Wait gateway_wait_;
  File_Identity sent_file_;
  Digest_Taken taken_again_;
  int64_t last_time_ = 0;
  int finished_workers_ = 0;
  bool running_ = false;
  bool listed_ = false;   // in the uploading list (changed under the lists' lock too)
  bool counted_ = false;  // holds a place among the running tasks (likewise)
  std::atomic<bool> stop_requested_{false};
  // Set by the slice worker that sees the upload finished, so the others
  // stop waiting for slices that will never come (cleared at each start).
  std::atomic<bool> upload_finished_{false};
  std::atomic<int> slices_held_{0};
};

using Task_Ptr = std::shared_ptr<UploadingTask>;

// Seconds since 1970.
int64_t now_seconds();

// Size and modification time of a file; false when it cannot be read.
bool file_size_and_mtime(const std::string& path, int64_t& size, int64_t& mtime);

}  // namespace bo::svc::upload
