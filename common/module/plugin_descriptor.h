#pragma once
// Filling a plug-in's module descriptor the way the host expects it: the
// family "MEV", bounded copies of the names, the first reserved byte 0, the
// host's flags reduced to the callback bit, and the callback only when that
// bit was set; and the guard of a module callback.

#include <cstdint>
#include <functional>

#include "common/module/module_descriptor.h"
#include "common/version/version.h"

namespace bo::common {

struct Plugin_Identity {
  Version version;
  int32_t id = 0;
  int32_t order = 0;
  const char* name = "";  // the routing key
  const char* nick = "";  // the file's name
};

// -1 for a null descriptor or an index other than 0 (nothing changes);
// else 0. The descriptor's host entry is left for the caller to keep.
int fill_plugin_descriptor(Module_Descriptor* descriptor, int index, const Plugin_Identity& who,
                           Module_Callback callback);

// Runs a module callback's work so that no exception leaves the module: one
// is logged ("<who>::module_callback: <message>: <what>") and gives -1. A
// null message gives 0.
int guarded_module_call(const char* who, const char* message, const std::function<int()>& work);

}  // namespace bo::common
