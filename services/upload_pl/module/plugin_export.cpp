// The one export of mev_upload_pl.so.

#include "common/module/module_descriptor.h"
#include "services/upload_pl/module/module_entry.h"

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  return mev::svc::upload_pl::fill_module_descriptor(descriptor, index);
}
