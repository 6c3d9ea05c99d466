#pragma once
// The registry key wrapper over a small key/value file store:
// "registry.json" in the configuration folder holds keys (named by their
// root and path, "\" between the parts) with their named values. Key and
// value names are compared without case, as the system registry does.
// Several objects and processes may use the store at once: every operation
// reads and writes the whole file under a lock, and writes replace it
// atomically.

#include <string>

// The predefined roots keep the system's names.
enum Registry_Root : unsigned {
  HKEY_CLASSES_ROOT = 0x80000000u,
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
  HKEY_USERS = 0x80000003u,
};
using HKEY = Registry_Root;

class RegEdit {
 public:
  // Opens an existing key; when it does not exist, every operation fails.
  RegEdit(HKEY root, const std::wstring& sub_key);
  // With create, creates the key (and its missing parents) or opens it.
  RegEdit(HKEY root, const std::wstring& sub_key, bool create);
  virtual ~RegEdit();

  RegEdit(const RegEdit&) = delete;
  RegEdit& operator=(const RegEdit&) = delete;

  bool is_open() const { return open_; }

  // True only for a value of type REG_DWORD.
  bool read_dword(const std::wstring& name, int* out);
  bool write_dword(const std::wstring& name, int value);
  // True only for a value of type REG_SZ of at most 1000 bytes in UTF-16;
  // an empty name reads the key's default value.
  bool read_string(const std::wstring& name, std::wstring& out);
  bool write_string(const std::wstring& name, const std::wstring& text);
  // 0 on success, ENOENT when the value does not exist, EBADF when the key
  // is not open, EIO when the store cannot be written.
  int delete_value(const std::wstring& name);

  // Deletes a key with every key below it; false when it does not exist or
  // the store cannot be written.
  static bool delete_key_tree(HKEY root, const std::wstring& sub_key);

 private:
  bool open_ = false;
  HKEY root_;
  std::wstring sub_key_;
};

namespace bo::utils {

// Deletes a key with all its sub-keys (see RegEdit::delete_key_tree).
bool delete_registry_tree(HKEY root, const std::wstring& sub_key);

// The file behind the store.
std::string registry_store_path();

}  // namespace bo::utils
