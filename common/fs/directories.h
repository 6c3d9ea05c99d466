#pragma once
// Creating folders with their missing parents, and changing the process's
// current folder.

#include <string>

namespace bo::utils {

// Creates path and its missing parents with the given permission bits (the
// process umask still applies). 0 when the folder exists afterwards, -1
// otherwise (also for an empty path or when a file of that name exists).
int create_directories(const std::string& path, unsigned mode = 0777);
int create_directories_w(const std::wstring& path, unsigned mode = 0777);

// -1 for an empty path, or when create is set and the folder cannot be
// created; otherwise 0 when the current folder changed, -1 when it did not.
int change_directory(const std::string& path, bool create);

}  // namespace bo::utils
