#pragma once
// Where the running executable lies (from /proc/self/exe).

#include <string>

namespace bo::utils {

// Full path of the running executable (UTF-8); empty when it cannot be read.
std::string module_file_name();
// The executable's folder with a trailing "/"; empty on failure.
std::string module_folder();
// The executable's folder without a trailing "/"; empty on failure.
std::wstring module_folder_w();

}  // namespace bo::utils
