// Feeds the input to the command shell as what it reads from its terminal
// (through a pipe, ended after the input): lines of any length and bytes,
// split into words and run. A registered command checks that every word
// it is handed is a whole, non-empty text without separators.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console/command_interpretor.h"

namespace {

int check_words(int argc, char** argv, std::ostream& out) {
  if (argc < 1 || !argv || argv[argc] != nullptr) std::abort();
  for (int i = 0; i < argc; ++i) {
    const std::size_t n = std::strlen(argv[i]);
    if (n == 0 || n > bo::common::Command_Interpretor::max_line_chars) std::abort();
    if (std::strpbrk(argv[i], " \t\r\n")) std::abort();
  }
  out << argc << "\n";
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A pipe holds 64 KiB; longer inputs would block the writer.
  if (size > 60000) return 0;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return 0;
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (size > 0 && write(in[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(in[1]);

  bo::common::Command_Interpretor shell;
  shell.set_streams(in[0], out);
  shell.init(0, 0);
  for (const char* name : {"a", "b", "sm", "exit"}) shell.add_command(name, &check_words);
  shell.start();
  if (shell.run() != 0) std::abort();
  if (shell.state() != bo::common::Module::STOPPED) std::abort();
  shell.fini();
  close(in[0]);
  close(out);
  return 0;
}
