#pragma once
// Starting a program and waiting a while for it. The child always gets an
// argument vector; no shell sees the arguments.

#include <string>
#include <vector>

namespace bo::utils {

// Starts application (a path, or a name looked up on PATH) with arguments
// split as a Windows command line is (blanks separate, double quotes group,
// backslash escapes a quote); without an application the first argument is
// the program. Then waits for the child at most timeout_ms (0: not at all;
// negative: until it ends). 0 when the process was created, else minus
// errno (-ENOENT for a program that cannot be found). A child still running
// after the wait is reaped whenever it ends.
int start_process_wait(const std::wstring& application, const std::wstring& arguments,
                       int timeout_ms);

// The same with the arguments given one by one, program first.
int start_process_wait(const std::vector<std::wstring>& argv, int timeout_ms);

}  // namespace bo::utils
