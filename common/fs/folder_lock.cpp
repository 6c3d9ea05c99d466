/*
 * Holds an exclusive flock on a lock file through an open descriptor; the lock belongs to that
 * open file, so closing it gives the lock up, and keep reaches take only for a new path or when
 * nothing is held.
 */
#include "common/fs/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fs/directories.h"
#include "common/fs/path_utils.h"
#include "common/log/log_manager.h"

namespace bo::utils {

int Folder_Lock::take(const std::string& path) {
  // The old lock goes first, so a failed take leaves nothing held.
  release();
  if (path.empty()) return EINVAL;
  create_directories(path_folder(path), 0700);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // LOCK_NB answers at once instead of waiting; only an interrupted call is repeated.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno == EAGAIN ? EWOULDBLOCK : errno;
    ::close(fd);
    return error;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

bool Folder_Lock::keep(const std::string& path, const char* caller) {
  if (held() && path_ == path) return true;
  const int error = take(path);
  if (error == 0) return true;
  bo_log(bo::common::LM_ERROR,
         "%s: %s is held by another process (%s); this one leaves the files of its folder "
         "alone\n",
         caller, path.c_str(), error == EWOULDBLOCK ? "in use" : std::strerror(error));
  return false;
}

void Folder_Lock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace bo::utils
