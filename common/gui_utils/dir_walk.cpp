/*
 * Walks a folder tree, rebuilds its folders under a destination and hands the files it finds to an
 * operation. Walk::run does the recursion, and start_walk must precede it: it makes the
 * destination and notes its device and inode, by which run keeps out of it. dir_walk_apply and
 * dir_copy_tree_renaming differ in the per-file step, and both turn exceptions into -1. Apart from
 * the walk, free_cache_file_name looks for an unused cache file name in a folder.
 */
#include "common/gui_utils/dir_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "common/fs/dir_handle.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"

namespace bo::utils {
namespace {

constexpr int k_cache_name_tries = 3000;

enum class Kind { file, folder, other };

struct Entry {
  std::string name;
  Kind kind;
  dev_t dev;
  ino_t ino;
};

// The entries of folder other than "." and ".."; false when it cannot be
// read. Links count as files when they name a regular file, else as other.
bool list_entries(const std::string& folder, std::vector<Entry>& out) {
  Dir_Handle dir = open_dir(folder);
  if (!dir) return false;
  while (const struct dirent* d = ::readdir(dir.get())) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    const std::string path = path_join_utf8(folder, d->d_name);
    struct stat st;
    // lstat sees the link itself, so a link to a folder met here is not entered and cannot lead
    // the walk in a circle. An entry that vanished meanwhile is passed over.
    if (::lstat(path.c_str(), &st) != 0) continue;
    Kind kind = Kind::other;
    if (S_ISDIR(st.st_mode)) {
      kind = Kind::folder;
    } else if (S_ISREG(st.st_mode)) {
      kind = Kind::file;
    } else if (S_ISLNK(st.st_mode)) {
      struct stat target;
      if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) kind = Kind::file;
    }
    out.push_back({d->d_name, kind, st.st_dev, st.st_ino});
  }
  return true;
}

struct Walk {
  dev_t skip_dev;
  ino_t skip_ino;
  // Called per file; returns 0 or a negative result.
  std::function<int(const std::string& from, const std::string& to, const std::string& name)>
      on_file;

  int run(const std::string& from, const std::string& to) const {
    // Made before the entries are read, so empty source folders appear in the destination too.
    if (create_directories(to) != 0) return -1;
    std::vector<Entry> entries;
    if (!list_entries(from, entries)) return -1;
    int result = 0;
    for (const Entry& e : entries) {
      int r = 0;
      if (e.kind == Kind::folder) {
        // When copying "/a" to "/a/b", the folder b is met in the source; entering it would copy
        // the copy into itself.
        if (e.dev == skip_dev && e.ino == skip_ino) continue;
        r = run(path_join_utf8(from, e.name), path_join_utf8(to, e.name));
      } else if (e.kind == Kind::file) {
        r = on_file(from, to, e.name);
      }
      // A failure does not stop the walk: the remaining entries are still handled and the last
      // negative result is returned.
      if (r < 0) result = r;
    }
    return result;
  }
};

int start_walk(const std::string& from, const std::string& to, Walk& walk) {
  if (from.empty() || to.empty() || from == to) return -1;
  if (create_directories(to) != 0) return -1;
  struct stat st;
  if (::stat(to.c_str(), &st) != 0) return -1;
  walk.skip_dev = st.st_dev;
  walk.skip_ino = st.st_ino;
  return walk.run(from, to);
}

// Copies a file to a name that must not exist yet; 0 or minus the error.
int copy_new(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Without an overwrite option copy_file fails on an existing destination, which
  // dir_copy_tree_renaming relies on.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
  if (!ec) return 0;
  return ec.value() > 0 ? -ec.value() : -1;
}

}  // namespace

int dir_walk_apply(const std::string& from, const std::string& to,
                   const File_Operation& operation) {
  if (!operation) return -1;
  try {
    Walk walk;
    walk.on_file = [&](const std::string& f, const std::string& t, const std::string& name) {
      return operation(path_join_utf8(f, name), path_join_utf8(t, name));
    };
    return start_walk(from, to, walk);
  } catch (...) {
    return -1;
  }
}

int dir_copy_tree_files(const std::string& from, const std::string& to) {
  return dir_walk_apply(from, to, [](const std::string& f, const std::string& t) {
    return copy_file_make_dirs(f, t);
  });
}

int dir_copy_tree_renaming(const std::string& from, const std::string& to,
                           const std::string& prefix) {
  try {
    Walk walk;
    walk.on_file = [&](const std::string& f, const std::string& t, const std::string& name) {
      const std::string source = path_join_utf8(f, name);
      if (copy_new(source, path_join_utf8(t, name)) == 0) return 0;
      // Reached after any failure of the plain name. With prefix "new_", a taken "a.txt" becomes
      // "new_a.txt"; if that is taken too, the error is returned and nothing is overwritten.
      return copy_new(source, path_join_utf8(t, prefix + name));
    };
    return start_walk(from, to, walk);
  } catch (...) {
    return -1;
  }
}

std::string free_cache_file_name(const std::string& folder) {
  try {
    for (int n = 0; n < k_cache_name_tries; ++n) {
      std::string name = "cache_" + std::to_string(n) + ".dat";
      struct stat st;
      // Only ENOENT shows the name to be free; another error, such as refused access, counts as
      // taken. With lstat a dangling link counts as taken too.
      if (::lstat(path_join_utf8(folder, name).c_str(), &st) != 0 && errno == ENOENT) return name;
    }
  } catch (...) {
  }
  return {};
}

}  // namespace bo::utils
