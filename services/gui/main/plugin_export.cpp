// The plug-in file's one export.

#include "common/module/module_descriptor.h"
#include "services/gui/main/gui_module.h"

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  return gui_startup(descriptor, index);
}
