#pragma once
// The descriptor a plug-in's startup fills for its one module: version,
// id, family "MEV", names and order; of the host's flags only the callback
// bit is kept, and the callback is handed over only when the host asks.

#include <cstdint>

#include "common/module/module_descriptor.h"

namespace bo::common {

struct Plugin_Module {
  const char* name;  // the routing name ("upload_pl")
  const char* nick;  // the file's name ("mev_upload_pl")
  int32_t id;
  int32_t order;
  Module_Callback callback;
};

// 0 for index 0; -1 (nothing written) for a null descriptor or any other
// index. The host entry the host set stays in the descriptor.
int fill_plugin_descriptor(Module_Descriptor* descriptor, int index, const Plugin_Module& module);

}  // namespace bo::common
