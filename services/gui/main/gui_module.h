#pragma once
// The window plug-in as a module: the descriptor its startup export fills
// and the callback through which the host delivers every message.

#include <cstdint>

#include "common/module/module_descriptor.h"

// Fills the descriptor of the plug-in's one module (index 0; a negative
// index counts as 0) and keeps the host's entry; -1 for any other index or
// a null descriptor.
int gui_startup(Module_Descriptor* descriptor, int index);

// The module's entry for every "internal." message.
int gui_module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                        std::intptr_t p4);
