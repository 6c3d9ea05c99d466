/*
 * Takes the folder named by the environment once its length, type, owner and mode pass, and
 * otherwise falls back to the temp folder.
 */
#include "common/platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/fs/data_folders.h"

namespace bo::platform {
namespace {

// lstat does not follow a final link, so a link to a suitable folder is refused too.
bool private_folder(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string private_runtime_folder(std::size_t longest) {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    const std::string folder = run;
    if (folder.size() <= longest && private_folder(folder)) return folder;
  }
  return bo::utils::temp_folder_utf8();
}

}  // namespace bo::platform
