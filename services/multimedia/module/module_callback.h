#pragma once
// The plug-in's module entry and its descriptor.

#include <cstdint>

struct Module_Descriptor;

namespace mev::svc::multimedia {

inline constexpr int MODULE_ID = 20100;
inline constexpr int MODULE_ORDER = 20100;

// Fills the one module descriptor of the plug-in and keeps its host entry.
// -1 for a null descriptor or an index other than 0, else 0.
int fill_module_descriptor(Module_Descriptor* descriptor, int index);

// Life-cycle messages of the host and the engine's requests
// ("internal.json" with a reply buffer, a target name and a wide payload).
int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

}  // namespace mev::svc::multimedia
