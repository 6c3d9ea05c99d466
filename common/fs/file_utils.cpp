/*
 * Basic file operations on UTF-8 paths: existence tests, removal, moving, copying, and reading or
 * writing whole files. Failures come back as false or a negative number, and descriptors opened
 * here are closed on every return. write_all also serves callers that bring their own descriptor.
 * move_file falls back on copy_file_make_dirs, which in turn creates the target's folder.
 */
#include "common/fs/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/fs/directories.h"
#include "common/fs/path_utils.h"
#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"

namespace bo::utils {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership, so the destructor will not close the descriptor a second time.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

bool free_bytes(const std::string& path, uint64_t& out) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Widening before the product keeps it from overflowing a narrower
  // type.
  out = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return true;
}

// Goes on after short writes until everything is out. On false, errno holds the reason, and
// callers that return -errno rely on it.
bool write_all(int fd, const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Nothing written for a non-empty request: the descriptor makes no
    // progress, so stop rather than spin.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool file_exists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A status that cannot be determined has type none and counts as absent, as does a dangling
  // link, because status follows links.
  return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

bool path_exists(const std::string& path) {
  if (path.empty()) return false;
  try {
    return file_exists(fs::path(path));
  } catch (...) {
    return false;
  }
}

bool path_exists_w(const std::wstring& path) {
  return path_exists(bo::common::to_utf8_string(path));
}

bool path_remove(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  // remove gives false without an error when nothing was there, so true means that something was
  // really deleted. An empty folder is deleted too.
  return fs::remove(fs::path(path), error) && !error;
}

bool rename_file(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool move_file(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  // rename cannot cross file systems and reports EXDEV; only then is the file copied. The source
  // goes last, so a failed copy never costs the original; if the unlink fails, both files remain
  // and the result is false.
  if (errno != EXDEV) return false;
  if (copy_file_make_dirs(from, to) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

int copy_file_make_dirs(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return -EINVAL;
  const std::string folder = path_folder(to);
  // A bare file name has no folder part and needs none created.
  if (!folder.empty() && create_directories(folder) != 0) return -ENOENT;
  std::error_code error;
  fs::copy_file(fs::path(from), fs::path(to), fs::copy_options::overwrite_existing, error);
  if (!error) return 0;
  return error.value() > 0 ? -error.value() : -1;
}

int read_file_to_buffer(const std::string& path, Memory_Buffer* buffer, bool append) {
  if (!buffer || path.empty()) return -1;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Checked before the allocation, so an oversized file costs no memory.
  if (static_cast<std::size_t>(st.st_size) > k_max_read_file_bytes) return -1;
  // Read first (at most one byte past the limit), so a failure leaves the
  // buffer as it was.
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t total = 0;
  // A 100-byte file gets room for 101, so the loop normally ends at the read that returns 0. The
  // spare byte also lets a file that grew past the limit after fstat be noticed below.
  while (total < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (total > k_max_read_file_bytes) return -1;
  if (!append) {
    // Rewinds the buffer without freeing its storage; the NUL makes it an empty text even when the
    // file has no bytes to append.
    buffer->begin = buffer->end = buffer->data;
    if (buffer->data) *buffer->end = '\0';
  }
  if (total > 0 && buffer->append(bytes.data(), static_cast<uint32_t>(total)) != total) return -1;
  return static_cast<int>(total);
}

// The length is returned as an int, hence the INT32_MAX limit. The target is written in place, so
// a failure halfway can leave part of the data there.
int write_file(const void* data, std::size_t length, const std::string& path, bool append) {
  if (path.empty() || (!data && length > 0) || length > static_cast<std::size_t>(INT32_MAX))
    return -1;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return -1;
  if (!write_all(fd.get(), data, length)) return -1;
  // Closed by hand because close can report a late write error, which the destructor would drop.
  if (::close(fd.release()) != 0) return -1;
  return static_cast<int>(length);
}

bool file_version(const std::string& path, Version* out) { return false; }

}  // namespace bo::utils
