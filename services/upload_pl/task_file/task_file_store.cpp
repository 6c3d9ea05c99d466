#include "services/upload_pl/task_file/task_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs/atomic_file.h"
#include "common/fs/data_folders.h"
#include "common/fs/file_utils.h"
#include "common/log/log_manager.h"
#include "services/upload_pl/task_file/task_file.h"

namespace mev::svc::upload_pl {

bool usable_user_id(const std::string& user_id) {
  if (user_id.empty() || user_id.size() > 64) return false;
  for (const char c : user_id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string task_folder(const std::string& user_id) {
  if (!usable_user_id(user_id)) return {};
  return bo::utils::upload_folder_utf8() + "/" + user_id;
}

Task_File_Text read_task_file(const std::string& path) {
  Task_File_Text out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.exists = errno != ENOENT;
    return out;
  }
  out.exists = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > k_max_task_file_bytes) {
    ::close(fd);
    return out;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > k_max_task_file_bytes) {
      ::close(fd);
      return out;
    }
  }
  ::close(fd);
  out.read = true;
  out.text = std::move(text);
  return out;
}

int write_task_file(const std::string& folder, const char* name, const std::string& text) {
  if (folder.empty()) return -EINVAL;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  return bo::utils::write_file_atomic(folder + "/" + name, text.data(), text.size());
}

std::string keep_damaged_file(const std::string& path) {
  std::string target = path + ".damaged";
  for (int i = 1; bo::utils::path_exists(target) && i < 1000; ++i) {
    target = path + ".damaged." + std::to_string(i);
  }
  if (bo::utils::path_exists(target)) return {};
  return ::rename(path.c_str(), target.c_str()) == 0 ? target : std::string();
}

namespace {

Task_File_Read<Uploading_Record> read_records(const std::string& text, const Uploading_Record*) {
  return read_uploading_file(text);
}
Task_File_Read<Uploaded_Record> read_records(const std::string& text, const Uploaded_Record*) {
  return read_uploaded_file(text);
}
std::string records_text(const std::vector<Uploading_Record>& records) {
  return uploading_file_text(records);
}
std::string records_text(const std::vector<Uploaded_Record>& records) {
  return uploaded_file_text(records);
}

}  // namespace

template <class Record>
bool load_task_file(const std::string& path, Task_File_Read<Record>& read, std::string& text) {
  const Task_File_Text file = read_task_file(path);
  if (!file.exists) return false;
  read = Task_File_Read<Record>();
  if (file.read) {
    read = read_records(file.text, static_cast<const Record*>(nullptr));
  } else {
    read.damaged = true;
  }
  if (read.damaged) {
    const std::string kept = keep_damaged_file(path);
    bo_log(bo::common::LM_ERROR,
           "Pallo_Upload_Ctrl::load_old_tasks: %s is damaged: %zu entries read, %zu skipped; the "
           "file is kept as %s\n",
           path.c_str(), read.records.size(), read.skipped,
           kept.empty() ? "it was (it could not be moved)" : kept.c_str());
  }
  text = read.damaged ? records_text(read.records) : file.text;
  return !read.records.empty();
}

template bool load_task_file(const std::string&, Task_File_Read<Uploading_Record>&, std::string&);
template bool load_task_file(const std::string&, Task_File_Read<Uploaded_Record>&, std::string&);

}  // namespace mev::svc::upload_pl
