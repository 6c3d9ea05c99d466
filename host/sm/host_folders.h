#pragma once
// Folders the host starts from.

#include <string>

namespace mev::sm {

// The folder of the running executable (from /proc/self/exe); empty when
// it cannot be read.
std::string host_exe_folder();
// The full path of the running executable.
std::string host_exe_path();
// The data folder's "upgrade" sub-folder (not created here).
std::string host_upgrade_folder();

}  // namespace mev::sm
