/*
 * Resolves one per-user base folder from the environment, the password database or, failing both,
 * the executable's folder, then builds the product folder and its sub-folders below it. The
 * accessors all pass through app_data_folder_utf8, so each call works out the base again and
 * creates whatever is missing. Nothing is cached: a changed variable or a deleted folder takes
 * effect at the next call. The wide forms only convert the UTF-8 results.
 */
#include "common/fs/data_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/fs/directories.h"
#include "common/fs/module_path.h"
#include "common/fs/path_utils.h"
#include "common/text/text_convert.h"

namespace bo::utils {
namespace {

constexpr const char* k_product = "Aro";
constexpr const char* k_sub_folders[] = {"config", "temp", "feedback", "upgrade", "upload"};
constexpr unsigned k_private_mode = 0700;

std::string absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Relative values are invalid for the XDG variables and are ignored.
  if (!value || value[0] != '/') return std::string();
  return value;
}

std::string home_folder() {
  std::string home = absolute_env("HOME");
  if (!home.empty()) return home;
  // getpwuid_r stores the strings that entry points to in this buffer, so pw_dir has to be copied
  // into the returned string before the buffer goes. A record that does not fit makes the call
  // fail and counts as no home.
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

std::string data_home() {
  std::string base = absolute_env("XDG_DATA_HOME");
  if (!base.empty()) return base;
  const std::string home = home_folder();
  if (!home.empty()) return path_join_utf8(home, ".local/share");
  // No home at all: the executable's folder stands in.
  std::string folder = module_folder();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string sub_folder(const char* name) {
  const std::string folder = path_join_utf8(app_data_folder_utf8(), name);
  create_directories(folder, k_private_mode);
  return folder;
}

}  // namespace

std::string app_data_folder_utf8() {
  std::string base = data_home();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // With XDG_DATA_HOME set to "/data//" the base is cut to "/data" and the folder becomes
  // "/data/Aro".
  const std::string folder = path_join_utf8(base, k_product);
  // The mode reaches only folders made here, missing parents included; one that already exists
  // keeps its permissions.
  create_directories(folder, k_private_mode);
  for (const char* name : k_sub_folders)
    create_directories(path_join_utf8(folder, name), k_private_mode);
  return folder;
}

std::string config_folder_utf8() { return sub_folder("config"); }
std::string temp_folder_utf8() { return sub_folder("temp"); }
std::string feedback_folder_utf8() { return sub_folder("feedback"); }
std::string upgrade_folder_utf8() { return sub_folder("upgrade"); }
std::string upload_folder_utf8() { return sub_folder("upload"); }

std::wstring app_data_folder() { return bo::common::to_wide(app_data_folder_utf8()); }
std::wstring config_folder() { return bo::common::to_wide(config_folder_utf8()); }
std::wstring temp_folder() { return bo::common::to_wide(temp_folder_utf8()); }
std::wstring feedback_folder() { return bo::common::to_wide(feedback_folder_utf8()); }
std::wstring upgrade_folder() { return bo::common::to_wide(upgrade_folder_utf8()); }
std::wstring upload_folder() { return bo::common::to_wide(upload_folder_utf8()); }

}  // namespace bo::utils
