#pragma once
// What a file to upload is at a moment: its size, modification time and
// inode. An upload sends the file its digest was taken of; one whose stamp
// differs from the stamp its upload began with is another file now (edited,
// overwritten, replaced), and one without a stamp was removed.

#include <cstdint>
#include <string>

namespace mev::svc::upload_pl {

struct File_Stamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;

  bool operator==(const File_Stamp& other) const {
    return size == other.size && mtime_ns == other.mtime_ns && inode == other.inode &&
           device == other.device;
  }
  bool operator!=(const File_Stamp& other) const { return !(*this == other); }
};

// What a look at a file's path found.
enum class File_Look { found, removed, unknown };

// The stamp of the file at path (UTF-8) when found; removed when no file is
// there (or no plain file), unknown when it cannot be told (another error).
File_Look stamp_file(const std::string& path, File_Stamp& out);
// The stamp of an open file; false when it cannot be told.
bool stamp_open_file(int fd, File_Stamp& out);

}  // namespace mev::svc::upload_pl
