#pragma once
// Replacing a file as a whole: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and the temporary file is renamed over
// the target. A crash at any moment leaves either the old file or the new
// one, never a part of either.
//
// A temporary is named "<file>.tmp-XXXXXX" and its writer holds an
// exclusive flock on it until the rename; one that nobody holds is the
// leftover of a killed writer and may go (remove_stale_temporaries).

#include <cstddef>
#include <functional>
#include <string>

namespace bo::utils {

// 0 on success, or minus the system error. The new file always gets mode
// 0600: stores hold the user's own data, whatever the file they replace
// (or a link's target) allowed. Leftovers of earlier interrupted writes of
// the same file are removed first.
int write_file_atomic(const std::string& path, const void* data, std::size_t length);
// The same with the bytes made piece by piece, so that a large file is never
// held whole: next is handed an empty text to fill with the next bytes, and
// answers 1 when more follow, 0 after the last, or minus a system error to
// give the write up (the file stays as it was; that value is returned).
int write_file_atomic_chunks(const std::string& path,
                             const std::function<int(std::string& chunk)>& next);

// Removes the temporaries that killed writers of path left behind; those of
// a write still running stay. The number removed.
int remove_stale_temporaries(const std::string& path);

// Moves a file that cannot be used out of the way, to "<path>.damaged"
// (replacing an older one), so that the next save does not write over it
// and it stays for inspection. The new path, or empty when it could not be
// moved.
std::string keep_damaged_file_aside(const std::string& path);

}  // namespace bo::utils
