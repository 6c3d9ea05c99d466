#pragma once
// The window plug-in's per-user folders and small file utilities, a thin
// layer over the common library's folders, paths and digests.
//
// Folders lie under the product's data folder ($XDG_DATA_HOME/Aro). Each
// accessor creates its folder when it is missing (owner-only) and returns it
// without a trailing "/"; a folder that cannot be created is still returned,
// so a caller that must write there checks with exists().
//
//   const std::wstring pack = AppFolders::path_combine(AppFolders::root_dir().c_str(),
//                                                      L"effect_temp/effects.zip");

#include <atomic>
#include <cstdint>
#include <string>

class AppFolders {
 public:
  // The data folder itself.
  static std::wstring root_dir();
  // "saved": the works database and the older works catalogues.
  static std::wstring saved_dir();
  // "effects": the effect packs' configuration files and materials.
  static std::wstring effects_dir();
  // The effects folder, then a, then b; each part only when not empty.
  static std::wstring effect_sub_dir(const std::wstring& a, const std::wstring& b);
  // The effects folder, then "thumb", then a, then b (each when not empty).
  static std::wstring effect_thumb_dir(const std::wstring& a, const std::wstring& b);
  static std::wstring temp_dir();
  static std::wstring upgrade_dir();
  static std::wstring config_dir();
  static std::wstring feedback_dir();
  static std::wstring upload_dir();

  // The folder for large files: the deployment's work root, or "Aro" on the
  // writable disk with the most free space (the home file system keeping a
  // reserve), else the documents folder's "Aro". The common work-root
  // choice creates the folder whatever create says.
  static std::wstring largest_drive_dir(bool create);

  // folder and name joined with one "/", "." and ".." resolved; a name that
  // is itself absolute replaces the folder. Empty beyond the system's path
  // limit. Null counts as empty.
  static std::wstring path_combine(const wchar_t* folder, const wchar_t* name);
  // The last component of a path (the whole text when it has no "/").
  static std::wstring file_name_of(const wchar_t* path);
  // The text after the last "." of the last component, "" when it has none.
  static std::wstring extension_of(const std::wstring& path);
  static std::string extension_of(const std::string& path);

  // True when path names an existing folder.
  static bool exists(const std::wstring& path);
};

// A value from a up to, but not including, b, uniformly distributed (a
// when the range is empty).
double random_between(double a, double b);

// MD5 of the text's bytes as 32 upper-case hex digits; "" for an empty text.
std::string string_md5_hex(const std::string& text);

// MD5 of the whole file as 32 upper-case hex digits; "" when the file is
// missing or cannot be read, or when *cancel became true meanwhile. Reads
// 2 MiB at a time and yields the processor between chunks: meant for worker
// threads.
std::string file_md5_hex(const std::string& utf8_path, const std::atomic<bool>* cancel = nullptr);

namespace bo::common {
class PeerShareBlock;
}

// The download accelerator's peer id as 40 upper-case hex digits, or "-"
// when its shared block cannot be read or holds no id. Without a block: the
// process's block (named by the deployment setting).
std::string peer_id_text();
std::string peer_id_text(bo::common::PeerShareBlock& block);

// Dynamic libraries by UTF-8 path: a handle (0 when it cannot be loaded),
// 0 or -1, and a symbol's address (null when missing).
uint64_t load_library_utf8(const char* name);
int free_library(uint64_t handle);
void* library_symbol(uint64_t handle, const char* name);
