#pragma once
// What the host accepts from its upgrade folder. Plug-in files there were
// downloaded; they run only when the upgrade step verified them.

#include <string>

namespace mev::sm {

// True when the folder belongs to this user and neither its group nor
// others may write to it.
bool upgrade_folder_trusted(const std::string& folder);

// True only when the upgrade step recorded this file as verified (a
// manifest of names and digests written after the package's signature was
// checked) and the file still matches it; with no manifest, nothing from
// the upgrade folder is accepted.
bool upgrade_plugin_verified(const std::string& path);

}  // namespace mev::sm
