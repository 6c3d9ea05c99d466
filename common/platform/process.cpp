/*
 * Starts child processes, follows them to their end and can run one to completion while collecting
 * its output. A caller queues a job with Child_Supervisor and sleeps; the supervisor's single
 * thread forks, records the child and later reaps it. One mutex guards the queue and the child
 * table, and one condition variable announces both finished starts and ended children. An ended
 * child keeps its entry until its status is waited for or it is released, so a caller has to do
 * one of the two for each child it starts.
 */
#include "common/platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace bo::platform {
namespace {

// The regular-file test is needed because access also accepts a directory, where the execute bit
// means search permission.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137, which
// an ordinary exit code of 137 also gives.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Everything the started child needs, prepared before it starts: between
// vfork and exec only async-signal-safe calls are allowed, and none that
// writes to memory it shares with its parent.
struct Prepared_Start {
  std::string path;
  std::vector<std::string> args;
  // Points into the strings of args and ends with a null pointer. Changing args afterwards, or
  // copying the struct, would leave pointers to the wrong strings.
  std::vector<char*> argv;
  std::string folder;
  bool die_with_parent = false;
  // The child's standard input, output and error (-1: this process's);
  // close-on-exec here, duplicated in the child.
  int input_fd = -1;
  int output_fd = -1;
  int error_fd = -1;
  int nice_increment = 0;
};

// Runs in the vfork child and never returns: either execv replaces the process, or the errno goes
// to error_fd and the child exits with 127. It uses _exit because exit would run the parent's exit
// handlers and flush its buffers in the shared memory.
[[noreturn]] void child_after_fork(const Prepared_Start& p, pid_t parent, int error_fd) {
  if (p.die_with_parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
  }
  // The duplicates made by dup2 do not inherit close-on-exec, so they survive the exec while the
  // originals close.
  if (p.input_fd >= 0) ::dup2(p.input_fd, 0);
  if (p.output_fd >= 0) ::dup2(p.output_fd, 1);
  if (p.error_fd >= 0) ::dup2(p.error_fd, 2);
  if (p.nice_increment > 0) {
    // A priority of -1 is a valid answer, so only errno tells a failure apart, and it has to be
    // cleared beforehand.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) ::setpriority(PRIO_PROCESS, 0, current + p.nice_increment);
  }
  // The handlers go before any signal is let in: until exec this child
  // shares the parent's memory, where a handler of the parent must not run.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals would stay ignored across exec, so this also gives the new program default
  // behaviour. SIGKILL and SIGSTOP reject the call, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  // The signal mask survives exec, and fork_exec blocked everything before the vfork; without this
  // the program would start with its signals blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors of this process stay here, whoever opened them without
  // O_CLOEXEC; the error pipe is close-on-exec already.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  int err = 0;
  // A folder that cannot be entered fails the start with chdir's errno, through the same pipe as a
  // failed exec.
  if (!p.folder.empty() && ::chdir(p.folder.c_str()) != 0) {
    err = errno;
  } else {
    ::execv(p.path.c_str(), p.argv.data());
    err = errno;
  }
  ssize_t ignored = ::write(error_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// An entry in the child table starts as running and becomes ended once reaped, with its status
// kept. From there wait or release erases it. A child released while still running is only marked,
// and reap erases it when it ends.
class Child_Supervisor {
 public:
  static Child_Supervisor& instance() {
    static Child_Supervisor supervisor;
    return supervisor;
  }

  int start(const Child_Start& start, int* pid_out) { return start_with(start, {}, pid_out); }

  // The descriptors and nice_increment of io are used; the rest comes
  // from start.
  int start_with(const Child_Start& start, const Prepared_Start& io, int* pid_out) {
    if (start.argv.empty() || start.argv[0].empty()) return -EINVAL;
    auto job = std::make_shared<Job>();
    job->prepared.path = find_program(start.argv[0]);
    if (job->prepared.path.empty()) {
      // Tells the two causes of an empty path apart. Only a name with a slash that stat can find
      // gives EACCES; a bare name gives ENOENT even if a PATH folder holds a non-executable file
      // of that name.
      struct stat st {};
      bool exists =
          start.argv[0].find('/') != std::string::npos && ::stat(start.argv[0].c_str(), &st) == 0;
      return exists ? -EACCES : -ENOENT;
    }
    job->prepared.args = start.argv;
    for (auto& a : job->prepared.args) job->prepared.argv.push_back(a.data());
    job->prepared.argv.push_back(nullptr);
    job->prepared.folder = start.working_folder;
    job->prepared.die_with_parent = start.die_with_parent;
    job->prepared.input_fd = io.input_fd;
    job->prepared.output_fd = io.output_fd;
    job->prepared.error_fd = io.error_fd;
    job->prepared.nice_increment = io.nice_increment;

    std::unique_lock<std::mutex> lock(lock_);
    if (!ensure_thread()) return -EAGAIN;
    jobs_.push_back(job);
    wake();
    // Waiting gives up the lock, which lets run_jobs take the job. All callers share this
    // condition variable, so the predicate picks out this job among wakeups meant for others.
    changed_.wait(lock, [&] { return job->done; });
    if (job->result == 0 && pid_out) *pid_out = job->pid;
    return job->result;
  }

  int wait(int pid, int timeout_ms, int* exit_status) {
    std::unique_lock<std::mutex> lock(lock_);
    // A pid missing from the table also ends the wait, since no later event would announce it. The
    // lookup is repeated on each check because another waiter may have erased the entry meanwhile.
    auto ended = [&] {
      auto it = children_.find(pid);
      return it == children_.end() || it->second.ended;
    };
    if (timeout_ms < 0) {
      changed_.wait(lock, ended);
    } else {
      changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended);
    }
    auto it = children_.find(pid);
    if (it == children_.end() || it->second.released) return -1;
    if (!it->second.ended) return 0;
    if (exit_status) *exit_status = it->second.exit_status;
    // The status can be taken once: a second wait for the same pid finds no entry and returns -1.
    children_.erase(it);
    return 1;
  }

  bool kill(int pid) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = children_.find(pid);
    // Still under the lock the child cannot be reaped, so its pid cannot
    // have been given to another process yet.
    if (it == children_.end() || it->second.ended) return false;
    return ::kill(pid, SIGKILL) == 0;
  }

  void release(int pid) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = children_.find(pid);
    if (it == children_.end()) return;
    if (it->second.ended) {
      children_.erase(it);
    } else {
      // The entry has to stay while the child runs, because reap calls waitpid only for pids in
      // the table.
      it->second.released = true;
    }
  }

