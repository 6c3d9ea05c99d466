#pragma once
// A small file search: every file (not folder) of one folder whose name
// matches a wildcard pattern, handed out one by one in name order.

#include <string>
#include <vector>

namespace bo::utils {

struct File_Find_Entry {
  char name[512];         // the file name (UTF-8), at most 511 bytes and a NUL
  const char* name_part;  // the text after the last "/" of name, or name
};

class FileFind {
 public:
  FileFind() = default;
  virtual ~FileFind() = default;

  // Drops any earlier result and searches pattern, a path whose last part
  // holds the wildcards "*" and "?" ("*.*" matches every name). Hands out
  // the first match like find_next; false when nothing matched.
  virtual bool find_first(const std::string& pattern, File_Find_Entry* out);
  // Copies the next match to out (when not null) and advances; false when
  // none is left.
  virtual bool find_next(File_Find_Entry* out);
  virtual void close();

 private:
  std::vector<std::string> entries_;
  int next_ = -1;
};

}  // namespace bo::utils
