/*
 * Each accessor creates its folder anew on every call, so one deleted while the program runs is
 * made again at the next use.
 */
#include "services/gui/shell/app_folders.h"

#include <sys/stat.h>

#include "common/fs/data_folders.h"
#include "common/fs/directories.h"
#include "common/fs/path_utils.h"
#include "common/text/text_convert.h"

namespace {

constexpr unsigned k_private_mode = 0700;

std::wstring sub_folder(const wchar_t* name) {
  const std::wstring folder = bo::utils::path_join(bo::utils::app_data_folder(), name);
  bo::utils::create_directories_w(folder, k_private_mode);
  return folder;
}

}  // namespace

std::wstring AppFolders::saved_dir() { return sub_folder(L"saved"); }

std::wstring AppFolders::effects_dir() { return sub_folder(L"effects"); }

bool AppFolders::exists(const std::wstring& path) {
  struct stat info;
  const std::string utf8 = bo::common::to_utf8_string(path);
  // stat() follows symbolic links, so a link to a folder counts as one; a plain file does not.
  return !utf8.empty() && ::stat(utf8.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
