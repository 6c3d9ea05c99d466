#pragma once
// The environment of a program of this project that a test starts: the
// test's own, with the name guard (name_lookups.h) loaded into the program
// before everything else it loads (LD_PRELOAD of the guard's own library),
// so that a name the program looks up outside this machine fails the test
// as one the test looks up itself does (started_name_lookups.h).

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace aro::test {

// This process's environment.
std::map<std::string, std::string> environment_of_this_process();

// Has a program started with environment load the guard first (a
// sanitized program has its run-time library after it).
void add_name_guard(std::map<std::string, std::string>& environment);

// An environment as exec takes it ("NAME=value" texts).
class Exec_Environment {
 public:
  explicit Exec_Environment(const std::map<std::string, std::string>& environment);
  Exec_Environment(Exec_Environment&&) = default;
  Exec_Environment& operator=(Exec_Environment&&) = default;
  // Valid while the object lives, and until the next call.
  char** envp();

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// This process's environment with the guard added.
Exec_Environment guarded_environment();

// Whether the running process pid has the guard loaded.
bool runs_name_guard(pid_t pid);

}  // namespace aro::test
