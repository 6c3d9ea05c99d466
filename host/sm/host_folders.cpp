/*
 * Derives the host's folders from the /proc/self/exe link and the environment, returning an empty
 * string where the source is missing.
 */
#include "host/sm/host_folders.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace mev::sm {

std::string host_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string host_exe_folder() {
  std::string exe = host_exe_path();
  return exe.empty() ? exe : std::filesystem::path(exe).parent_path().string();
}

std::string host_upgrade_folder() {
  std::string base;
  // A variable set to an empty text counts as unset, so an empty XDG_DATA_HOME falls back to HOME.
  if (const char* data = getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  }
  return base.empty() ? std::string() : base + "/Aro/upgrade";
}

}  // namespace mev::sm
