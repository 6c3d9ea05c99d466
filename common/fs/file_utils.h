#pragma once
// The file toolkit: existence, removal, moving, renaming and copying of
// files, whole-file reading and writing. Paths are UTF-8. Nothing here
// throws; failures come back through the results.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct Memory_Buffer;
struct Version;

namespace bo::utils {

// The largest file read_file_to_buffer takes.
inline constexpr std::size_t k_max_read_file_bytes = 0xA00000;

// True when a file or folder exists (a dangling symbolic link counts as
// missing).
bool path_exists(const std::string& path);
bool path_exists_w(const std::wstring& path);
bool file_exists(const std::filesystem::path& path);

// Removes a file or an empty folder; true when something was removed.
bool path_remove(const std::string& path);

// Moves a file, replacing the destination; across file systems it copies
// and removes the source.
bool move_file(const std::string& from, const std::string& to);
// Renames (the destination is replaced); true when the rename happened.
bool rename_file(const std::string& from, const std::string& to);

// Copies a file after creating the destination's missing folders,
// overwriting an existing destination; 0, or minus the system error.
int copy_file_make_dirs(const std::string& from, const std::string& to);

// Reads the whole file into buffer (dropping its content first unless
// append is set) and keeps a NUL after it; the file size, or -1 when the
// file cannot be read or is larger than k_max_read_file_bytes (the buffer is
// unchanged then).
int read_file_to_buffer(const std::string& path, Memory_Buffer* buffer, bool append);

// Writes all length bytes to the descriptor, again after interruptions and
// short writes; false (errno set) when the descriptor refuses them.
bool write_all(int fd, const void* data, std::size_t length);

// The bytes the caller may still write on the file system that holds path
// (an existing file or folder); false when it cannot be asked.
bool free_bytes(const std::string& path, uint64_t& out);

// Writes length bytes, appending or truncating; length, or -1 when the file
// cannot be opened or written.
int write_file(const void* data, std::size_t length, const std::string& path, bool append);

// The version resource of an executable. Linux executables carry none, so
// this answers false.
bool file_version(const std::string& path, Version* out);

}  // namespace bo::utils
