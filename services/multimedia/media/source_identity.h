#pragma once
// Which file a clip was made from, as it was at the add: its size, its
// modification time and its place on the disk (device and inode). A file
// overwritten in place (`cp new old`) or replaced by another, moved or
// deleted since is no longer the one whose probe, length and thumbnail the
// clip holds: reading it would give other pictures than those chosen, or
// fail part-way through a save.

#include <cstdint>
#include <string>

namespace mev::svc::multimedia {

enum Source_Change : int {
  SOURCE_SAME = 0,
  SOURCE_CHANGED = 1,  // the file at the path was rewritten or is another file
  SOURCE_MISSING = 2,  // no file at the path: moved or deleted
};

// Names a change for the program log.
const char* source_change_text(Source_Change change);

struct Source_Identity {
  bool known = false;  // a file was there when it was taken
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;

  // The file at path as it is now (not known when nothing can be found there).
  static Source_Identity of(const std::string& path);
  // How the file at path differs from this one; SOURCE_SAME when this one
  // is not known.
  Source_Change change_at(const std::string& path) const;
};

// A clip whose file is not the one it was made from.
struct Source_Problem {
  int clip_id = -1;
  std::string file_name;  // UTF-8 path
  Source_Change change = SOURCE_SAME;
};

}  // namespace mev::svc::multimedia
