// Feeds arbitrary bytes to the upgrade reply reader (an XML document or a
// password-protected archive holding one). Whatever it accepts must give an
// offer whose JSON text stays one object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/basic/upgrade_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  mev::svc::basic::Upgrade_Info info;
  if (mev::svc::basic::parse_upgrade_reply(reinterpret_cast<const char*>(data), size, "qorbent",
                                           &info) != 0)
    return 0;
  const std::wstring json = info.to_json();
  if (json.size() < 2 || json.front() != L'{' || json.back() != L'}') std::abort();
  if (info.level == 5 && !info.valid()) std::abort();
  return 0;
}
