#pragma once
// The default work root for the user's saved videos: a folder "Aro" on the
// writable, non-removable file system with the most free space, where the
// home file system (which plays the system drive) keeps a reserve of 10 GiB
// for itself; the root file system counts only as the home file system.
// The deployment setting "work_root" overrides the choice.

#include <cstdint>
#include <string>
#include <vector>

namespace bo::utils {

// The reserve kept free on the home file system.
inline constexpr uint64_t k_system_drive_reserve_bytes = 10737418240ULL;

struct Drive_Space {
  std::string root;         // mount point
  uint64_t free_bytes = 0;  // bytes available to the caller
};

// The choice itself, over candidates in the system's order: the system root
// counts only with at least the reserve free and then with the reserve taken
// off; the first drive with strictly the most free space wins. Returns
// system_root when no other drive beats it.
std::string choose_work_drive(const std::string& system_root,
                              const std::vector<Drive_Space>& drives);

// The candidates of choose_work_drive in the system's order: the home file
// system (system_root) and every writable, non-removable disk mount but the
// root file system (a candidate only as the home file system), each with
// its free space. False when the home folder or the mount table (the
// process's mountinfo) cannot be read.
bool fixed_drives(std::string& system_root, std::vector<Drive_Space>& drives,
                  const std::string& mount_table = "/proc/self/mountinfo");

// The user's documents folder as xdg-user-dirs records it (default
// ~/Documents); empty when the home folder is unknown.
std::string documents_folder_utf8();

// The work root (created when it is not the documents fallback's parent).
std::string largest_drive_folder_utf8();
std::wstring largest_drive_folder();

}  // namespace bo::utils
