#pragma once
// Where effect materials may live. Every local path of the catalogue is the
// effects folder joined with texts of a configuration file (type name,
// category id, file name); the pack is outside input, so a text that could
// lead out of the folder is refused before it becomes part of a path, and
// every file written or removed is checked once more against the folder
// itself (symbolic links resolved) right before the write or removal.

#include <string>

namespace effect_paths {

// True when part may be one path component below the effects folder: no
// "/" or "\", no NUL, not "." or "..". The empty text passes (it adds
// nothing to the path).
bool isSafeComponent(const std::wstring& part);

// folder + "/" + each non-empty part + "/": a folder text ending in "/".
std::wstring folderOf(const std::wstring& root, const std::wstring& first,
                      const std::wstring& second = std::wstring());

// True when path, with the symbolic links of its existing part resolved,
// lies inside root (also resolved). The root itself is not inside.
bool staysUnder(const std::wstring& root, const std::wstring& path);

// Creates folder and its missing parents (owner-only); false on failure.
bool makeFolder(const std::wstring& folder);

// True when a file or folder exists at path.
bool exists(const std::wstring& path);

// Removes the regular file (or symbolic link) at path when it lies inside
// root; folders are never removed. False when nothing was removed.
bool removeFileUnder(const std::wstring& root, const std::wstring& path);

}  // namespace effect_paths
