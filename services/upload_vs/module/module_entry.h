#pragma once
// The plug-in's module "upload_vs": its descriptor and its module entry.

#include <cstdint>

struct Module_Descriptor;

namespace bo::svc::upload {

inline constexpr int MODULE_ID = 20800;
inline constexpr int MODULE_ORDER = 20800;

// Fills the one descriptor of the plug-in and keeps the host entry; -1 for
// a null descriptor or an index other than 0, else 0.
int fill_module_descriptor(Module_Descriptor* descriptor, int index);

// Every message reaches the service here; nothing thrown leaves it.
int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

}  // namespace bo::svc::upload
