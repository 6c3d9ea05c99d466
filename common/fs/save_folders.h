#pragma once
// The folders saved works go to unless the person chose others: one under
// the work root for each kind of work, named by its configuration key. The
// configuration starts from them, and a remembered folder that can no
// longer take a work gives way to them.

#include <string>

namespace bo::utils {

// The standard folder of a save folder's configuration key
// ("path_user_data_save_mv" ...) under work_root; empty for any other key.
std::wstring standard_save_folder(const std::wstring& work_root, const std::wstring& key);

// The same under the work root in force (largest_drive_folder()).
std::wstring standard_save_folder(const std::wstring& key);

}  // namespace bo::utils
