/*
 * Builds the data folder's path from the environment, falling back to the program's folder, and
 * creates it on request. The path is returned even when creating it fails.
 */
#include "common/gui_utils/maker_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace bo::utils {
namespace {

std::string program_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string base_folder(int which) {
  if (which == 1) {
    // A relative value is ignored, so the result does not depend on the current folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
      return std::string(home) + "/.local/share";
    }
    return {};
  }
  if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs && *dirs == '/') {
    // "/a:/b" gives "/a"; without a colon the whole value is taken.
    std::string first(dirs);
    return first.substr(0, first.find(':'));
  }
  return "/usr/local/share";
}

}  // namespace

std::string maker_data_folder(int which, bool create) {
  std::string base = base_folder(which);
  if (base.empty()) base = program_folder();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/vesto";
  if (create) {
    std::error_code ec;
    // create_directories returns true only when it made the folder, so the mode of an existing one
    // is left alone.
    if (std::filesystem::create_directories(folder, ec) && which == 1) {
      ::chmod(folder.c_str(), 0700);
    }
  }
  return folder;
}

}  // namespace bo::utils
