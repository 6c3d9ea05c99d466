#pragma once
// Which file a task sends, as it was when its run began: size,
// modification time to the nanosecond, and the file itself (device and
// inode). The slices are read from the file as they go, so a file written,
// cut, replaced or removed since then cannot come out whole on the site;
// it is looked at again before every slice and before the commit.

#include <cstdint>
#include <string>

namespace bo::svc::upload {

struct File_Identity {
  bool known = false;  // false: the file could not be looked at
  int64_t size = 0;
  int64_t mtime_s = 0;   // seconds since 1970, as the task files keep it
  int64_t mtime_ns = 0;  // the same to the nanosecond
  uint64_t device = 0;
  uint64_t inode = 0;
};

enum class File_Change { none, changed, removed };

// The regular file at path as it is now; unknown when it is none or
// cannot be looked at (*error, when given, gets the errno value).
File_Identity read_file_identity(const std::string& path, int* error = nullptr);

// How the file at path differs from was: removed when no file is there any
// longer, changed when its size, time or the file itself differ. A was
// that is unknown tells nothing, unless the file is gone.
File_Change file_change(const File_Identity& was, const std::string& path);

// The detail a change gives a failed task: "file_changed" or
// "file_removed" (empty for none).
const char* file_change_detail(File_Change change);

}  // namespace bo::svc::upload
