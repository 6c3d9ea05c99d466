#pragma once
// Settings of the deployment that the program reads but never writes:
// server base addresses, the extra CA file, the work root, the capture
// source, the ffmpeg folder, the upgrade signing key, the shared block's
// name, archive passwords and built-in keys. They come from
// "deployment.json" (one flat JSON object of texts) in the configuration
// folder; every caller passes the value that applies when the file or the
// key is missing.

#include <string>

namespace bo::config {

// The value of key, or default_value when the file or the key is missing or
// the value is not a text. Reads the file once; thread-safe.
std::string deployment_setting(const std::string& key, const std::string& default_value);

// Drops what was read, so the next call reads the file again (tests write
// the file into their temporary folder and call this).
void reload_deployment_settings();

// The path that is read.
std::string deployment_settings_path();

}  // namespace bo::config
