/*
 * Supplies register_startup with the modules compiled into the executable, using the same startup
 * call that a plug-in file answers.
 */
#include "host/sm/builtin_modules.h"

#include <cstdio>

#include "host/basic/basic.h"
#include "host/detector/detector_module.h"

namespace mev::sm {

void fill_descriptor(Module_Descriptor* descriptor, const char* family, const char* name,
                     const char* nick, int id, int order) {
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = id;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "%s", family);
  std::snprintf(descriptor->name, sizeof(descriptor->name), "%s", name);
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "%s", nick);
  descriptor->reserved[0] = '\0';
  descriptor->order = order;
  // This masks the flags instead of setting them, so they must hold a value beforehand;
  // register_startup puts plugin_flags there through prefill_descriptor.
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
}

int host_startup(Module_Descriptor* descriptor, int index) {
  // The caller counts index up from 0 until it gets a negative result, so refusing 1 ends the list
  // after one module.
  if (!descriptor || index != 0) return -1;
  fill_descriptor(descriptor, "MEV", "Aro", "Aro", 1, 0);
  descriptor->callback = nullptr;
  return 0;
}

std::vector<Module_Startup> builtin_startups() {
  // The detector (order 100) and the basic service (order 2000).
  return {&host_startup, &mev::svc::detector::startup, &mev::svc::basic::fill_descriptor};
}

}  // namespace mev::sm
