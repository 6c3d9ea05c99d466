#pragma once
// Where the download accelerator keeps its disk cache: folders named
// "Vesto Files" beside the program, in the user's documents or at the root
// of a fixed drive (a writable, non-removable disk mount here).

#include <cstdint>
#include <string>

namespace bo::utils {

// The documents folder's "Vesto Files" (created when asked); the program's
// folder when the documents folder is unknown.
std::string personal_files_folder(bool create);

// Finds an existing cache folder: the first of "Vesto Files" in the
// program folder's parent, the documents folder's "Vesto Files" when it
// holds "ebodisk/cache_0.dat" or "vestodisk/cache_0.dat", and "Vesto Files"
// at the root of each fixed drive. Returns size with the folder in out, or
// 0 with out empty when there is none.
uint64_t find_disk_cache_folder(uint64_t size, std::string& out);

// Picks a folder for a new cache of wanted_bytes: "Vesto Files" on the fixed
// drive with the most free space once the home file system keeps its
// reserve, when that is not the home file system and has room for the
// cache; else the documents folder's "Vesto Files". Creates it and checks
// that it is writable; false (out empty) when it is not.
bool choose_disk_cache_folder(uint64_t wanted_bytes, std::string& out);

}  // namespace bo::utils
