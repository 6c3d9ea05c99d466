#include "common/platform/shared_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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

// The lock file holds the id of the process that made the object (a
// decimal number), so that whichever of its openers lets go last, in
// whatever module, can tell the object is its process's to remove.
pid_t maker_of(int lock_fd) {
  char text[32] = {};
  const ssize_t n = ::pread(lock_fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return 0;
  return static_cast<pid_t>(std::strtol(text, nullptr, 10));
}

void record_maker(int lock_fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lock_fd, 0) == 0) [[maybe_unused]]
    ssize_t n = ::pwrite(lock_fd, text.data(), text.size(), 0);
}

// Whether a process other than this one holds a flock on the file (as
// /proc/locks lists them; an owner this process cannot see counts as
// another).
bool held_elsewhere(int lock_fd) {
  struct stat st {};
  if (::fstat(lock_fd, &st) != 0) return true;
  char file[64];
  std::snprintf(file, sizeof(file), "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  if (!locks) return true;
  const pid_t self = ::getpid();
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, where;
    if (!(fields >> id >> kind)) continue;
    if (kind == "->") continue;  // waiting for a lock, not holding one
    if (!(fields >> mode >> access >> pid >> where)) continue;
    if (kind != "FLOCK" || where != file) continue;
    if (std::strtol(pid.c_str(), nullptr, 10) != self) return true;
  }
  return false;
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
  name_ = name;
  fresh_ = created || alone;
  // A found object nobody holds was made by a process that let go of it.
  if (created) {
    record_maker(lock_fd_);
  } else if (alone) {
    [[maybe_unused]] int r = ::ftruncate(lock_fd_, 0);
  }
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
  // The last opener of the process that made the object removes it (as a
  // named block of the desktop it stands for goes with its last handle);
  // the set-up lock keeps a new opener from taking it up meanwhile.
  if (view_ && lock_fd_ >= 0 && lock_setup(lock_fd_) == 0) {
    if (maker_of(lock_fd_) == ::getpid() && ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      ::shm_unlink(name_.c_str());
      [[maybe_unused]] int r = ::ftruncate(lock_fd_, 0);
    }
    unlock_setup(lock_fd_);
  }
  if (view_) ::munmap(view_, size_);
  view_ = nullptr;
  size_ = 0;
  name_.clear();
  fresh_ = false;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

bool Shared_Memory::remove_if_made_here(const std::string& name, const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  if (check_owner(fd) == 0 && lock_setup(fd) == 0) {
    if (maker_of(fd) == ::getpid() && !held_elsewhere(fd)) {
      removed = ::shm_unlink(name.c_str()) == 0;
      [[maybe_unused]] int r = ::ftruncate(fd, 0);
    }
    unlock_setup(fd);
  }
  ::close(fd);
  return removed;
}

}  // namespace bo::platform
