/*
 * Runs a private copy of the Aro executable as a child process and collects its exit. The
 * constructor fills the folder, start() spawns the copy and records its id in pid_, and wait()
 * polls for the end and clears pid_ again. A positive pid_ therefore means a child that has not
 * been reaped yet, which is what the destructor and wait() test first.
 */
#include "tests/host/detector/process_test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/guarded_environment.h"
#include "tests/support/test_env.h"

namespace detector_test {

Aro_Process::Aro_Process(const std::vector<std::string>& plugins)
    : folder_(aro::test::make_temp_subdir("aro")) {
  namespace fs = std::filesystem;
  fs::copy_file(ARO_EXE, exe(), fs::copy_options::overwrite_existing);
  for (const auto& plugin : plugins)
    fs::copy_file(plugin, folder_ / fs::path(plugin).filename(),
                  fs::copy_options::overwrite_existing);
}

Aro_Process::~Aro_Process() {
  // A child still unreaped gets five seconds to end by itself; wait() kills it after that, so no
  // process outlives the object.
  if (pid_ <= 0) return;
  int status = 0;
  wait(&status, std::chrono::seconds(5));
}

bool Aro_Process::start(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& environment, int stdin_fd,
                        int stdout_fd, int stderr_fd) {
  std::vector<std::string> words = {exe().string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of words, so words must be complete before this loop and
  // stay alive until the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> env = aro::test::environment_of_this_process();
  aro::test::add_name_guard(env);
  // The caller's entries go in last and so win over both inherited values and those of the name
  // guard.
  for (const auto& [k, v] : environment) env[k] = v;
  aro::test::Exec_Environment envp(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  const int result = posix_spawn(&pid_, exe().c_str(), &actions, nullptr, argv.data(), envp.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) pid_ = -1;
  return result == 0;
}

bool Aro_Process::wait(int* status, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  const bool ended =
      aro::test::wait_for([&] { return waitpid(pid_, status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    kill(pid_, SIGKILL);
    // Blocks until the killed child is reaped, so no zombie stays and *status holds the kill.
    waitpid(pid_, status, 0);
  }
  pid_ = -1;
  return ended;
}

}  // namespace detector_test
