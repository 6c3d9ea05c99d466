#pragma once
// Filling a plug-in's one module descriptor, the part every plug-in's
// startup export does alike.

#include "common/module/module_descriptor.h"

namespace bo::common {

struct Plugin_Identity {
  Version version;
  int32_t id = 0;
  int32_t order = 0;
  const char* name = "";  // the routing name
  const char* nick = "";  // the display name
};

// Index 0 only: identity, family "MEV", the reserved text emptied, the
// flags cut to the callback bit, and the callback when the host asked for
// one. -1 for a null descriptor or another index, else 0.
int fill_plugin_descriptor(Module_Descriptor* descriptor, int index, const Plugin_Identity& who,
                           Module_Callback callback);

}  // namespace bo::common
