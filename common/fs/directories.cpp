/*
 * Creates folders from the topmost missing parent downwards and changes the current folder. The
 * wide form converts its path and joins the same route. Success is judged by whether a folder is
 * there at the end, not by who made it.
 */
#include "common/fs/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/text/text_convert.h"

namespace bo::utils {
namespace {

// stat follows links, so a link to a folder counts as a folder.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int create_directories(const std::string& path, unsigned mode) {
  if (path.empty()) return -1;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (is_directory(folder)) return 0;
  const size_t slash = folder.rfind('/');
  // For "/a/b/c" with only "/a" present, the calls go up to "/a", then make "/a/b" and "/a/b/c" on
  // the way back. A slash at position 0 means the parent is the root, which needs no creating.
  if (slash != std::string::npos && slash > 0) {
    if (create_directories(folder.substr(0, slash), mode) != 0) return -1;
  }
  // Another thread or process may create it at the same moment: what counts
  // is that the folder exists afterwards.
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return -1;
  return is_directory(folder) ? 0 : -1;
}

int create_directories_w(const std::wstring& path, unsigned mode) {
  if (path.empty()) return -1;
  const std::string utf8 = bo::common::to_utf8_string(path);
  if (utf8.empty()) return -1;
  return create_directories(utf8, mode);
}

int change_directory(const std::string& path, bool create) {
  if (path.empty()) return -1;
  if (create && create_directories(path) != 0) return -1;
  return ::chdir(path.c_str()) == 0 ? 0 : -1;
}

}  // namespace bo::utils
