#pragma once
// Replies of the engine: wide texts appended to the caller's reply buffer,
// each followed by a wide NUL that the buffer's length does not count.

#include <string>

struct Memory_Buffer;

namespace mev::svc::multimedia {

inline constexpr const wchar_t* REPLY_CONFIRM = L"confirm";
inline constexpr const wchar_t* REPLY_ERROR = L"error";

// Appends text (nothing for an empty text); false when the buffer cannot
// grow or is null.
bool append_reply(Memory_Buffer* reply, const std::wstring& text);

// The reply text found in a buffer (characters = bytes / sizeof(wchar_t)).
std::wstring reply_text(const Memory_Buffer& reply);

}  // namespace mev::svc::multimedia
