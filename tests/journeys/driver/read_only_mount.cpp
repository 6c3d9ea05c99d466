#include "tests/journeys/driver/read_only_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace aro::journey {
namespace {

int write_text(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t length = static_cast<ssize_t>(std::strlen(text));
  const int error = ::write(fd, text, length) == length ? 0 : errno;
  ::close(fd);
  return error;
}

// Root may make a mount namespace by itself; another user first becomes
// root of a user namespace of its own.
int enter_mount_namespace(uid_t uid, gid_t gid) {
  if (::unshare(CLONE_NEWNS) == 0) return 0;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
  char map[64];
  if (int e = write_text("/proc/self/setgroups", "deny")) return e;
  std::snprintf(map, sizeof(map), "0 %u 1", static_cast<unsigned>(uid));
  if (int e = write_text("/proc/self/uid_map", map)) return e;
  std::snprintf(map, sizeof(map), "0 %u 1", static_cast<unsigned>(gid));
  return write_text("/proc/self/gid_map", map);
}

// Writes the folder's disk full: empty files still fit, a byte more does
// not.
int fill(const char* folder) {
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int fd = ::openat(dir, ".filled", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int opened = errno;
  ::close(dir);
  if (fd < 0) return opened;
  static const char block[4096] = {};
  int error = 0;
  for (;;) {
    if (::write(fd, block, sizeof(block)) >= 0) continue;
    if (errno != ENOSPC) error = errno;
    break;
  }
  // What is left below a block still takes a byte at a time.
  while (error == 0 && ::write(fd, block, 1) == 1) {
  }
  ::close(fd);
  return error;
}

}  // namespace

int mount_read_only(const Read_Only_Mounts& mounts) {
  if (mounts.folders.empty() && mounts.full_folders.empty() && mounts.small_folders.empty())
    return 0;
  if (int e = enter_mount_namespace(mounts.uid, mounts.gid)) return e;
  // Nothing mounted here reaches the journey's namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  for (const std::string& folder : mounts.folders) {
    if (::mount("aro-read-only", folder.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                "size=16k") != 0)
      return errno;
  }
  for (const std::string& folder : mounts.full_folders) {
    if (::mount("aro-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") !=
        0)
      return errno;
    if (int e = fill(folder.c_str())) return e;
  }
  for (const std::string& folder : mounts.small_folders) {
    if (::mount("aro-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=1536k,mode=0777") != 0)
      return errno;
  }
  return 0;
}

bool read_only_mounts_possible(std::string* why) {
  std::string reason;
  char folder[] = "/tmp/aro-ro-XXXXXX";
  if (!::mkdtemp(folder)) {
    reason = std::string("no folder to try it in: ") + std::strerror(errno);
  } else {
    Read_Only_Mounts mounts{{folder}, ::getuid(), ::getgid()};
    // The child's status: 0, the errno of the mount, or 255 when a file
    // could be made on the mount.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (const int error = mount_read_only(mounts)) ::_exit(error);
      const std::string probe = std::string(folder) + "/probe";
      const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
      ::_exit(fd < 0 && errno == EROFS ? 0 : 255);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
      reason = "the child that tries it did not end normally";
    } else if (WEXITSTATUS(status) == 255) {
      reason = "a file could be made on the read-only mount";
    } else if (WEXITSTATUS(status) != 0) {
      reason = std::string("the mount failed: ") + std::strerror(WEXITSTATUS(status));
    }
    ::rmdir(folder);
  }
  if (why) *why = reason;
  return reason.empty();
}

}  // namespace aro::journey
