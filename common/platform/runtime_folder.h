#pragma once
// The folder of this user's lock files and sockets: $XDG_RUNTIME_DIR when it
// is a real folder of this user that no one else may enter, otherwise the
// data folder's "temp". Anything placed in a folder others may write could
// be taken over or replaced by another user.

#include <cstddef>
#include <string>

namespace bo::platform {

// longest: the longest folder name the caller can use (a socket's path has
// a small limit); a longer runtime folder counts as missing.
std::string private_runtime_folder(std::size_t longest = std::string::npos);

}  // namespace bo::platform
