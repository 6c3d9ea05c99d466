/*
 * Connects the host to the Manager singleton. Filling the descriptor stores the host's entry,
 * without which Manager::notify sends nothing, and gives back module_callback when the flags ask
 * for it. Messages then reach handle through module_callback, which picks the Manager call by the
 * message's text and turns exceptions into -1.
 */
#include "services/multimedia/module/module_callback.h"

#include <cstring>
#include <exception>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/module/module_descriptor.h"
#include "common/stat/cstat.h"
#include "services/multimedia/module/manager.h"

namespace mev::svc::multimedia {

namespace {

// Clears the whole field first, so text longer than size - 1 is cut but still ends in a null; size
// must be at least 1.
void copy_text(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  std::strncpy(field, text, size - 1);
}

int handle(const char* message, std::intptr_t p2, std::intptr_t p3, std::intptr_t p4) {
  // A request with a null reply, name or payload matches nothing below either and ends in the
  // final 0, as unknown messages do.
  if (std::strcmp(message, "internal.json") == 0 && p2 != 0 && p3 != 0 && p4 != 0) {
    Manager::instance().dispatch(reinterpret_cast<const char*>(p3),
                                 reinterpret_cast<const wchar_t*>(p4),
                                 reinterpret_cast<Memory_Buffer*>(p2));
    return 0;
  }
  if (std::strcmp(message, "internal.init") == 0) {
    Manager::instance().on_init();
    return 0;
  }
  if (std::strcmp(message, "internal.stop") == 0) {
    Manager::instance().on_stop();
    return 0;
  }
  if (std::strcmp(message, "internal.fini") == 0) return 0;
  if (std::strcmp(message, "internal.logm") == 0) {
    if (p3 != 0) bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
    return 0;
  }
  if (std::strcmp(message, "internal.collect-stat") == 0 && p2 != 0)
    return bo::common::CStat::instance().collect(reinterpret_cast<Memory_Buffer*>(p2));
  return 0;
}

}  // namespace

int fill_module_descriptor(Module_Descriptor* descriptor, int index) {
  if (descriptor == nullptr || index != 0) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = MODULE_ID;
  descriptor->order = MODULE_ORDER;
  copy_text(descriptor->family, sizeof(descriptor->family), "MEV");
  copy_text(descriptor->name, sizeof(descriptor->name), "multimedia");
  copy_text(descriptor->nick, sizeof(descriptor->nick), "mev_multimedia");
  descriptor->reserved[0] = 0;
  // Keeps the callback bit only if the caller had set it and clears the others, so flags must hold
  // a value before the call.
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback =
      (descriptor->flags & Module_Descriptor::FLAG_CALLBACK) != 0 ? module_callback : nullptr;
  Manager::instance().set_host_entry(descriptor->host_entry);
  return 0;
}

int module_callback(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) {
  if (message == nullptr) return 0;
  // An exception from the engine stops here, is logged with the message's name and becomes -1.
  try {
    return handle(message, p2, p3, p4);
  } catch (const std::exception& error) {
    bo_log(bo::common::LM_ERROR, "mev_multimedia::module_callback: %s: %s\n", message,
           error.what());
  } catch (...) {
    bo_log(bo::common::LM_ERROR, "mev_multimedia::module_callback: %s failed\n", message);
  }
  return -1;
}

}  // namespace mev::svc::multimedia
