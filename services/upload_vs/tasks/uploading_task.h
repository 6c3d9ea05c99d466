#pragma once
// One file that the user uploads to the first site: its metadata, the
// state of its upload and its progress counters. Texts are UTF-8.
//
// Every field is read and written under the task's own lock, except the
// atomics, which the upload threads poll without it. Task objects are
// shared: the lists, the task thread and the slice workers each hold a
// reference, so a task taken out of the lists stays valid for the threads
// that still work on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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

struct UploadingTask {
  UploadingTask() = default;
  UploadingTask(const UploadingTask&) = delete;
  UploadingTask& operator=(const UploadingTask&) = delete;

  std::string id;
  std::string filename;
  std::string filesize;
  std::string sid;
  std::string fileid;
  std::string hash;
  std::string sever;  // the upload server's dotted address
  std::string title;
  std::string pid;
  std::string description;
  std::string tags;
  std::string category;
  std::string copyright;
  std::string albums;
  std::string publictype;
  std::string state;  // status text
  std::string reported_state;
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
  bool hidden = false;   // finished list: not confirmed by the window layer yet
  bool deleted = false;  // finished list: deleted on the site
  int interaction = 0;
  std::atomic<int> state_code{TASK_NEW};
  Speed_Meter speed;  // bytes the gateway acknowledged, per second
  std::atomic<int64_t> hashed_bytes{0};
  std::atomic<int64_t> transferred_bytes{0};
  int64_t file_bytes = 0;
  // Modification time (seconds) of the file when its digest was computed;
  // a digest is reused only while size and time are unchanged.
  int64_t file_mtime = 0;
  std::string date;
  std::string starttime;
  int timespent = 0;
  int64_t last_time = 0;
  bool committed = false;
  int finished_workers = 0;
  int failure_class = FAILURE_NONE;
  bool running = false;
  bool listed = false;   // in the uploading list (changed under the lists' lock too)
  bool counted = false;  // holds a place among the running tasks (likewise)
  std::atomic<bool> stop_requested{false};
  // Set by the slice worker that sees the upload finished, so the others
  // stop waiting for slices that will never come (cleared at each start).
  std::atomic<bool> upload_finished{false};
  uint16_t port = 80;
  std::string time_error;
  std::string error_detail;
  int pause_count = 0;
  int start_count = 0;
  int failure_count = 0;
  int modify_count = 0;
  int outcome = 0;  // 1 completed, 2 removed, 3 failed
  unsigned thread_count = 3;

  mutable std::recursive_mutex lock;

  // Status text and error code together, under the lock.
  void set_status(const std::string& status, const std::string& error);
  void set_status(const std::string& status);
  // Failure class and detail together, under the lock.
  void set_failure(int failure, const std::string& detail);
  std::string status() const;
};

using Task_Ptr = std::shared_ptr<UploadingTask>;

// The texts and counters of a task at one moment, for statistics records.
struct Task_Snapshot {
  std::string starttime;
  int timespent = 0;
  std::string filename;
  std::string filesize;
  std::string title;
  std::string description;
  std::string tags;
  std::string category;
  std::string copyright;
  std::string albums;
  std::string errorcode;
  std::string hash;
  std::string sever;
  std::string pid;
  std::string publictype;
  std::string sid;
  std::string token;
  std::string error_detail;
  std::string instant_upload;
  int pause_count = 0;
  int modify_count = 0;
  int start_count = 0;
  int failure_count = 0;
  int failure_class = 0;
  int outcome = 0;
};

Task_Snapshot snapshot_of(const UploadingTask& task);

// Seconds since 1970.
int64_t now_seconds();

// Size and modification time of a file; false when it cannot be read.
bool file_size_and_mtime(const std::string& path, int64_t& size, int64_t& mtime);

}  // namespace bo::svc::upload
