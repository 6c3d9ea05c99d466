// The Aro executable: the command text is the arguments after the program
// name joined by one blank; the real argument vector goes to the modules.

#include <malloc.h>

#include <cstdlib>
#include <string>

#include "host/sm/run_host.h"

namespace {

// The allocator gives each new thread an arena of its own, up to eight per
// core, and handing memory back never shortens an arena's free end: each
// keeps up to twice the largest block freed lately (megabytes once
// pictures pass through). Decoders, encoders and their threads come and go
// with every project and save, so more and more arenas each keep such an
// end. Four arenas serve a save as fast and keep what a cleared project
// leaves near what the first one left. A MALLOC_ARENA_MAX the person set
// stays.
constexpr int MEMORY_ARENAS = 4;

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, MEMORY_ARENAS);
  std::string command_text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_text += ' ';
    command_text += argv[i];
  }
  mev::sm::run_host(argc, argv, command_text);
}
