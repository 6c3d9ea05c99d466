#pragma once
// The user's two task files in "upload_personal_path"/<user id>/:
// "uploading.xml" (tasks not finished) and "uploaded.xml" (finished videos).
// Each is a "task" root with one "item" element per task whose values are
// attributes. Files are replaced whole (atomically); a damaged file loads
// what is whole and is kept aside as "<name>.damaged" before it is written
// again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/fs/folder_lock.h"
#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

inline constexpr const char* UPLOADING_FILE = "uploading.xml";
inline constexpr const char* UPLOADED_FILE = "uploaded.xml";

// A user id that may name a folder: [A-Za-z0-9_-]{1,64}, but not "0" (no
// account on this site).
bool valid_user_id(const std::string& user_id);
// The path of a task file of the user; empty for a user id that may not
// name a folder.
std::string task_file_path(const std::string& user_id, const std::string& name);

using Item_Attributes = std::map<std::string, std::string>;

// The attributes of a task in the uploading file, or in the uploaded file
// when finished is set.
Item_Attributes task_item(const Task_Record& task, bool finished);
// The text of a task file with these items.
std::string task_file_text(const std::vector<Item_Attributes>& items);
// Appends one item of a task file ("<item .../>" and a line end), its
// attributes in name order, as task_file_text writes it.
void append_task_item(std::string& text, const Item_Attributes& item);

// The user's task files, read and written for the controller. One writer
// at a time per file.
//
// The uploading file changes with every start and end of a task; a list
// of thousands of tasks is long to write. So a change only asks for the
// file to be written (save_uploading), and a writer thread of its own
// writes it: at once when it has been quiet, else once a pause after its
// last write has passed (four times as long as that write took, from
// 100 ms to 500 ms), with the list as it is then; it never waits for an
// upload. Every change a restart needs asks for it: an add, a pause, a
// start, a change of the task, each step of a run. Stop and logout write it
// at once (flush_uploading).
class Task_Files {
 public:
  explicit Task_Files(Vesto_Upload_Ctrl& ctrl) : ctrl_(ctrl) {}
  ~Task_Files();
  Task_Files(const Task_Files&) = delete;
  Task_Files& operator=(const Task_Files&) = delete;

  // Asks for the uploading file to be written soon.
  void save_uploading();
  // Writes the uploading file now.
  void flush_uploading();
  // Ends the writer thread, writing first what is still asked for.
  void stop_writer();
  void save_uploaded();
  // Replaces the uploading list by the file's tasks. A task in memory that
  // the file holds too stays as it is, as does one added since the file was
  // last written; other running tasks are stopped and left to their
  // threads. Tasks a stop or a kill cut short wait to start.
  //
  // One process at a time keeps a user's tasks (a second one would send
  // their slices twice): the load takes the folder's lock
  // ("uploading.xml.lock") and holds it until the lists are emptied. While
  // another process holds it, nothing is read or written, the log says so,
  // and folder_in_use() tells the adds to refuse.
  void load_uploading();
  bool folder_in_use() const { return folder_in_use_.load(); }
  // The user whose uploading file was loaded last ("" before any).
  std::string owner();
  // The lists were emptied (stop, log-out).
  void forget_owner();
  // Adds the uploaded file's videos to the finished list; the file's text
  // (empty when there is none).
  std::string load_uploaded();

 private:
  void write_uploading();
  void writer_loop();

  Vesto_Upload_Ctrl& ctrl_;
  std::mutex uploading_lock_;           // one writer (or loader) of the uploading file at a time
  std::size_t last_text_bytes_ = 0;     // the last uploading file's size (under uploading_lock_)
  std::string owner_;                   // whose uploading file was loaded (likewise)
  bo::utils::Folder_Lock folder_lock_;  // the owner's folder (likewise)
  std::atomic<bool> folder_in_use_{false};  // by another process
  std::mutex uploaded_lock_;

  std::mutex writer_lock_;  // the fields below
  std::condition_variable writer_wake_;
  std::thread writer_;
  bool asked_ = false;     // a write is asked for
  bool stopping_ = false;  // the writer thread is to end
  std::chrono::steady_clock::time_point next_write_{};
};

}  // namespace bo::svc::upload
