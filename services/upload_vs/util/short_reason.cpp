/*
 * Keeps at most 256 bytes of a text, backing up when the cut would split a UTF-8 character.
 */
#include "services/upload_vs/util/short_reason.h"

namespace bo::svc::upload {

std::string short_reason(const std::string& detail) {
  constexpr std::size_t MAX_REASON_BYTES = 256;
  if (detail.size() <= MAX_REASON_BYTES) return detail;
  std::size_t end = MAX_REASON_BYTES;
  while (end > 0 && (static_cast<unsigned char>(detail[end]) & 0xC0) == 0x80) --end;
  return detail.substr(0, end);
}

}  // namespace bo::svc::upload
