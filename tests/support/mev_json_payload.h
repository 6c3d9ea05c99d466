#pragma once
// What the fourth word of "service-find.mev-json" points at: wide JSON text,
// except for a target of the first-site upload module, which takes a narrow
// command packet (the host hands it over as "internal.xml"). Every stand-in
// host that copies payloads reads them by this rule, so that it never reads
// a narrow packet as wide text past its end.

#include <cstring>
#include <string>

namespace aro::test {

// True when target ("module.command") names the first-site upload module.
inline bool carries_command_packet(const char* target) {
  if (!target) return false;
  const char* dot = std::strchr(target, '.');
  return dot && std::string(target, dot) == "upload_vs";
}

}  // namespace aro::test
