#pragma once
// Loading plug-in files: the dynamic loader behind a small interface, so
// the host's loader reads like the rest of the code. A handle is the
// loader's handle as a 64-bit word (0 when none).

#include <cstdint>
#include <string>

namespace bo::platform {

// Loads the file with every symbol resolved now and kept local to it;
// 0 when it cannot be loaded (error() tells why).
uint64_t load_library(const std::string& utf8_path);
// The address of an exported symbol, null when missing.
void* library_symbol(uint64_t handle, const char* name);
// Drops one load reference; 0, or -1 for a null handle or a loader error.
int unload_library(uint64_t handle);
// The loader's last error text of this thread (empty when none).
std::string library_error();

}  // namespace bo::platform
