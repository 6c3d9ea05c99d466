/*
 * Carries refused names from started programs back to the test process through a file that both
 * find by an environment variable. Started programs append to it, and the test process reads it
 * and turns names still there into a failing exit code. The report must run before
 * teardown_environment(), which can delete the folder holding the file.
 */
#include "tests/support/started_name_lookups.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace aro::test {

void pass_on_name_lookup(const std::string& name) {
  const char* file = std::getenv(k_started_lookups_variable);
  if (!file || !*file) return;
  const char* owner = std::getenv(k_started_lookups_owner_variable);
  if (owner && std::to_string(::getpid()) == owner) return;
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write with O_APPEND: lines of programs writing at once never mix.
  const std::string line = name + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::string started_programs_name_lookups() {
  const char* file = std::getenv(k_started_lookups_variable);
  if (!file || !*file) return {};
  // The set sorts the names and drops repeats; a missing file yields no lines and so an empty
  // result.
  std::set<std::string> names;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.insert(line);
  }
  std::string text;
  for (const std::string& name : names) text += "  " + name + "\n";
  return text;
}

void forget_started_programs_name_lookups() {
  const char* file = std::getenv(k_started_lookups_variable);
  if (file && *file) ::unlink(file);
}

int report_started_programs_name_lookups(int rc) {
  const std::string names = started_programs_name_lookups();
  if (names.empty()) return rc;
  std::fprintf(stderr,
               "A program the test started looked up names outside this machine (point every "
               "server setting it reads at 127.0.0.1):\n%s",
               names.c_str());
  // An existing failure code is kept: 3 stays 3, while 0 becomes 1.
  return rc != 0 ? rc : 1;
}

}  // namespace aro::test
