#pragma once
// What a journey's process says when it ends where no failure of a test
// can say it: an abort or a crash of the driver's own process (ctest shows
// no more than "Subprocess aborted"), an exception that nothing caught, or
// the last limit (time_limit.h). On standard error it names the journey,
// the wait under way and how long it has lasted (or the last one and how
// long ago it ended), how the program is (running, or how it ended) and
// the last lines of its log and output. The driver tells it what happens
// as the journey goes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace aro::journey {

class Last_Words {
 public:
  // A journey begins (its suite and name, the program's log and output);
  // the first installs the words where the process ends badly.
  static void journey_started(const std::string& name,
                              const std::vector<std::filesystem::path>& kept);
  static void journey_ended();
  static void program_started(pid_t pid);
  // The driver reaped the program: how it ended (waitpid's status).
  static void program_ended(pid_t pid, int status);
  // A wait of the driver looks again whether what it waits for has come.
  static void waiting(const std::string& what);
  // The words as they stand (for the last limit).
  static std::string text();
};

}  // namespace aro::journey
