#pragma once
// Questions about files and folders for the window layer: sizes, folder
// tests, access, free space. A path in a std::string is UTF-8 and one in a
// std::wstring is wide text; either may hold any characters. Nothing here
// throws: every failure gives the function's failure value (false, 0 or an
// empty text).

#include <cstdint>
#include <string>

namespace bo::utils {

// Size in bytes of the regular file at path (a link counts as the file it
// names); 0 for a missing file, a folder, a path that cannot be reached or
// any other failure.
uint64_t path_file_size_w(const std::wstring& path);
uint64_t path_file_size(const std::string& path);

// True when path names an existing folder (or a link to one).
bool path_is_dir(const std::string& path);

// True when the caller may both read and write path.
bool is_writable_path(const std::string& path);

// True when path lies on the file system that holds the user's home, which
// plays the system drive here. A path that does not exist yet is judged by
// its nearest existing parent.
bool is_on_system_drive(const std::string& path);

// True when a and b both exist and are the same file.
bool paths_equivalent(const std::string& a, const std::string& b);

struct Space_Info {
  uint64_t capacity = 0;   // size of the file system
  uint64_t free = 0;       // free bytes
  uint64_t available = 0;  // free bytes the caller may use
};

// The space of the file system holding path; false (out untouched) on
// failure.
bool path_space(const std::string& path, Space_Info& out);

// Cuts or extends the file at path to size bytes (extended with zeros).
bool path_resize(const std::string& path, uint64_t size);

// The sum of the sizes of the files directly in folder; sub-folders are not
// entered and names beginning with "." are left out. 0 when folder is not a
// folder.
uint64_t folder_size(const std::string& folder);

// The creation time of the file at path in local time as "%d-%d-%d"
// (date_only) or "%d-%d-%d %d:%d" (year, month, day, hour, minute; no
// padding). Where the file system records no creation time, the time of
// the last change of the content stands in. False (out untouched) when
// the file is missing or the time cannot be converted.
bool file_creation_date_text(const std::string& path, bool date_only, std::string& out);

}  // namespace bo::utils
