#pragma once
// The record of upgraded plug-in files the upgrade step verified:
// "manifest.json" in the upgrade folder, {"files": {name: SHA-256 hex}},
// written (atomically) only after a package's signature was checked. The
// host loads a file from that folder only when it still matches its entry.

#include <string>
#include <vector>

namespace mev::svc::basic {

inline constexpr const char* k_manifest_file = "manifest.json";

// Adds or updates the entries of names (paths below folder) with their
// current digests, keeping the other entries; 0, or -1 when a file cannot
// be read or the manifest cannot be written.
int record_verified_files(const std::string& folder, const std::vector<std::string>& names);

// True when the file and its folder's manifest are regular files of this
// user that nobody else may write, and the manifest lists the file's name
// with its current SHA-256.
bool file_matches_manifest(const std::string& path);

}  // namespace mev::svc::basic
