/*
 * Finds the folder of an existing disk cache or picks one for a new cache. Both searches build
 * "Vesto Files" paths and test them on disk, one taking the first that exists, the other the
 * chosen drive with personal_files_folder as its fallback. Results come back through out, which is
 * cleared first and again when an exception is caught, so a failed call leaves it empty.
 */
#include "common/gui_utils/disk_cache_folder.h"

#include <vector>

#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/module_path.h"
#include "common/fs/path_utils.h"
#include "common/fs/work_root.h"
#include "common/gui_utils/file_query.h"

namespace bo::utils {
namespace {

constexpr const char* k_cache_folder_name = "Vesto Files";

// The size test keeps the root "/" whole instead of reducing it to an empty text.
std::string without_trailing_slash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Only the first cache file counts as proof: a folder holding just cache_1.dat is not recognised.
bool holds_cache(const std::string& folder) {
  for (const char* word : {"ebodisk", "vestodisk"}) {
    const std::string file = path_join_utf8(path_join_utf8(folder, word), "cache_0.dat");
    if (path_exists(file) && !path_is_dir(file)) return true;
  }
  return false;
}

}  // namespace

std::string personal_files_folder(bool create) {
  try {
    const std::string documents = documents_folder_utf8();
    // Here the program's folder itself is the answer, with no "Vesto Files" below it and nothing
    // created.
    if (documents.empty()) return without_trailing_slash(module_folder());
    const std::string folder = path_join_utf8(documents, k_cache_folder_name);
    // The result of the creation is not looked at, so a returned path may not exist;
    // choose_disk_cache_folder tests it afterwards.
    if (create) create_directories(folder, 0700);
    return folder;
  } catch (...) {
    return {};
  }
}

uint64_t find_disk_cache_folder(uint64_t size, std::string& out) {
  out.clear();
  try {
    // The order of the pushes is the order of preference, since the loop below stops at the first
    // existing folder.
    std::vector<std::string> candidates;
    const std::string program = without_trailing_slash(module_folder());
    if (!program.empty() && program != "/") {
      candidates.push_back(path_join_utf8(path_folder(program), k_cache_folder_name));
    }
    const std::string documents = documents_folder_utf8();
    if (!documents.empty()) {
      const std::string folder = path_join_utf8(documents, k_cache_folder_name);
      // Unlike the other candidates, this one must already contain a cache file; its mere
      // existence does not win over the drives.
      if (holds_cache(folder)) candidates.push_back(folder);
    }
    std::string system_root;
    std::vector<Drive_Space> drives;
    if (fixed_drives(system_root, drives)) {
      for (const Drive_Space& drive : drives) {
        candidates.push_back(path_join_utf8(drive.root, k_cache_folder_name));
      }
    }
    for (const std::string& folder : candidates) {
      if (!path_is_dir(folder)) continue;
      out = folder;
      // size is passed through as the found mark and compared with nothing; for a size of 0 only
      // out tells success from failure.
      return size;
    }
  } catch (...) {
    out.clear();
  }
  return 0;
}

bool choose_disk_cache_folder(uint64_t wanted_bytes, std::string& out) {
  out.clear();
  try {
    std::string folder;
    std::string system_root;
    std::vector<Drive_Space> drives;
    if (fixed_drives(system_root, drives)) {
      const std::string chosen = choose_work_drive(system_root, drives);
      for (const Drive_Space& drive : drives) {
        // The chosen root is matched against the list again to get its free bytes. A choice equal
        // to the system root leaves folder empty and so leads to the documents folder.
        if (drive.root == chosen && chosen != system_root && drive.free_bytes >= wanted_bytes) {
          folder = path_join_utf8(chosen, k_cache_folder_name);
        }
      }
    }
    if (folder.empty() || create_directories(folder, 0700) != 0) {
      folder = personal_files_folder(true);
    }
    // This covers both routes, including a fallback folder whose creation failed unnoticed.
    if (folder.empty() || !path_is_dir(folder) || !is_writable_path(folder)) return false;
    out = folder;
    return true;
  } catch (...) {
    out.clear();
    return false;
  }
}

}  // namespace bo::utils
