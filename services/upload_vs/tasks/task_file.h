#pragma once
// The user's two task files in "upload_personal_path"/<user id>/:
// "uploading.xml" (tasks not finished) and "uploaded.xml" (finished videos).
// Each is a "task" root with one "item" element per task whose values are
// attributes. Files are replaced whole (atomically); a damaged file loads
// what is whole and is kept aside as "<name>.damaged" before it is written
// again.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

inline constexpr const char* UPLOADING_FILE = "uploading.xml";
inline constexpr const char* UPLOADED_FILE = "uploaded.xml";

// A user id that may name a folder: [A-Za-z0-9_-]{1,64}.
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

// The user's task files, read and written for the controller. One writer
// at a time per file.
class Task_Files {
 public:
  explicit Task_Files(Vesto_Upload_Ctrl& ctrl) : ctrl_(ctrl) {}
  Task_Files(const Task_Files&) = delete;
  Task_Files& operator=(const Task_Files&) = delete;

  void save_uploading();
  void save_uploaded();
  // Replaces the uploading list by the file's tasks (running tasks are
  // stopped and left to their threads).
  void load_uploading();
  // Adds the uploaded file's videos to the finished list; the file's text
  // (empty when there is none).
  std::string load_uploaded();

 private:
  Vesto_Upload_Ctrl& ctrl_;
  std::mutex uploading_lock_;
  std::mutex uploaded_lock_;
};

}  // namespace bo::svc::upload
