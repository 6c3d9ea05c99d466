// The one export of mev_upload_vs.so.

#include "common/module/module_descriptor.h"
#include "services/upload_vs/module/module_entry.h"

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  return bo::svc::upload::fill_module_descriptor(descriptor, index);
}
