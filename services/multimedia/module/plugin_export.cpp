// The one export of mev_multimedia.so.

#include "common/module/module_descriptor.h"
#include "services/multimedia/module/module_callback.h"

// Passes descriptor and index straight to fill_module_descriptor; C linkage keeps the exported
// name unmangled.
extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  return mev::svc::multimedia::fill_module_descriptor(descriptor, index);
}
