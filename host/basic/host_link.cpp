/*
 * Passes messages to the host through one atomic entry, which senders look up at each call and so
 * follow when it changes.
 */
#include "host/basic/host_link.h"

namespace mev::svc::basic {

Host_Link& Host_Link::instance() {
  static Host_Link link;
  return link;
}

int Host_Link::send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) const {
  // Loaded once, so set_entry() on another thread cannot clear it between test and call.
  const Host_Entry entry = entry_.load();
  return entry ? entry(message, p1, p2, p3, p4) : -1;
}

Sender Host_Link::sender() {
  return [this](const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                std::intptr_t p4) { return send(message, p1, p2, p3, p4); };
}

}  // namespace mev::svc::basic
