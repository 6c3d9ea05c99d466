/*
 * Asks uname for the kernel's release and machine, and looks up single values in the os-release
 * file. Nothing is cached.
 */
#include "common/platform/os_info.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace bo::platform {

std::string kernel_release() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return u.release;
}

std::string machine_name() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return u.machine;
}

std::string os_release_value(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(in, line)) {
    // The prefix includes the equals sign and must start the line, so ID matches neither
    // ID_LIKE=debian nor VERSION_ID=12.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(prefix.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The backslash is dropped and the character after it kept, even another backslash; a lone
      // one at the end stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return {};
}

std::string os_release_field(const std::string& key) {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    // The first file that opens settles the answer, even when it lacks the key.
    return os_release_value(text.str(), key);
  }
  return {};
}

}  // namespace bo::platform
