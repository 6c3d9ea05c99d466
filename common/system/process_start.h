#pragma once
// Starting programs for the host: a child bound to the host's lifetime, and
// the "elevated" start of an installer. Children always get an argument
// vector; no shell ever sees the arguments.

#include <string>
#include <vector>

namespace bo::utils {

struct Process_Start {
  // The program (path, or a name looked up on PATH); may be empty, then the
  // first argument is the program.
  std::string application;
  // The arguments as one text, split like a Windows command line (blanks
  // separate, double quotes group, backslash escapes a quote).
  std::string arguments;
  // Waits at most this long for the child after starting it (0: not at all).
  int wait_ms = 0;
  // The child ends (SIGKILL) when this process ends.
  bool bind_to_host = false;
  // When not empty, the arguments exactly as given, used instead of
  // `arguments`: nothing is split or unquoted.
  std::vector<std::string> argument_list;
};

struct Elevated_Start {
  std::string program;
  std::string parameters;  // split as Process_Start::arguments
  int wait_ms = 0;
};

// 0 when the process was created, minus errno otherwise (-ENOENT for a
// program that cannot be found). The child is reaped whenever it ends.
int start_process_in_job(const Process_Start& start);

// There is no elevation to ask for: a program in a folder owned by this
// user starts normally (then waits at most wait_ms; 0); a program anywhere
// else is refused with -EACCES, as a refused prompt would be. Other
// failures give minus errno.
int run_elevated(const Elevated_Start& start);

// The argument vector start_process_in_job would use (the program first);
// empty when there is no program.
std::vector<std::string> process_argv(const Process_Start& start);

}  // namespace bo::utils
