#pragma once
// How the basic service and its components send messages: through the host
// entry the module's descriptor handed it. Components hold a Sender so tests
// can hand them a recorder instead of a host.

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/module/module_descriptor.h"

namespace mev::svc::basic {

using Sender = std::function<int(const char* message, std::intptr_t p1, std::intptr_t p2,
                                 std::intptr_t p3, std::intptr_t p4)>;

// The host entry of the basic module; empty before the descriptor was filled
// and after the module finished (nothing is sent then: -1).
class Host_Link {
 public:
  static Host_Link& instance();

  void set_entry(Host_Entry entry) { entry_.store(entry); }
  Host_Entry entry() const { return entry_.load(); }

  int send(const char* message, std::intptr_t p1 = 0, std::intptr_t p2 = 0, std::intptr_t p3 = 0,
           std::intptr_t p4 = 0) const;

  // A sender that goes through this link.
  Sender sender();

 private:
  std::atomic<Host_Entry> entry_{nullptr};
};

}  // namespace mev::svc::basic
