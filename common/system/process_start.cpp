/*
 * Builds an argument vector, starts it as a child process and then waits for it or hands it over
 * to be reaped. Both public starters end in start_and_wait; the plain one takes its vector from
 * process_argv, the elevated one first looks the program up and compares its folder's owner with
 * this user. Failures, exceptions included, come back as negative errno values.
 */
#include "common/system/process_start.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/process.h"
#include "common/system/command_line_args.h"

namespace bo::utils {
namespace {

// Starts the child, waits at most wait_ms and hands it to the reaper when
// it is still running.
int start_and_wait(const std::vector<std::string>& argv, bool bind, int wait_ms) {
  if (argv.empty()) return -EINVAL;
  bo::platform::Child_Start child;
  child.argv = argv;
  child.die_with_parent = bind;
  int pid = 0;
  int rc = bo::platform::start_child(child, &pid);
  if (rc != 0) return rc;
  // A result of 1 means the child ended in time; its exit status is dropped. A timeout or no wait
  // at all falls through to the release, and still counts as success because the child was
  // started.
  if (wait_ms > 0 && bo::platform::wait_child(pid, wait_ms, nullptr) == 1) return 0;
  bo::platform::release_child(pid);
  return 0;
}

}  // namespace

std::vector<std::string> process_argv(const Process_Start& start) {
  std::vector<std::string> args =
      start.argument_list.empty() ? split_command_line(start.arguments) : start.argument_list;
  // The program goes in front of either form: "ls" with the text -l "a b" gives ls, -l, a b.
  if (!start.application.empty()) args.insert(args.begin(), start.application);
  return args;
}

int start_process_in_job(const Process_Start& start) {
  try {
    return start_and_wait(process_argv(start), start.bind_to_host, start.wait_ms);
  } catch (...) {
    return -ENOMEM;
  }
}

int run_elevated(const Elevated_Start& start) {
  try {
    std::string path = bo::platform::find_program(start.program);
    if (path.empty()) return -ENOENT;
    std::string folder = path.substr(0, path.rfind('/'));
    // A program directly under the root, such as "/setup", leaves an empty folder text, which stat
    // would refuse.
    if (folder.empty()) folder = "/";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return -errno;
    if (st.st_uid != ::geteuid()) return -EACCES;
    std::vector<std::string> argv = split_command_line(start.parameters);
    argv.insert(argv.begin(), path);
    return start_and_wait(argv, false, start.wait_ms);
  } catch (...) {
    return -ENOMEM;
  }
}

}  // namespace bo::utils
