#pragma once
// The window plug-in's way out to the other plug-ins. The module object
// installs the host entry it received in its descriptor; until then (and
// after stop) every call answers -1. Tests install a recording stand-in.

#include <cstdint>
#include <functional>
#include <string>

struct Memory_Buffer;

namespace gui_service {

using Host_Send = std::function<int(const char* message, std::intptr_t p1, std::intptr_t p2,
                                    std::intptr_t p3, std::intptr_t p4)>;

void install(Host_Send send);
void uninstall();

// The host entry itself: one message with four words.
int host_send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
              std::intptr_t p4);

// "service-find.mev-json" to target (module, a dot and a command) with the
// wide JSON payload and the caller's reply buffer, under the wait cursor
// when called on the UI thread. The host's result.
int call_service(Memory_Buffer* reply, const std::string& target, const std::wstring& payload);

// The wide text a receiver left at the start of a reply buffer (up to its
// first NUL or the end of the content).
std::wstring reply_text(const Memory_Buffer& reply);

}  // namespace gui_service
