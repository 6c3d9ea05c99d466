#pragma once
// The plug-in's module: its descriptor and its message entry.

#include <cstdint>

struct Module_Descriptor;

namespace mev::svc::upload_pl {

inline constexpr int MODULE_ID = 20300;
inline constexpr int MODULE_ORDER = 20300;

// Fills the one descriptor of the plug-in (index 0) and keeps the host
// entry; -1 for a null descriptor or another index.
int fill_module_descriptor(Module_Descriptor* descriptor, int index);

int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

}  // namespace mev::svc::upload_pl
