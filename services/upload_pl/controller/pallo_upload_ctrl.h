#pragma once
// The second site's upload service: the logged-in user's task list and
// uploaded list with their locks, the "upload_pl.*" commands, the login
// state, the per-pulse progress report, and every message the service
// sends. The task list lock is always taken before a task's lock, and
// before the uploaded-list lock when both are needed; no message leaves
// while either list lock is held.
//
// The lists in memory belong to one user, their owner: the user whose task
// files were read when the lists were taken over (at a log-in, or at the
// first load). Only the owner's files are ever written, and only with the
// lists read from them, so a stop, a restart, a log-out or another
// account's log-in never writes a shorter list over a file it did not read.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/fs/folder_lock.h"
#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "common/net/send_window.h"
#include "common/thread/thread_registry.h"
#include "services/upload_pl/controller/list_saver.h"
#include "services/upload_pl/task/uploading_task.h"

struct Login_Info;
struct Memory_Buffer;

namespace mev::svc::upload_pl {

class Pallo_Upload_Ctrl : public bo::common::Module,
                          public bo::common::Singleton<Pallo_Upload_Ctrl> {
 public:
  Pallo_Upload_Ctrl();
  ~Pallo_Upload_Ctrl() override;

  // ---- from the module callback ----
  void set_host_entry(Host_Entry entry);
  void on_init();
  void on_stop();
  void on_fini();
  void on_login_state(const Login_Info* info);
  void on_message(Memory_Buffer* reply, const char* name, const wchar_t* payload);
  // The progress report of one pulse.
  void uploading_update();

  // ---- for the task threads and the item service ----
  // Asks the user service for the user id; the known id when it does not
  // answer one.
  std::string get_user_id();
  // The id of the logged-in user as last learnt (empty when none).
  std::string user_id() const;
  std::string user_name() const;
  std::string password() const;
  bool logged_out() const { return logged_out_.load(); }

  // Marks the uploading list for the next write of the owner's file
  // (nothing while the lists have no owner); the next pulse writes it. From
  // a task's thread only while that task is still in the list.
  void save_uploading_list();
  void save_uploading_list_for(const UploadingTask& task);
  // The same for the uploaded list; notify: the window learns the list at
  // once ("uploaded-refresh").
  void save_uploaded_list(bool notify);
  // Writes what is marked now, on this thread.
  void flush_lists();
  // Starts idle tasks while thread slots are free.
  void schedule();
  // A thread for the task's run; the live-thread count is the caller's.
  bool start_main_thread(const std::shared_ptr<UploadingTask>& task);
  bo::utils::Thread_Registry& threads() { return threads_; }
  std::atomic<int>& live_threads() { return live_threads_; }
  // The pieces of every task on their way at once: fewer after the line
  // cut one (a piece is sent whole or not at all).
  bo::net::Send_Window& piece_window() { return piece_window_; }

  // Sends a named message to the window layer with a wide JSON payload (or
  // a buffer already holding one).
  void notify(const char* message, const std::wstring& json);
  void notify(const char* message, Memory_Buffer& buffer);
  // "service-find.mev-json" to target with a wide payload; the reply text.
  std::wstring call_service(const char* target, const std::wstring& payload);

  // ---- test and console views ----
  std::size_t task_count() const;
  std::size_t uploaded_count() const;
  // The user whose lists these are (empty: none, and nothing is saved).
  std::string owner() const;

 private:
  using Task_Map = std::map<int32_t, std::shared_ptr<UploadingTask>>;
  using Uploaded_Map = std::map<uint64_t, UploadedItemInfo>;

  void logout_sequence();
  // Writes the owner's lists, then drops them: the lists have no owner.
  void give_up_lists();
  // Makes user_id the owner of the lists: the lists of another owner are
  // given up first, then the user's files are read into them (tasks the
  // list already has stay as they are). The window is told the lists.
  void take_over_lists(const std::string& user_id);
  // Releases every task of the list (logout, replacing the list).
  void release_all_tasks();
  bool start_attempt(const std::shared_ptr<UploadingTask>& task);
  void start_in_sort_order(std::vector<std::shared_ptr<UploadingTask>> tasks);
  int32_t new_task_id(int64_t works_file_id);
  void move_to_uploaded(const std::shared_ptr<UploadingTask>& task);

  // Commands.
  void cmd_add(Memory_Buffer* reply, const wchar_t* payload);
  void cmd_stop(const wchar_t* payload);
  void cmd_start(const wchar_t* payload);
  void cmd_delete(const wchar_t* payload);
  void cmd_sort(const wchar_t* payload);
  void cmd_refresh();
  void cmd_delete_uploaded(const wchar_t* payload);
  void cmd_get_bind_third(Memory_Buffer* reply);
  void cmd_get_category(Memory_Buffer* reply);
  void cmd_load_old_tasks();
  void cmd_check_exist_upload(Memory_Buffer* reply, const wchar_t* payload);
  std::vector<std::shared_ptr<UploadingTask>> selected_tasks(const wchar_t* payload,
                                                             std::vector<int32_t>* ids_found);

  // Task files.
  std::string owner_folder() const;
  // Reads the owner's files into the lists; true when a list needs writing
  // (a damaged file, tasks the file did not have).
  bool read_uploading_list(const std::string& folder);
  bool read_uploaded_list(const std::string& folder);
  // The list saver's writers: a snapshot of a list, written to the owner's
  // file.
  void write_uploading_now();
  void write_uploaded_now();
  // "uploading-load" and "uploaded-load" with the lists as they are, in
  // messages of a bounded number of tasks each.
  void notify_lists();

  // The uploaded-list refresh (its own thread), as often as it was asked
  // for.
  void start_refresh(bool again);
  void run_refreshes();
  void refresh_uploaded();

  // Under task_list_lock_: a task goes into the list and out of it with
  // its place (list_place).
  void insert_task(const std::shared_ptr<UploadingTask>& task);
  void erase_task(int32_t id);
  void clear_tasks();

  mutable std::recursive_mutex task_list_lock_;
  Task_Map tasks_;
  // The list in the order its tasks were added (or read from the file):
  // each task's place, and its id.
  std::map<uint64_t, int32_t> in_order_;
  uint64_t last_place_ = 0;
  std::string owner_;  // under task_list_lock_
  // One process at a time keeps an account's tasks (a second one would send
  // their pieces twice): the owner's folder's lock, held while the lists
  // have that owner (under task_list_lock_), and whether another process
  // holds the lock of the user's folder.
  bo::utils::Folder_Lock folder_lock_;
  std::atomic<bool> folder_in_use_{false};
  mutable std::recursive_mutex uploaded_lock_;
  Uploaded_Map uploaded_;

  std::atomic<bool> logged_out_{false};
  mutable std::mutex user_lock_;  // user_name_, password_, user_id_
  std::string user_name_;
  std::string password_;
  std::string user_id_;
  std::atomic<Host_Entry> host_entry_{nullptr};

  std::atomic<int> live_threads_{0};
  // At most six tasks of at most three pieces each.
  bo::net::Send_Window piece_window_{6 * 3};
  std::atomic<bool> refreshing_{false};
  std::atomic<bool> refresh_wanted_{false};
  std::mt19937 random_;  // task ids; under task_list_lock_

  // After the lists: its thread ends before they go.
  List_Saver saver_;

  // Last: destroyed first, so no thread outlives the members it uses.
  bo::utils::Thread_Registry threads_;
};

}  // namespace mev::svc::upload_pl
