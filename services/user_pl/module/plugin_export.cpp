// The one export of mev_user_pl.so.

#include "common/module/module_descriptor.h"
#include "services/user_pl/module/user.h"

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  return mev::svc::user_pl::fill_module_descriptor(descriptor, index);
}
