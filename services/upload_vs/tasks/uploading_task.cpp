#include "services/upload_vs/tasks/uploading_task.h"

#include <sys/stat.h>

#include <ctime>

namespace bo::svc::upload {

void UploadingTask::set_status(const std::string& status, const std::string& error) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  state = status;
  errorcode = error;
}

void UploadingTask::set_status(const std::string& status) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  state = status;
}

void UploadingTask::set_failure(int failure, const std::string& detail) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  failure_class = failure;
  error_detail = detail;
}

std::string UploadingTask::status() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return state;
}

Task_Snapshot snapshot_of(const UploadingTask& task) {
  std::lock_guard<std::recursive_mutex> guard(task.lock);
  Task_Snapshot s;
  s.starttime = task.starttime;
  s.timespent = task.timespent;
  s.filename = task.filename;
  s.filesize = task.filesize;
  s.title = task.title;
  s.description = task.description;
  s.tags = task.tags;
  s.category = task.category;
  s.copyright = task.copyright;
  s.albums = task.albums;
  s.errorcode = task.errorcode;
  s.hash = task.hash;
  s.sever = task.sever;
  s.pid = task.pid;
  s.publictype = task.publictype;
  s.sid = task.sid;
  s.token = task.token;
  s.error_detail = task.error_detail;
  s.instant_upload = task.instant_upload;
  s.pause_count = task.pause_count;
  s.modify_count = task.modify_count;
  s.start_count = task.start_count;
  s.failure_count = task.failure_count;
  s.failure_class = task.failure_class;
  s.outcome = task.outcome;
  return s;
}

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool file_size_and_mtime(const std::string& path, int64_t& size, int64_t& mtime) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<int64_t>(st.st_size);
  mtime = static_cast<int64_t>(st.st_mtime);
  return true;
}

}  // namespace bo::svc::upload
