/*
 * Turns a user id into a folder path, replaces files there, and loads them back through the
 * streaming list reader. An id that fails the check becomes an empty folder path, which the write
 * functions refuse with -EINVAL before touching the disk. Loading feeds the reader from a
 * byte-capped descriptor, then moves the file aside if anything in it was unusable, so a later
 * write to the same name does not replace it.
 */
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

// With no dot or slash accepted, the id is exactly one path component and cannot be "..". 64
// characters pass, 65 do not.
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

int write_task_file(const std::string& folder, const char* name, const std::string& text) {
  if (folder.empty()) return -EINVAL;
  // Only a folder that already exists is tolerated; a missing parent gives -ENOENT.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  return bo::utils::write_file_atomic(folder + "/" + name, text.data(), text.size());
}

int write_task_file_chunks(const std::string& folder, const char* name,
                           const std::function<int(std::string& chunk)>& next) {
  if (folder.empty()) return -EINVAL;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  return bo::utils::write_file_atomic_chunks(folder + "/" + name, next);
}

std::string keep_damaged_file(const std::string& path) {
  std::string target = path + ".damaged";
  // Tries ".damaged", then ".damaged.1" up to ".damaged.999".
  for (int i = 1; bo::utils::path_exists(target) && i < 1000; ++i) {
    target = path + ".damaged." + std::to_string(i);
  }
  // The loop can also end with the last name taken, and rename() would silently replace that file.
  if (bo::utils::path_exists(target)) return {};
  return ::rename(path.c_str(), target.c_str()) == 0 ? target : std::string();
}

namespace {

// Reads a descriptor to its end, failing once more than max_bytes came.
class Capped_File_Source {
 public:
  Capped_File_Source(int fd, uint64_t max_bytes) : fd_(fd), left_(max_bytes) {}
  long operator()(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      // A file of exactly max_bytes passes: left_ reaches 0 and the final read of 0 bytes is not
      // above it. The size check before reading cannot catch a file that grows meanwhile.
      if (static_cast<uint64_t>(n) > left_) return -1;
      left_ -= static_cast<uint64_t>(n);
      return static_cast<long>(n);
    }
  }

 private:
  int fd_;
  uint64_t left_;
};

}  // namespace

template <class Record>
bool load_task_file(const std::string& path, uint64_t max_bytes, Task_File_Read<Record>& read,
                    const Take_Record<Record>& take) {
  read = Task_File_Read<Record>();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return false;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    read.damaged = read.read_failed = true;
  } else {
    read = read_task_list<Record>(Capped_File_Source(fd, max_bytes), take);
  }
  if (fd >= 0) ::close(fd);
  // A file that could not be read to its end (too large, an I/O error) is
  // not loaded at all: the lists stay as they were.
  if (read.read_failed) {
    read.records.clear();
    read.records.shrink_to_fit();
    // Makes the function return false, while damaged stays set and the file is still moved aside
    // below.
    read.read = 0;
  }
  if (read.damaged) {
    const std::string kept = keep_damaged_file(path);
    read.left_in_place = kept.empty();
    bo_log(bo::common::LM_ERROR,
           "Pallo_Upload_Ctrl::load_old_tasks: %s is damaged%s: %zu entries read, %zu skipped, "
           "%zu texts refused (not UTF-8); the file is kept as %s\n",
           path.c_str(), read.read_failed ? " (too large or unreadable)" : "", read.read,
           read.skipped, read.refused,
           kept.empty() ? "it was (it could not be moved)" : kept.c_str());
  }
  // Counts entries instead of looking at records, which stays empty when take is set. A damaged
  // file with one whole entry still gives true.
  return read.read != 0;
}

// The template's body is visible only here, so another record type needs its own instantiation.
template bool load_task_file(const std::string&, uint64_t, Task_File_Read<Uploading_Record>&,
                             const Take_Record<Uploading_Record>&);
template bool load_task_file(const std::string&, uint64_t, Task_File_Read<Uploaded_Record>&,
                             const Take_Record<Uploaded_Record>&);

}  // namespace mev::svc::upload_pl
