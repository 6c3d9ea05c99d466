/*
 * Copies and deletes folder trees by recursion, one folder's names at a time. The public functions
 * check their arguments and settle the special cases, then hand over to copy_tree or remove_tree.
 * Both walks go on after most failures and remember them in their result. Entries are examined
 * with lstat, so a link to a folder is never entered.
 */
#include "common/fs/dir_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/fs/dir_handle.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"

namespace bo::utils {
namespace {

// The names in a folder other than "." and ".."; false when it cannot be read.
bool list_folder(const std::string& folder, std::vector<std::string>& names) {
  // The names are gathered first and the handle closes on return, so deep trees do not keep one
  // open folder per level and remove_tree never deletes from a listing still being read.
  Dir_Handle dir = open_dir(folder);
  if (!dir) return false;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  return true;
}

int copy_tree(const std::string& from, const std::string& to, dev_t skip_dev, ino_t skip_ino) {
  if (create_directories(to) != 0) return -1;
  std::vector<std::string> names;
  if (!list_folder(from, names)) return -1;
  int result = 0;
  for (const std::string& name : names) {
    const std::string source = path_join_utf8(from, name);
    const std::string target = path_join_utf8(to, name);
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A destination inside the source is not copied into itself.
      if (st.st_dev == skip_dev && st.st_ino == skip_ino) continue;
      const int r = copy_tree(source, target, skip_dev, skip_ino);
      if (r < 0) result = r;
      continue;
    }
    struct stat target_st;
    // Links to folders, dangling links and links to special files are left out. A link to a
    // regular file goes on to copy_file_make_dirs, which writes the content it leads to.
    if (S_ISLNK(st.st_mode) &&
        (::stat(source.c_str(), &target_st) != 0 || !S_ISREG(target_st.st_mode)))
      continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    // The file copy would overwrite, so a taken name has to be caught here; lstat also sees a
    // dangling link. This ends the current folder at once, while a calling level notes the -1 and
    // goes on with its next name.
    if (::lstat(target.c_str(), &target_st) == 0) return -1;
    const int r = copy_file_make_dirs(source, target);
    if (r < 0) result = r;
  }
  return result;
}

bool remove_tree(const std::string& folder, const std::function<bool()>& cancelled) {
  std::vector<std::string> names;
  bool ok = list_folder(folder, names);
  for (const std::string& name : names) {
    if (cancelled && cancelled()) return false;
    const std::string path = path_join_utf8(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ok = remove_tree(path, cancelled) && ok;
      // A false from the sub-folder may mean a failure or a cancellation; asking again tells them
      // apart, since only a cancellation stops the walk.
      if (cancelled && cancelled()) return false;
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      ok = false;
    }
  }
  // rmdir comes first in the condition so that it is tried even after a failure; it removes only
  // an empty folder.
  return ::rmdir(folder.c_str()) == 0 && ok;
}

}  // namespace

int dir_copy_tree(const std::string& from_folder, const std::string& to_folder) {
  if (from_folder == to_folder || to_folder.empty() || from_folder.empty()) return -1;
  if (create_directories(to_folder) != 0) return -1;
  // The destination must exist by now, because its device and inode are what the walk recognises
  // it by. Copying "/a" to "/a/b" meets "/a/b" among the names of "/a" and passes over it, where
  // it would otherwise descend into its own output.
  struct stat to_st;
  if (::stat(to_folder.c_str(), &to_st) != 0) return -1;
  return copy_tree(from_folder, to_folder, to_st.st_dev, to_st.st_ino);
}

bool dir_remove_tree(const std::string& folder) { return dir_remove_tree(folder, nullptr); }

bool dir_remove_tree(const std::string& folder, const std::function<bool()>& cancelled) {
  if (folder.empty()) return false;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  // A link is removed as a link, never the folder it points to.
  if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) && ::unlink(folder.c_str()) == 0;
  return remove_tree(folder, cancelled);
}

}  // namespace bo::utils
