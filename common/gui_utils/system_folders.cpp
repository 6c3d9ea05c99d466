/*
 * Reports system folders and maps 64-bit module handles to file names and back to the dynamic
 * loader. The resource and company queries give fixed answers.
 */
#include "common/gui_utils/system_folders.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/fs/module_path.h"
#include "common/platform/shared_library.h"

namespace bo::utils {

std::string system_temp_folder() {
  std::string folder = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') folder = tmp;
  // folder is never empty here, so back is valid; "/var/tmp" becomes "/var/tmp/".
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string system_folder() { return "/usr/lib"; }

std::string module_file_name_of(uint64_t module) {
  try {
    if (module == 0) return module_file_name();
    struct link_map* map = nullptr;
    // The number is used as a loader handle as it stands, so it must come from a library that is
    // still open.
    if (::dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    // The executable's own entry carries an empty name.
    if (!map->l_name || !map->l_name[0]) return module_file_name();
    std::error_code ec;
    // A relative name is completed with the current folder at the time of this call, not at the
    // time of loading.
    const std::filesystem::path full = std::filesystem::absolute(map->l_name, ec);
    return ec ? std::string(map->l_name) : full.string();
  } catch (...) {
    return {};
  }
}

uint64_t load_library_utf8(const std::string& path) {
  if (path.empty()) return 0;
  return bo::platform::load_library(path);
}

int load_resource(const std::string&, int, const std::string&, Memory_Buffer*) { return -1; }

bool file_company_is_maker(const std::string&) { return false; }

}  // namespace bo::utils