  // The thread is joined before the descriptors it polls are closed. Children that still run are
  // neither killed nor waited for here.
  ~Child_Supervisor() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stopping_ = true;
      wake();
    }
    if (thread_.joinable()) thread_.join();
    for (auto& [pid, child] : children_) {
      if (child.pidfd >= 0) ::close(child.pidfd);
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

 private:
  // Shared by the sleeping caller and the queue. The supervisor's thread fills in result and pid
  // before it sets done, all under lock_.
  struct Job {
    Prepared_Start prepared;
    bool done = false;
    int result = 0;
    int pid = 0;
  };
  struct Child {
    int pidfd = -1;
    bool ended = false;
    bool released = false;
    int exit_status = 0;
  };

  Child_Supervisor() = default;

  // Called with lock_ held, so two first callers cannot start two threads. A failure leaves no
  // thread and no descriptor behind, and the next start tries again.
  bool ensure_thread() {
    if (thread_.joinable()) return true;
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return false;
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (...) {
      ::close(wake_fd_);
      wake_fd_ = -1;
      return false;
    }
    return true;
  }

  void wake() {
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }

  // Each turn collects the descriptors under the lock, sleeps in poll without it, then runs queued
  // jobs and reaps. A wake sent between the collecting and the poll is not lost: the eventfd stays
  // readable until it is read.
  void loop() {
    for (;;) {
      std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
      std::vector<int> pids;
      bool polling = false;
      {
        std::lock_guard<std::mutex> lock(lock_);
        if (stopping_) return;
        for (auto& [pid, child] : children_) {
          if (child.ended) continue;
          if (child.pidfd >= 0) {
            fds.push_back({child.pidfd, POLLIN, 0});
            pids.push_back(pid);
          } else {
            polling = true;
          }
        }
      }
      // Without pidfds (old kernels) the children are checked every 50 ms.
      int n = ::poll(fds.data(), fds.size(), polling ? 50 : -1);
      if (n < 0 && errno != EINTR) continue;
      if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t ignored = ::read(wake_fd_, &count, sizeof count);
        (void)ignored;
      }
      run_jobs();
      reap();
    }
  }

  // The lock is held through each fork and exec, so other starts, waits and kills pause meanwhile.
  // In return the child is in the table before its caller learns the pid.
  void run_jobs() {
    std::lock_guard<std::mutex> lock(lock_);
    while (!jobs_.empty()) {
      auto job = jobs_.front();
      jobs_.pop_front();
      job->result = fork_exec(job->prepared, &job->pid);
      if (job->result == 0) {
        Child child;
        // The child is not reaped yet, so its pid cannot have been reused even if it has already
        // ended. On failure the value is -1, which makes loop check by time.
        child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, job->pid, 0));
        children_[job->pid] = child;
      }
      job->done = true;
    }
    changed_.notify_all();
  }

  void reap() {
    std::lock_guard<std::mutex> lock(lock_);
    bool any = false;
    for (auto it = children_.begin(); it != children_.end();) {
      Child& child = it->second;
      int status = 0;
      // Asks for each known pid rather than for any child, so children that other code in this
      // process started keep their status for that code. A result of 0 means still running.
      if (!child.ended && ::waitpid(it->first, &status, WNOHANG) == it->first) {
        child.ended = true;
        child.exit_status = decode_status(status);
        if (child.pidfd >= 0) ::close(child.pidfd);
        child.pidfd = -1;
        any = true;
      }
      if (child.ended && child.released) {
        it = children_.erase(it);
      } else {
        ++it;
      }
    }
    if (any) changed_.notify_all();
  }

  // Returns 0 with the pid, or minus errno. A child that reports an error is reaped before the
  // return, so it never enters the table.
  static int fork_exec(const Prepared_Start& p, int* pid_out) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -errno;
    const pid_t parent = ::getpid();
    // The child borrows this process's memory until it execs (this thread
    // waits till then): nothing of the memory is copied, which for a large
    // process takes longer than the exec. No signal reaches it before it
    // has reset their handlers.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::vfork();
    if (pid == 0) child_after_fork(p, parent, pipe_fds[1]);
    // Taken at once, before the calls below can change errno.
    const int start_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      return -start_error;
    }
    ::close(pipe_fds[1]);
    // The pipe closes without data when exec succeeded; otherwise the child
    // sends its errno.
    int err = 0;
    // End of file can arrive because this process has closed its writing end and a successful exec
    // closes the child's.
    ssize_t got;
    do {
      got = ::read(pipe_fds[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -(err ? err : ECHILD);
    }
    *pid_out = pid;
    return 0;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> jobs_;
  // Keyed by pid; holds running children and ended ones whose status nobody has taken.
  std::map<int, Child> children_;
  std::thread thread_;
  int wake_fd_ = -1;
  bool stopping_ = false;
};

}  // namespace

