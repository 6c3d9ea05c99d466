/*
 * Judges the upgrade folder by its own owner and mode bits, and a single file by the manifest
 * comparison in the basic layer.
 */
#include "host/sm/upgrade_plugins.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/log/log_manager.h"
#include "host/basic/upgrade_manifest.h"

namespace mev::sm {

bool upgrade_folder_trusted(const std::string& folder) {
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link named without a trailing slash fails S_ISDIR
  // below.
  if (lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    bo_log(bo::common::LM_WARNING,
           "upgrade_folder_trusted: %s is not a private folder of this user, ignored\n",
           folder.c_str());
    return false;
  }
  return true;
}

bool upgrade_plugin_verified(const std::string& path) {
  return mev::svc::basic::file_matches_manifest(path);
}

}  // namespace mev::sm
