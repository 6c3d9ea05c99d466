#pragma once
// Replacing a file as a whole: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and the temporary file is renamed over
// the target. A crash at any moment leaves either the old file or the new
// one, never a part of either.

#include <cstddef>
#include <string>

namespace bo::utils {

// 0 on success, or minus the system error. The new file gets mode 0600
// unless the target exists, whose permission bits it then keeps.
int write_file_atomic(const std::string& path, const void* data, std::size_t length);

}  // namespace bo::utils
