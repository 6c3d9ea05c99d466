#pragma once
// The user service's module object: the plug-in's descriptor and callback,
// the life cycle, the dispatcher of the named requests ("user_pl.*") and
// the host entry through which the service sends every message.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"

struct Memory_Buffer;

namespace mev::svc::user_pl {

inline constexpr int MODULE_ID = 20100;
inline constexpr int MODULE_ORDER = 20100;

// Fills the plug-in's one descriptor; -1 for a null descriptor or an index
// other than 0.
int fill_module_descriptor(Module_Descriptor* descriptor, int index);

int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

class User : public bo::common::Module, public bo::common::Singleton<User> {
 public:
  ~User() override;

  int start() override;
  // "internal.stop", "internal.desktop-close" and "internal.fini": ends the
  // login component (its pump joined). After "internal.fini" (final) the
  // service refuses every later request and never starts again.
  int fini() override;
  int fini(bool final);
  // Starts the login component unless it runs; -1 without a host entry or
  // after the final fini.
  int startup();

  // A named request; its reply, if any, is appended to reply. The result
  // goes back to the sender.
  int on_message(const std::string& target, const std::wstring& request, Memory_Buffer* reply);

  void set_host_entry(Host_Entry entry) { host_entry_.store(entry); }
  // Sends through the host entry; -1 when there is none.
  int send(const char* message, std::intptr_t p1 = 0, std::intptr_t p2 = 0, std::intptr_t p3 = 0,
           std::intptr_t p4 = 0);
  // "service-find.mev-json" (or a message of that family) to a window-layer
  // target, with a new 1024-byte reply buffer that is freed afterwards.
  int send_to_window(const char* message, const char* target, std::intptr_t payload);

 private:
  std::atomic<Host_Entry> host_entry_{nullptr};
  // Serialises start and end; never held while a request runs.
  std::mutex life_lock_;
  // Requests that arrive while the service ends (or after its final end)
  // are refused.
  std::atomic<bool> closing_{false};
  std::atomic<bool> finished_for_good_{false};
};

// Appends text and a wide NUL that the buffer's length does not count;
// false when the buffer cannot grow.
bool append_reply(Memory_Buffer* reply, const std::wstring& text);

}  // namespace mev::svc::user_pl