std::string find_program(const std::string& program) {
  if (program.empty()) return {};
  // A name with a slash is taken as a path and never looked up on PATH.
  if (program.find('/') != std::string::npos)
    return is_executable_file(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The comparison includes the end so that an empty last part counts: "/bin:" has length 5, gives
  // "/bin" first, then start is 5 and the empty rest becomes ".".
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

int start_child(const Child_Start& start, int* pid_out) {
  try {
    return Child_Supervisor::instance().start(start, pid_out);
  } catch (...) {
    // An exception on the way, such as a failed allocation while the job is filled, becomes an
    // error code here.
    return -ENOMEM;
  }
}

int wait_child(int pid, int timeout_ms, int* exit_status) {
  return Child_Supervisor::instance().wait(pid, timeout_ms, exit_status);
}

void release_child(int pid) { Child_Supervisor::instance().release(pid); }

int start_child_captured(const Child_Start& start, int nice_increment, int* pid_out,
                         int* output_fd) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -errno;
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -err;
  }
  Prepared_Start io;
  io.input_fd = null_fd;
  io.output_fd = pipe_fds[1];
  io.error_fd = pipe_fds[1];
  io.nice_increment = nice_increment;
  int result;
  try {
    result = Child_Supervisor::instance().start_with(start, io, pid_out);
  } catch (...) {
    result = -ENOMEM;
  }
  ::close(null_fd);
  ::close(pipe_fds[1]);
  // With this process's copy of the writing end closed, end of file on the pipe means that nobody
  // else holds it open either.
  if (result != 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  *output_fd = pipe_fds[0];
  return 0;
}

int start_child_connected(const Child_Start& start, int* pid_out, int* channel_fd) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
  Prepared_Start io;
  // One socket end carries both directions. This process closes its copy after the start, so that
  // the other end can see the child's side close.
  io.input_fd = ends[1];
  io.output_fd = ends[1];
  int result;
  try {
    result = Child_Supervisor::instance().start_with(start, io, pid_out);
  } catch (...) {
    result = -ENOMEM;
  }
  ::close(ends[1]);
  if (result != 0) {
    ::close(ends[0]);
    return result;
  }
  *channel_fd = ends[0];
  return 0;
}

