#pragma once
// The host's entry from main(): the whole life cycle, then the immediate
// end of the process.

#include <string>

namespace mev::sm {

class SM;

// Runs init, start, run, stop(0) and fini on sm and returns the exit code:
// 1 when init failed in a normal start (a module refused, no module, no
// pump), when the running instance could not be reached, or when an
// exception escaped; 0 otherwise (a finished run, a hand-over to the
// running instance, a utility or crash-report run).
int run_life_cycle(SM& sm, int argc, char** argv, const std::string& command_text);

// run_life_cycle on SM::instance(), then ends the process at once with its
// exit code: no static destructor runs and no plug-in file is unloaded,
// since plug-in threads may still hold their code.
[[noreturn]] void run_host(int argc, char** argv, const std::string& command_text);

}  // namespace mev::sm
