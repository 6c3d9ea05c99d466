/*
 * Records which regular file a path leads to and later compares a fresh record with it. A failed
 * look leaves known false and passes back an errno value, which file_change uses to tell a missing
 * file from one it merely cannot look at. Nothing is kept between calls, so the caller holds the
 * earlier record.
 */
#include "services/upload_vs/tasks/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

namespace bo::svc::upload {

File_Identity read_file_identity(const std::string& path, int* error) {
  File_Identity id;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (error) *error = path.empty() ? ENOENT : errno;
    return id;
  }
  if (!S_ISREG(st.st_mode)) {
    // Whatever is not a regular file gets EISDIR, a socket or device too, so file_change counts a
    // path taken over by one as removed.
    if (error) *error = EISDIR;
    return id;
  }
  if (error) *error = 0;
  id.known = true;
  id.size = static_cast<int64_t>(st.st_size);
  id.mtime_s = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.mtime_ns = id.mtime_s * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

File_Change file_change(const File_Identity& was, const std::string& path) {
  int error = 0;
  const File_Identity now = read_file_identity(path, &error);
  if (!now.known) {
    // A file that cannot be looked at for another reason (a permission) is
    // still there: its read says what is wrong.
    return error == ENOENT || error == ENOTDIR || error == EISDIR ? File_Change::removed
                                                                  : File_Change::none;
  }
  if (!was.known) return File_Change::none;
  // mtime_s is not compared because mtime_ns contains it: 5 s and 20 ns give 5000000020.
  const bool same = now.size == was.size && now.mtime_ns == was.mtime_ns &&
                    now.device == was.device && now.inode == was.inode;
  return same ? File_Change::none : File_Change::changed;
}

const char* file_change_detail(File_Change change) {
  switch (change) {
    case File_Change::changed: return "file_changed";
    case File_Change::removed: return "file_removed";
    case File_Change::none: break;
  }
  return "";
}

}  // namespace bo::svc::upload
