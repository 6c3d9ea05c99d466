/*
 * Looks up a configuration key in a fixed table and joins the folder name found there to a work
 * root.
 */
#include "common/fs/save_folders.h"

#include "common/fs/path_utils.h"
#include "common/fs/work_root.h"

namespace bo::utils {
namespace {

struct Save_Folder {
  const wchar_t* key;
  const wchar_t* name;  // under the work root; empty: the root itself
};

constexpr Save_Folder k_save_folders[] = {
    {L"path_user_data_save_video", L""},
    {L"path_user_data_save_mv", L"图片MV"},
    {L"path_user_data_save_enhangce", L"美化视频"},
    {L"path_user_data_save_split", L"剪切视频"},
    {L"path_user_data_save_merge", L"拼接视频"},
    {L"path_user_data_save_Clipsplit", L"剪辑视频"},
};

const Save_Folder* find(const std::wstring& key) {
  for (const Save_Folder& folder : k_save_folders) {
    if (key == folder.key) return &folder;
  }
  return nullptr;
}

}  // namespace

std::wstring standard_save_folder(const std::wstring& work_root, const std::wstring& key) {
  const Save_Folder* folder = find(key);
  if (folder == nullptr) return std::wstring();
  // path_join would add a trailing "/" for an empty name; the root is returned as it came.
  if (*folder->name == L'\0') return work_root;
  return path_join(work_root, folder->name);
}

std::wstring standard_save_folder(const std::wstring& key) {
  // The key is tested first because finding the work root may read the mount table and create
  // folders, which an unknown key need not cause.
  if (find(key) == nullptr) return std::wstring();
  return standard_save_folder(largest_drive_folder(), key);
}

}  // namespace bo::utils
