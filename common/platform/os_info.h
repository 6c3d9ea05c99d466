#pragma once
// What the system says about itself: uname and /etc/os-release.

#include <string>

namespace bo::platform {

// uname's release ("6.1.0-13-amd64"); empty when uname fails.
std::string kernel_release();

// uname's machine ("x86_64", "aarch64"); empty when uname fails.
std::string machine_name();

// The value of key in os-release text: the part after "KEY=", with one pair
// of enclosing quotes removed and backslash escapes resolved; empty when the
// key is absent.
std::string os_release_value(const std::string& text, const std::string& key);

// The value of key in /etc/os-release (or /usr/lib/os-release when the
// first is missing); empty when neither file has it.
std::string os_release_field(const std::string& key);

}  // namespace bo::platform
