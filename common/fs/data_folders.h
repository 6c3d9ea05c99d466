#pragma once
// The product's per-user data folder and its fixed sub-folders:
// $XDG_DATA_HOME/Aro (default ~/.local/share/Aro) with "config", "temp",
// "feedback", "upgrade" and "upload". Every accessor creates what is missing
// (owner-only, mode 0700) and returns the folder without a trailing "/"; a
// folder that cannot be created is still returned, and the caller's later
// file operation reports the problem.

#include <string>

namespace bo::utils {

// UTF-8 forms.
std::string app_data_folder_utf8();
std::string config_folder_utf8();
std::string temp_folder_utf8();
std::string feedback_folder_utf8();
std::string upgrade_folder_utf8();
std::string upload_folder_utf8();

// Wide forms.
std::wstring app_data_folder();
std::wstring config_folder();
std::wstring temp_folder();
std::wstring feedback_folder();
std::wstring upgrade_folder();
std::wstring upload_folder();

}  // namespace bo::utils
