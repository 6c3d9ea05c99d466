#pragma once
// Sending requests to a Manager and reading the replies, for the module tests.

#include <cstdint>
#include <cstring>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

namespace aro::test {

inline std::wstring request(mev::svc::multimedia::Manager& manager, const std::string& name,
                            const std::wstring& payload) {
  Memory_Buffer reply;
  manager.dispatch(name, payload, &reply);
  const std::wstring text = mev::svc::multimedia::reply_text(reply);
  // The text is followed by a wide NUL that the length leaves out.
  if (reply.begin != nullptr) {
    wchar_t after = L'x';
    std::memcpy(&after, reply.end, sizeof(after));
    if (after != L'\0') return L"<no wide NUL after the reply>";
  }
  return text;
}

// A value of a JSON reply ("" when the reply is no JSON or lacks the key).
inline std::wstring json_value(const std::wstring& reply, const std::wstring& key) {
  bo::common::Json_Document document;
  if (!document.parse(reply)) return L"<not json>";
  return document.get_string(key);
}

}  // namespace aro::test
