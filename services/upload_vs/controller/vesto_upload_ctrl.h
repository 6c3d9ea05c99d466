#pragma once
// The controller of the first-site upload service (module "upload_vs"): it
// owns the task lists (Task_Lists), the login data and the link to the
// window layer, handles every module message, runs the scheduler and owns
// the upload threads.
//
// Locks, always taken in this order: the lists' lock, then a task's own
// lock, then the statistics lock. Login data and the link have locks of
// their own and are handed out as copies. Network requests, file work and
// messages to the host are made with none of these locks held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "common/net/send_window.h"
#include "common/thread/thread_registry.h"
#include "services/upload_vs/controller/timing.h"
#include "services/upload_vs/notify/notifications.h"
#include "services/upload_vs/probe/media_probe.h"
#include "services/upload_vs/probe/probe_queue.h"
#include "services/upload_vs/tasks/task_file.h"
#include "services/upload_vs/tasks/task_lists.h"
#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::net {
class Deadline_Socket;
}

namespace bo::svc::upload {

class Vesto_Upload_Ctrl : public bo::common::Module,
                          public bo::common::Singleton<Vesto_Upload_Ctrl> {
 public:
  static constexpr const char* MODULE_NAME = "upload_vs";

  Vesto_Upload_Ctrl();
  ~Vesto_Upload_Ctrl() override;

  // --- module messages ---
  int on_module_message(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                        std::intptr_t p4);
  void set_host_entry(Host_Entry entry);
  Host_Entry host_entry();
  std::intptr_t connection();
  // Sends through the host entry; -1 when there is none.
  int send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
           std::intptr_t p4);

  // --- login data (copies) ---
  int login_state();
  std::string access_token();
  std::string user_id();
  std::string max_file_size();
  void set_max_file_size(const std::string& size);
  std::string category_json();
  void set_category_json(const std::string& text);

  // --- the session preparation's flags ---
  enum class Session_Step { prepared, busy, prepare };
  // prepared when the upload rules were read in this session, busy while
  // another caller prepares it, else prepare: this caller does.
  Session_Step begin_session();
  void end_session(bool spec_loaded);
  // After a logout the upload rules are read again.
  void forget_session();

  // --- task lists, their files and the window layer's notices ---
  Task_Lists& lists() { return lists_; }
  Task_Files& task_files() { return task_files_; }
  Notifier& notifier() { return notifier_; }
  int processor_count = 1;

  // --- scheduler ---
  // Offers a task to the admission test; a task that may start is started
  // (the list saved, the window layer told, its thread made). False for a
  // null, unlisted or running task.
  bool try_start(const Task_Ptr& task);
  void schedule(bool all);
  void start_listed(const std::vector<std::string>& ids);
  void apply_max_count();
  void stop_all();

  // --- threads ---
  // A thread of the service, of a task's run when task is given (its task
  // thread and slice workers); they are named "upload_vs".
  bool start_thread(std::function<void()> work, const UploadingTask* task = nullptr);
  // Joins every thread of the task's runs but the calling one.
  void join_task_threads(const UploadingTask& task);
  // True while stop, logout or fini are ending the upload threads.
  bool stopping() const { return stopping_.load(); }
  // Counts the stops (and the host's warnings of one): a request made
  // outside the upload threads (a log-in's) gives up once it changed.
  uint64_t stops() const { return stops_.load(); }
  // Sleeps ms, or less when the task's state changes or the service stops
  // (or, with until_finished, when a worker has seen the upload finished);
  // false when it was cut short.
  bool sleep_for(const UploadingTask& task, int ms, bool until_finished = false);
  // Wakes every sleeper so it looks at its task again.
  void wake_sleepers();
  // Connections of the slice workers, shut down when the service stops.
  void add_socket(bo::net::Deadline_Socket* socket);
  void remove_socket(bo::net::Deadline_Socket* socket);
  const Timing& timing() const { return timing_; }
  Media_Prober& prober() { return prober_; }
  // The probes of the tasks' files, off the uploads' way.
  Probe_Queue& probes() { return probes_; }
  // The slices of every task on their way at once: fewer after the line
  // cut one (a slice is sent whole or not at all).
  bo::net::Send_Window& slice_window() { return slice_window_; }
  // When a slice of any task last arrived (the epoch before the first).
  void note_slice_arrived();
  std::chrono::steady_clock::time_point last_slice_arrival() const;

 private:
  int on_internal_xml(const std::string& packet, std::intptr_t reply);
  void on_login(const void* login_info);
  void on_put_config(std::intptr_t p1, std::intptr_t p4);
  void stop_sequence();
  // Writes the lists, stops every task and ends the upload threads, as a
  // log-out does (the access token is the caller's).
  void give_up_lists();
  // Ends the upload threads (flags, sockets, sleeps) and joins them all.
  void end_threads();

  std::mutex link_lock_;
  Host_Entry host_entry_ = nullptr;
  std::intptr_t connection_ = 0;

  Task_Lists lists_;
  Task_Files task_files_{*this};
  Notifier notifier_{*this};

  std::mutex login_lock_;
  int login_state_ = 0;
  bool spec_loaded_ = false;
  bool session_busy_ = false;
  std::string user_name_;
  std::string access_token_;
  std::string user_id_;
  std::string max_file_size_;
  std::string category_json_;

  Timing timing_;
  Media_Prober prober_;
  Probe_Queue probes_;
  // At most six tasks of at most eight workers each.
  bo::net::Send_Window slice_window_{6 * 8};
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> stops_{0};
  std::atomic<int64_t> slice_arrived_ns_{0};  // since the steady clock's epoch
  std::mutex sleep_lock_;
  std::condition_variable sleep_wake_;
  std::mutex socket_lock_;
  std::set<bo::net::Deadline_Socket*> sockets_;
  // Last, so it is destroyed (joining what still runs) before the rest.
  bo::utils::Thread_Registry threads_;
};

}  // namespace bo::svc::upload
