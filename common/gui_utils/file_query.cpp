/*
 * Answers questions about paths by asking the file system, and resizes files. The std::filesystem
 * calls use their error_code forms inside a try block, because building a path or converting text
 * can still throw. folder_size and file_creation_date_text go to the system calls directly, for
 * entry data relative to an open folder and for the creation time. Each answer describes the
 * moment of the call and may be outdated when it is used.
 */
#include "common/gui_utils/file_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/fs/dir_handle.h"
#include "common/text/text_convert.h"

namespace bo::utils {
namespace {

namespace fs = std::filesystem;

// The device of path, or of its nearest existing parent when it does not
// exist yet (a relative path's parents end at the current folder).
bool device_of(const std::string& path, dev_t& out) {
  // For "/a/b/c" with only "/a" present, the loop tries "/a/b/c", "/a/b" and then "/a", whose
  // device is the answer.
  fs::path p(path);
  for (;;) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      out = st.st_dev;
      return true;
    }
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    // The root is its own parent, and "." becomes "." again through the line above, so this ends
    // the loop when even those cannot be read.
    if (parent == p) return false;
    p = std::move(parent);
  }
}

}  // namespace

uint64_t path_file_size(const std::string& path) {
  try {
    std::error_code ec;
    const fs::path p(path);
    // The error code needs no test here: a failed status has a type that is not a regular file.
    if (!fs::is_regular_file(fs::status(p, ec))) return 0;
    const uintmax_t size = fs::file_size(p, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
  } catch (...) {
    return 0;
  }
}

uint64_t path_file_size_w(const std::wstring& path) {
  try {
    return path_file_size(bo::common::to_utf8_string(path));
  } catch (...) {
    return 0;
  }
}

bool path_is_dir(const std::string& path) {
  try {
    std::error_code ec;
    return fs::is_directory(fs::status(fs::path(path), ec));
  } catch (...) {
    return false;
  }
}

bool is_writable_path(const std::string& path) {
  // access judges by the real user and group ids, not the effective ones.
  return !path.empty() && ::access(path.c_str(), R_OK | W_OK) == 0;
}

bool is_on_system_drive(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (path.empty() || !home || home[0] != '/') return false;
  try {
    dev_t home_dev = 0;
    dev_t path_dev = 0;
    if (!device_of(home, home_dev) || !device_of(path, path_dev)) return false;
    // Equal device numbers mean the same mounted file system, so a folder below the home on a
    // separate mount does not count.
    return home_dev == path_dev;
  } catch (...) {
    return false;
  }
}

bool paths_equivalent(const std::string& a, const std::string& b) {
  try {
    std::error_code ec;
    // Two different names of one file, such as hard links or a link and its target, are
    // equivalent.
    const bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
    return !ec && same;
  } catch (...) {
    return false;
  }
}

bool path_space(const std::string& path, Space_Info& out) {
  try {
    std::error_code ec;
    const fs::space_info info = fs::space(fs::path(path), ec);
    if (ec) return false;
    out.capacity = info.capacity;
    out.free = info.free;
    out.available = info.available;
    return true;
  } catch (...) {
    return false;
  }
}

bool path_resize(const std::string& path, uint64_t size) {
  try {
    std::error_code ec;
    fs::resize_file(fs::path(path), size, ec);
    return !ec;
  } catch (...) {
    return false;
  }
}

uint64_t folder_size(const std::string& folder) {
  if (folder.empty()) return 0;
  Dir_Handle dir = open_dir(folder);
  if (!dir) return 0;
  // The descriptor belongs to dir and must not be closed separately; it lets fstatat resolve entry
  // names without building full paths.
  const int fd = ::dirfd(dir.get());
  uint64_t total = 0;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    // Links are examined themselves rather than followed, so they fail the regular-file test below
    // and add nothing to the total.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

bool file_creation_date_text(const std::string& path, bool date_only, std::string& out) {
  if (path.empty()) return false;
  struct statx sx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
  // statx can succeed without a creation time; the returned mask, not the requested one, tells
  // whether the field is filled.
  const time_t when =
      static_cast<time_t>((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
  struct tm local;
  if (!::localtime_r(&when, &local)) return false;
  char text[64];
  if (date_only) {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 with day 5 give "2024-3-5".
    std::snprintf(text, sizeof text, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
  } else {
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
  }
  out = text;
  return true;
}

}  // namespace bo::utils
