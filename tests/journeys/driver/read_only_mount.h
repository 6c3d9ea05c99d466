#pragma once
// Read-only and full disks for the program under a journey, as a person
// meets them (a write-protected stick, a disk the system mounted read-only,
// a disk with no room left, a small disk that a save fills): in a mount
// namespace of the program's own, an empty file system mounted read-only
// over each read-only folder, a small one filled to its last block over
// each full folder, and a small empty one over each small folder. They bind root
// as well as any user, which mode bits do not; the journey's own view of
// the folders does not change.
//
// Runs in the forked child before exec: system calls only, on text made
// beforehand.

#include <sys/types.h>

#include <string>
#include <vector>

namespace aro::journey {

struct Read_Only_Mounts {
  std::vector<std::string> folders;
  uid_t uid = 0;  // the journey's, mapped to root when a user namespace is needed
  gid_t gid = 0;
  // Folders whose disk has room for empty files only.
  std::vector<std::string> full_folders;
  // Folders on an empty disk of 1.5 MiB: room enough for the program's
  // check of a chosen folder (1 MiB), not for a work of some seconds.
  std::vector<std::string> small_folders;
};

// In the calling (single-threaded, forked) process; 0, or the errno of the
// step that failed.
int mount_read_only(const Read_Only_Mounts& mounts);

// Whether this machine lets a process do the above (a child tries it);
// when it does not, why says what failed. Full folders need nothing more
// than read-only ones.
bool read_only_mounts_possible(std::string* why = nullptr);

}  // namespace aro::journey
