#include "tests/journeys/driver/sweeper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace aro::journey {
namespace {

std::mutex g_lock;
int g_pipe = -1;  // the write end, kept open for the rest of the process

// Starts the sweeper with the read end of a new pipe as its input; false
// (said on standard error) when it cannot be started.
bool start_sweeper() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    std::perror("Journey: no pipe for the sweeper");
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // Nothing of it reaches ctest's pipe: ctest would wait for that to
  // close.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char path[] = JOURNEY_SWEEPER;
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (error != 0) {
    std::fprintf(stderr, "Journey: the sweeper %s did not start: %s\n", path, std::strerror(error));
    ::close(ends[1]);
    return false;
  }
  // Its first process ends at once, leaving the one that sweeps to init.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_pipe = ends[1];
  return true;
}

void tell(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_lock);
  static const bool started = start_sweeper();
  if (!started) return;
  // One write of less than PIPE_BUF bytes: whole, never mixed with
  // another.
  const std::string text = line + "\n";
  while (::write(g_pipe, text.data(), text.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace

void sweep_folder(const std::filesystem::path& folder) { tell("folder " + folder.string()); }

void sweep_block(const std::string& name) { tell("block " + name); }

void sweep_after_process(pid_t pid) { tell("process " + std::to_string(pid)); }

}  // namespace aro::journey
