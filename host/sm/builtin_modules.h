#pragma once
// The modules built into the host executable, registered before any
// plug-in file in this order: the host itself, the detector, the basic
// service.

#include <vector>

#include "common/module/module_descriptor.h"

namespace mev::sm {

// The host's own descriptor: "Aro", no callback.
int host_startup(Module_Descriptor* descriptor, int index);

// The startup functions of the built-in modules, in registration order.
std::vector<Module_Startup> builtin_startups();

// Fills the fields every module of this program shares: version, family,
// name, nick, id, order; keeps only the callback bit of the flags.
void fill_descriptor(Module_Descriptor* descriptor, const char* family, const char* name,
                     const char* nick, int id, int order);

}  // namespace mev::sm
