#pragma once
// What a screen needs of the host: the plug-in's configuration (read and
// written through the basic service), service calls, the plain message
// entry, and whether the plug-in is going away. The module object installs
// the host entry it received in its descriptor; until then (and after it
// is taken away) every call answers as if the host had not answered.
//
//   const std::wstring folder = host_link::get_config(L"path_user_file_select");
//   host_link::remember_config(L"path_user_file_select", chosen);

#include <cstdint>
#include <string>

#include "common/module/module_descriptor.h"

struct Memory_Buffer;

namespace host_link {

// Reply buffer of a configuration read: 2048 UTF-16 bytes' worth of wide
// characters.
constexpr uint32_t CONFIG_REPLY_BYTES = 2048 * 2;

// Installs the entry (also as the way out of gui_service); null removes it.
void set_host_entry(Host_Entry entry);
Host_Entry host_entry();

// One message through the host entry; -1 when there is none.
int send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
         std::intptr_t p4);

// The value of one key of the basic service's configuration; empty when
// the key is missing or the service gave no readable answer.
std::wstring get_config(const std::wstring& key);
// Stores one value through the basic service; -1 (nothing sent) for an
// empty value, else 0.
int put_config(const std::wstring& key, const std::wstring& value);
// put_config for a value the person chose (a folder the program offers
// again), which the basic service then writes to its file at once: the
// file is otherwise written at the end, which a killed program never
// reaches.
int remember_config(const std::wstring& key, const std::wstring& value);
// "service-find.mev-json" to target ("module.command") with the payload
// and the caller's reply buffer, under the wait cursor on the UI thread.
int call_service(Memory_Buffer* reply, const char* target, const std::wstring& payload);

// True once the module has been asked to stop; screens then start no new
// work that would reach the engine.
bool stopping();
// Marks the stop; true when it was already marked.
bool mark_stopping();

}  // namespace host_link
