#pragma once
// The detector service: the host's built-in module "detector" (id 101,
// order 100, so the first to be initialised and started and among the last
// to be stopped). It owns the program log, the log report, feedback and
// crash uploads, the crash handler and the developer console.

#include "common/module/module_descriptor.h"

namespace mev::svc::detector {

// The detector's startup: fills the descriptor for index 0 (-1 for a null
// descriptor or another index) and keeps the host's entry.
int startup(Module_Descriptor* descriptor, int index);

// The detector's module callback.
int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

// Whether "internal.init" installs the crash handler (it does unless a
// test running the module inside its own process turns it off).
void set_crash_handler_enabled(bool enabled);

}  // namespace mev::svc::detector
