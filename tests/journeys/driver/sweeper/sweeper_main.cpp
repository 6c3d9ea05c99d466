// The journeys' sweeper (sweeper.h): started by a journey process, it
// leaves that process's tree at once, reads what to remove from its
// standard input, one line each, and removes it once the input ends, that
// is once every process that held the pipe's other end is gone:
//
//   process <pid>   a program the journey started: waited for first
//   block <name>    a shared-memory block ("/name")
//   folder <path>   a folder, with everything in it

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// How long a program the journey started may take to go once the journey
// has gone (it is sent SIGKILL as its parent ends).
constexpr auto kProgramsGoneWait = std::chrono::seconds(20);

void wait_until_gone(const std::vector<int>& processes) {
  const auto deadline = std::chrono::steady_clock::now() + kProgramsGoneWait;
  for (const int process : processes) {
    pollfd p{process, POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready != 0 && !(ready < 0 && errno == EINTR)) break;
    }
    ::close(process);
  }
}

}  // namespace

int main() {
  // ctest ends a test at its time-out by killing it and every process
  // below it: the sweeper's first process ends here, and the one that
  // sweeps belongs to init from now on, in a session of its own (a ^C in
  // the terminal does not reach it either).
  const pid_t sweeper = ::fork();
  if (sweeper != 0) return sweeper < 0 ? 1 : 0;
  ::setsid();
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<int> processes;
  std::vector<std::string> blocks;
  std::vector<std::filesystem::path> folders;
  for (std::string line; std::getline(std::cin, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string kind = line.substr(0, space);
    const std::string what = line.substr(space + 1);
    if (kind == "process") {
      // Held by its pidfd: the number may be another process's later on.
      const int process =
          static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(std::stol(what)), 0));
      if (process >= 0) processes.push_back(process);
    } else if (kind == "block") {
      blocks.push_back(what);
    } else if (kind == "folder") {
      folders.emplace_back(what);
    }
  }
  wait_until_gone(processes);
  for (const std::string& block : blocks) ::shm_unlink(block.c_str());
  for (const std::filesystem::path& folder : folders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return 0;
}
