#pragma once
// The whole of the program's log as it is now, for the shell journeys that
// look for a line in it.

#include <fstream>
#include <sstream>
#include <string>

#include "tests/journeys/driver/program.h"

namespace aro::journey {

inline std::string program_log(const Program& program) {
  std::ifstream in(program.log_file());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace aro::journey
