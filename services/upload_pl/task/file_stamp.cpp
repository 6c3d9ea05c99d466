/*
 * Reduces a file's status to the few values that tell whether it is still the same file, looked up
 * either by path or through an open descriptor.
 */
#include "services/upload_pl/task/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>

namespace mev::svc::upload_pl {
namespace {

File_Stamp stamp_of(const struct stat& st) {
  File_Stamp s;
  s.size = static_cast<uint64_t>(st.st_size);
  // Widened before multiplying so the product is 64-bit: 2 s and 5 ns give 2000000005.
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.device = static_cast<uint64_t>(st.st_dev);
  return s;
}

}  // namespace

File_Look stamp_file(const std::string& path, File_Stamp& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Other errors, such as denied access, do not prove the file is gone. out is written only when
    // found.
    return errno == ENOENT || errno == ENOTDIR ? File_Look::removed : File_Look::unknown;
  }
  // A folder or a device where the file was is no file to upload.
  if (!S_ISREG(st.st_mode)) return File_Look::removed;
  out = stamp_of(st);
  return File_Look::found;
}

// Describes the file that is open, even if its path now leads to another one.
bool stamp_open_file(int fd, File_Stamp& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  out = stamp_of(st);
  return true;
}

}  // namespace mev::svc::upload_pl
