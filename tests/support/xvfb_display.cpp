/*
 * Runs an Xvfb child process and learns its display number through a pipe. start() forks, the
 * child execs the server with the pipe's write end as -displayfd, and the parent reads up to a
 * newline under one overall deadline. When no complete number arrives, the caller gets the reason
 * with the end of the server's log, and stop() clears up. A pid_ above zero marks a server as
 * held: start() then returns at once, and stop() does nothing without it.
 */
#include "tests/support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace aro::test {
namespace {

// A server starts in a few seconds on a loaded machine; a bound far past
// that.
constexpr int START_TIMEOUT_MS = 60000;
constexpr int STOP_TIMEOUT_MS = 5000;

// How the server is when it gave no display: ended (how), or still going.
std::string ended_text(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) {
    return "reported no display within " + std::to_string(START_TIMEOUT_MS / 1000) + " s";
  }
  if (WIFSIGNALED(status)) {
    return std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ") before it reported a display";
  }
  return "ended with status " + std::to_string(WEXITSTATUS(status)) +
         " before it reported a display";
}

// The server's last words.
std::string tail_of(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string text;
  // The size is compared before subtracting because it is unsigned: 50 lines start at index 30,
  // but 5 - 20 would wrap to a huge index.
  for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
    text += lines[i] + "\n";
  return text;
}

}  // namespace

Xvfb_Display::~Xvfb_Display() { stop(); }

bool Xvfb_Display::start(std::string* why) {
  if (pid_ > 0) return true;
  int fds[2];
  // The write end goes to the server; only the read end closes on exec.
  if (::pipe(fds) != 0 || ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string fd_text = std::to_string(fds[1]);
  // Outside a test (a benchmark) there is no test folder: the output is dropped.
  const std::string log = temp_dir().empty() ? "/dev/null" : (temp_dir() / "xvfb.log").string();
  std::vector<std::string> args = {"Xvfb",         "-displayfd", fd_text, "-screen", "0",
                                   "1280x1024x24", "-nolisten",  "tcp",   "-noreset"};
  std::vector<char*> argv;
  // The pointers reach into args, which must stay alive and unchanged until the exec. Building
  // them before the fork spares the child any allocation.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *why = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl() took effect would send no death signal; the changed parent
    // pid reveals that case.
    if (::getppid() != parent) ::_exit(127);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execvp("Xvfb", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  pid_ = pid;
  std::string number;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
  while (number.empty() || number.back() != '\n') {
    // Recomputed for each byte, so a server that writes slowly cannot stretch the total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    const ssize_t n = ::read(fds[0], &c, 1);
    // Zero is end of file: the parent closed its own write end, so a server that exits early ends
    // the wait here, not at the deadline.
    if (n <= 0) break;
    number += c;
  }
  ::close(fds[0]);
  // Digits without the newline may be a cut-off number, so they count as failure.
  if (number.empty() || number.back() != '\n') {
    *why = "Xvfb " + ended_text(pid) + " (" + log + "):\n" + tail_of(log);
    stop();
    return false;
  }
  // Drops the newline: "99\n" becomes ":99".
  number.pop_back();
  display_ = ":" + number;
  return true;
}

void Xvfb_Display::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_TIMEOUT_MS);
  int status = 0;
  // waitpid() gives 0 only while the child still runs. Past the deadline SIGKILL is sent, and the
  // blocking wait reaps the child so that no zombie stays.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  display_.clear();
}

}  // namespace aro::test
