#pragma once
// The window plug-in's per-user folders, under the product's data folder
// ($XDG_DATA_HOME/Aro). Each accessor creates its folder when it is missing
// (owner-only) and returns it without a trailing "/"; a folder that cannot
// be created is still returned, so a caller that must write there checks
// with exists().

#include <string>

class AppFolders {
 public:
  // "saved": the works database and the older works catalogues.
  static std::wstring saved_dir();

  // "effects": the effect packs' configuration files and materials.
  static std::wstring effects_dir();

  // True when path names an existing folder.
  static bool exists(const std::wstring& path);
};
