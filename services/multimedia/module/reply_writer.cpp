#include "services/multimedia/module/reply_writer.h"

#include <cstdint>
#include <cstring>

#include "common/io/memory_buffer.h"

namespace mev::svc::multimedia {

bool append_reply(Memory_Buffer* reply, const std::wstring& text) {
  if (reply == nullptr) return false;
  if (text.empty()) return true;
  const uint64_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (bytes > UINT32_MAX / 2) return false;
  // The text with its wide NUL goes in one append; the NUL is then left out
  // of the length.
  if (reply->append(text.c_str(), static_cast<uint32_t>(bytes)) == 0) return false;
  reply->end -= sizeof(wchar_t);
  return true;
}

std::wstring reply_text(const Memory_Buffer& reply) {
  const std::size_t chars = reply.length() / sizeof(wchar_t);
  std::wstring text(chars, L'\0');
  if (chars > 0) std::memcpy(text.data(), reply.begin, chars * sizeof(wchar_t));
  return text;
}

}  // namespace mev::svc::multimedia
