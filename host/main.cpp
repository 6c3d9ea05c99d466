// The Aro executable: the command text is the arguments after the program
// name joined by one blank; the real argument vector goes to the modules.

#include <string>

#include "host/sm/run_host.h"

int main(int argc, char** argv) {
  std::string command_text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_text += ' ';
    command_text += argv[i];
  }
  mev::sm::run_host(argc, argv, command_text);
}
