#pragma once
// A named pipe that a thread of its own feeds with a file's bytes, stopping
// after the first of them for a while: a source whose reader waits without
// working (a slow disk, a machine that starves it) longer than a bound on
// its work. The reader opens the pipe by its path.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

namespace aro::test {

class Paused_Pipe {
 public:
  // Makes the pipe at path; the thread writes the first pause_after bytes
  // of source as soon as a reader opens it, waits for pause, then writes
  // the rest and closes it.
  Paused_Pipe(const std::filesystem::path& path, const std::filesystem::path& source,
              std::size_t pause_after, std::chrono::milliseconds pause);
  // Joins the thread (a reader that never came or left early ends it).
  ~Paused_Pipe();
  Paused_Pipe(const Paused_Pipe&) = delete;
  Paused_Pipe& operator=(const Paused_Pipe&) = delete;

  // Whether the pipe was made.
  bool made() const { return made_; }

 private:
  void feed(std::string bytes, std::size_t pause_after, std::chrono::milliseconds pause);

  std::filesystem::path path_;
  bool made_ = false;
  std::thread writer_;
};

}  // namespace aro::test
