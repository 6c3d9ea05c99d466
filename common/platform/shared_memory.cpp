#include "common/platform/shared_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/platform/runtime_folder.h"

namespace bo::platform {
namespace {

constexpr mode_t OWNER_ONLY = 0600;
constexpr auto LOCK_WAIT = std::chrono::seconds(3);

// Only objects of this user are used; a wider mode on our own object is
// narrowed.
int check_owner(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_uid != ::geteuid()) return EACCES;
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, OWNER_ONLY) != 0) return errno;
  return 0;
}

// The set-up lock: a write lock on the first byte, owned by the open file
// description (so two openers in one process exclude each other too).
// Bounded: a holder that never lets go makes the open fail, not hang.
int lock_setup(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  auto deadline = std::chrono::steady_clock::now() + LOCK_WAIT;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

void unlock_setup(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

Shared_Memory::~Shared_Memory() { close(); }

std::string Shared_Memory::default_lock_path(const std::string& name) {
  const std::string dir = private_runtime_folder();
  std::string base;
  for (char c : name) {
    if (c != '/') base += c;
  }
  return dir + "/" + base + ".lock";
}

int Shared_Memory::fail(Failure where, int error) {
  failure_ = where;
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  return error ? error : EIO;
}

int Shared_Memory::open(const std::string& name, std::size_t size, const std::string& lock_path,
                        const std::function<void(unsigned char*, bool)>& setup) {
  close();
  failure_ = Failure::NONE;
  if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos || size == 0) {
    return fail(Failure::OBJECT, EINVAL);
  }

  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, OWNER_ONLY);
  if (lock_fd_ < 0) return fail(Failure::OBJECT, errno);
  if (int err = check_owner(lock_fd_)) return fail(Failure::OBJECT, err);
  if (int err = lock_setup(lock_fd_)) return fail(Failure::OBJECT, err);

  // Nobody else holds the object: whatever it holds is left from processes
  // that are gone. The conversion to a shared lock is not atomic, but
  // every other opener needs the set-up lock before it tests, and we hold it.
  bool alone = ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
  if (::flock(lock_fd_, LOCK_SH | LOCK_NB) != 0) return fail(Failure::OBJECT, errno);

  bool created = false;
  int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, OWNER_ONLY);
  if (fd >= 0) {
    created = true;
  } else if (errno == EEXIST) {
    fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, OWNER_ONLY);
  }
  if (fd < 0) return fail(Failure::OBJECT, errno);

  auto drop = [&](Failure where, int err) {
    if (created) ::shm_unlink(name.c_str());
    ::close(fd);
    return fail(where, err);
  };
  if (int err = check_owner(fd)) return drop(Failure::OBJECT, err);
  if (created) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return drop(Failure::OBJECT, errno);
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return drop(Failure::VIEW, errno);
    // Mapping past the object's end would fault on first access.
    if (st.st_size < static_cast<off_t>(size)) return drop(Failure::VIEW, EINVAL);
  }

  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return drop(Failure::VIEW, errno);
  ::close(fd);

  view_ = static_cast<unsigned char*>(view);
  size_ = size;
  fresh_ = created || alone;
  if (setup) {
    try {
      setup(view_, fresh_);
    } catch (...) {
    }
  }
  unlock_setup(lock_fd_);
  return 0;
}

void Shared_Memory::close() {
  if (view_) ::munmap(view_, size_);
  view_ = nullptr;
  size_ = 0;
  fresh_ = false;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace bo::platform
