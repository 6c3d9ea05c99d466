/*
 * Takes a snapshot of one folder's matching file names in find_first, sorts it, and lets find_next
 * walk it by index. Files that appear or vanish later do not change a running search.
 */
#include "common/fs/file_find.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/fs/dir_handle.h"
#include "common/fs/path_utils.h"

namespace bo::utils {
namespace {}  // namespace

bool FileFind::find_first(const std::string& pattern, File_Find_Entry* out) {
  close();
  std::string folder;
  std::string wildcard;
  if (!path_split(pattern, folder, wildcard)) {
    // The slash is needed because folder and name are joined below without a separator.
    folder = "./";
    wildcard = pattern;
  }
  if (wildcard.empty()) return false;
  // To fnmatch "*.*" demands a dot and would miss a name such as "README".
  if (wildcard == "*.*") wildcard = "*";

  Dir_Handle dir = open_dir(folder);
  if (!dir) return false;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (::fnmatch(wildcard.c_str(), name, 0) != 0) continue;
    struct stat st;
    // stat follows links: a link to a file is listed, while a dangling link or a link to a folder
    // is not.
    if (::stat((folder + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    entries_.emplace_back(name);
  }
  if (entries_.empty()) return false;
  std::sort(entries_.begin(), entries_.end());
  next_ = 0;
  return find_next(out);
}

bool FileFind::find_next(File_Find_Entry* out) {
  // next_ is -1 before a search and after close, so both cases end here.
  if (next_ < 0 || next_ >= static_cast<int>(entries_.size())) return false;
  if (out) {
    const std::string& name = entries_[static_cast<size_t>(next_)];
    const size_t length = std::min(name.size(), sizeof(out->name) - 1);
    std::memcpy(out->name, name.data(), length);
    out->name[length] = '\0';
    const char* slash = std::strrchr(out->name, '/');
    out->name_part = slash ? slash + 1 : out->name;
  }
  ++next_;
  return true;
}

void FileFind::close() {
  entries_.clear();
  next_ = -1;
}

}  // namespace bo::utils
