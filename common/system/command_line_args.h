#pragma once
// Splitting an argument text into an argument vector, the way Windows
// programs read their command line: blanks separate arguments, double
// quotes group blanks, a backslash escapes a following quote. Nothing else
// is interpreted (no variables, globs or redirections); the vector goes to
// the child as it is.

#include <string>
#include <vector>

namespace bo::utils {

// "a \"b c\" d\\\"e" gives a, b c, d"e. Inside quotes "" stands for one
// quote. An unclosed quote runs to the end of the text.
std::vector<std::string> split_command_line(const std::string& text);

}  // namespace bo::utils
