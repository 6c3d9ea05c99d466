#include "common/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/fs/dir_handle.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"

namespace bo::utils {
namespace {

constexpr const char* k_temp_marker = ".tmp-";
constexpr std::size_t k_temp_random = 6;  // the X's of mkostemp

// Makes the rename itself durable.
void sync_folder(const std::string& path) {
  const std::string folder = path_folder(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when name is one of file_name's temporaries: the marker and exactly
// the random part mkostemp makes.
bool is_temporary_of(const std::string& name, const std::string& file_name) {
  const std::string prefix = file_name + k_temp_marker;
  if (name.size() != prefix.size() + k_temp_random || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// A fresh temporary beside path, locked by the caller. A cleaner may take a
// new file in the moment before its writer locks it; the writer then finds
// its name gone and makes another.
int create_locked_temporary(const std::string& path, std::string& temp) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = path + k_temp_marker + std::string(k_temp_random, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -errno;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      ::unlink(name.data());
      return -error;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(name.data(), &named) == 0 && same_file(held, named)) {
      temp = name.data();
      return fd;
    }
    ::close(fd);
  }
  return -EAGAIN;
}

}  // namespace

int remove_stale_temporaries(const std::string& path) {
  std::string folder = ".", file_name = path;
  path_split(path, folder, file_name);
  if (file_name.empty()) return 0;
  std::vector<std::string> candidates;
  {
    Dir_Handle dir = open_dir(folder);
    if (!dir) return 0;
    while (const struct dirent* entry = ::readdir(dir.get())) {
      if (is_temporary_of(entry->d_name, file_name)) candidates.emplace_back(entry->d_name);
    }
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    const std::string temp = path_join_utf8(folder, name);
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A writer that is still running holds its lock; a killed one does not.
    struct stat held, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(temp.c_str(), &named) == 0 && same_file(held, named) &&
        ::unlink(temp.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

namespace {

// Replaces path with what write puts into a locked temporary beside it (0,
// or minus the system error).
int replace_file(const std::string& path, const std::function<int(int fd)>& write) {
  if (path.empty() || path.back() == '/') return -EINVAL;
  remove_stale_temporaries(path);
  std::string temp;
  const int fd = create_locked_temporary(path, temp);
  if (fd < 0) return fd;

  // The lock must hold until the rename, or a cleaner could take the file
  // between the close and the rename: rename first, close after.
  int result = write(fd);
  if (result == 0 && ::fsync(fd) != 0) result = -errno;
  if (result == 0 && ::rename(temp.c_str(), path.c_str()) != 0) result = -errno;
  if (result != 0) ::unlink(temp.c_str());
  ::close(fd);
  if (result != 0) return result;
  sync_folder(path);
  return 0;
}

}  // namespace

int write_file_atomic(const std::string& path, const void* data, std::size_t length) {
  return replace_file(path, [&](int fd) { return write_all(fd, data, length) ? 0 : -errno; });
}

int write_file_atomic_chunks(const std::string& path,
                             const std::function<int(std::string& chunk)>& next) {
  return replace_file(path, [&](int fd) {
    std::string chunk;
    for (int more = 1; more > 0;) {
      chunk.clear();
      more = next(chunk);
      if (more < 0) return more;
      if (!write_all(fd, chunk.data(), chunk.size())) return -errno;
    }
    return 0;
  });
}

std::string keep_damaged_file_aside(const std::string& path) {
  const std::string aside = path + ".damaged";
  if (::rename(path.c_str(), aside.c_str()) != 0) return std::string();
  return aside;
}

}  // namespace bo::utils
