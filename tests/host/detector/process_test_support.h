#pragma once
// Aro as a process for the detector's tests: a copy of the executable and
// of chosen plug-ins in a folder of the test's own, started with an
// argument vector, extra environment and, when asked, pipes for its
// standard streams.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace detector_test {

class Aro_Process {
 public:
  // Copies Aro and the plug-in files into a new folder.
  explicit Aro_Process(const std::vector<std::string>& plugins = {});
  ~Aro_Process();

  // Starts the copy. stdin_fd / stdout_fd / stderr_fd: a descriptor for
  // that stream, or -1 to keep the test's.
  bool start(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment = {}, int stdin_fd = -1,
             int stdout_fd = -1, int stderr_fd = -1);
  // Waits (bounded) for the end; false when it did not end in time (it is
  // then killed). The raw wait status in *status.
  bool wait(int* status, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path exe() const { return folder_ / "Aro"; }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

}  // namespace detector_test