bool kill_child(int pid) { return Child_Supervisor::instance().kill(pid); }

int64_t processor_time_ms(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // The name in parentheses may hold anything: the fields follow its last
  // ')', the state first; user and system time are the 12th and 13th after
  // it, in clock ticks.
  const char* p = std::strrchr(text, ')');
  if (!p) return -1;
  ++p;
  unsigned long long ticks = 0;
  // Field 1 is the state letter, which strtoull reads as 0; that is harmless because only fields
  // 12 and 13 are added up.
  for (int field = 1; field <= 13; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return -1;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 10);
    if (field >= 12) {
      if (end == p) return -1;
      ticks += value;
    }
    p = std::strchr(p, ' ');
    if (!p && field < 13) return -1;
    if (!p) break;
  }
  static const long per_second = ::sysconf(_SC_CLK_TCK);
  if (per_second <= 0) return -1;
  // At 100 ticks per second, 250 ticks give 2500 ms.
  return static_cast<int64_t>(ticks * 1000 / static_cast<unsigned long long>(per_second));
}

Captured_Output run_captured(const Child_Start& start, int nice_increment, int timeout_ms,
                             std::size_t max_bytes, const std::function<void(int pid)>& started,
                             const Work_Limits& work) {
  Captured_Output out;
  int pid = 0;
  int fd = -1;
  out.start_result = start_child_captured(start, nice_increment, &pid, &fd);
  if (out.start_result != 0) return out;
  if (started) started(pid);
  using Clock = std::chrono::steady_clock;
  const auto started_at = Clock::now();
  auto deadline = timeout_ms >= 0 ? started_at + std::chrono::milliseconds(timeout_ms)
                                  : Clock::time_point::max();
  // After a kill the pipe closes as soon as the child is gone; this bounds
  // the wait should a descendant still hold it open.
  constexpr int drain_after_kill_ms = 2000;
  // How often the child's processor time is looked at.
  constexpr int work_look_ms = 100;
  const bool watch_work = work.cpu_ms > 0 || work.idle_ms > 0;
  // Below any real reading, so the first successful one counts as progress.
  int64_t worked_ms = -1;
  auto worked_at = started_at;
  bool killed = false;
  // Only moves the deadline and leaves the loop running, so output still in the pipe is collected
  // after the kill.
  const auto kill_now = [&] {
    killed = true;
    kill_child(pid);
    deadline = Clock::now() + std::chrono::milliseconds(drain_after_kill_ms);
  };
  char block[4096];
  for (;;) {
    const auto now = Clock::now();
    // The deadline first stands for the time limit and, after a kill, for the end of the draining;
    // reaching it the second time gives up on the pipe.
    if (now >= deadline) {
      if (killed) break;
      out.timed_out = true;
      kill_now();
      continue;
    }
    if (watch_work && !killed) {
      const int64_t cpu = processor_time_ms(pid);
      if (cpu >= 0 && cpu != worked_ms) {
        worked_ms = cpu;
        worked_at = now;
      }
      // With cpu_ms at 1000, a reading of 1000 passes and 1010 kills. A failed reading leaves
      // worked_at alone, so the idle time keeps growing.
      if ((work.cpu_ms > 0 && worked_ms > work.cpu_ms) ||
          (work.idle_ms > 0 && now - worked_at >= std::chrono::milliseconds(work.idle_ms))) {
        out.over_work = true;
        kill_now();
        continue;
      }
    }
    // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on zero timeouts. A wait cut
    // at INT32_MAX just goes round the loop again.
    int wait_ms =
        deadline == Clock::time_point::max()
            ? -1
            : static_cast<int>(std::min<int64_t>(
                  std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(), INT32_MAX));
    if (watch_work && !killed)
      wait_ms = wait_ms < 0 ? work_look_ms : std::min(wait_ms, work_look_ms);
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With a limit of 10000 and 9000 bytes held, a block of 4096 adds 1000 and drops the other
    // 3096.
    const std::size_t room = max_bytes > out.output.size() ? max_bytes - out.output.size() : 0;
    out.output.append(block, std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  int status = -1;
  // A closed output does not prove that the child has ended. One that outlasts this wait is killed
  // and released, so reap drops its record, and exit_status stays -1.
  if (wait_child(pid, killed ? drain_after_kill_ms : 5000, &status) == 1) {
    out.exit_status = status;
  } else {
    kill_child(pid);
    release_child(pid);
  }
  return out;
}

}  // namespace bo::platform
