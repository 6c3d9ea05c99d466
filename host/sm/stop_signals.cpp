#include "host/sm/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/log/log_manager.h"

namespace mev::sm {
namespace {

constexpr int k_signals[] = {SIGTERM, SIGINT, SIGHUP};
// The byte that tells the thread to end instead of a signal's number.
constexpr unsigned char k_end = 0;

std::atomic<int> g_write_fd{-1};
std::atomic<pid_t> g_owner{0};

void on_signal(int signal) {
  // A child between fork and exec still has this handler and the pipe; it
  // must not stop its parent.
  if (::getpid() != g_owner.load()) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  const int saved_errno = errno;
  const int fd = g_write_fd.load();
  const auto byte = static_cast<unsigned char>(signal);
  if (fd >= 0) [[maybe_unused]]
    ssize_t n = ::write(fd, &byte, 1);
  errno = saved_errno;
}

void set_handler(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  for (const int signal : k_signals) ::sigaction(signal, &action, nullptr);
}

// One byte from the pipe within timeout_ms (-1: no limit); -1 on time-out.
int next_byte(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return -1;
    unsigned char byte = k_end;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == 1 ? byte : k_end;
  }
}

}  // namespace

Stop_Signals::~Stop_Signals() { end(); }

bool Stop_Signals::start(Stop stop, int deadline_ms, Cut_Off cut_off) {
  if (thread_.joinable()) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    bo_log(bo::common::LM_ERROR, "Stop_Signals::start: no pipe: %s\n", std::strerror(errno));
    return false;
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  stop_ = std::move(stop);
  cut_off_ = std::move(cut_off);
  deadline_ms_ = deadline_ms > 0 ? deadline_ms : 1;
  g_write_fd.store(write_fd_);
  g_owner.store(::getpid());
  thread_ = std::thread([this] { watch(); });
  set_handler(&on_signal);
  return true;
}

void Stop_Signals::end() {
  if (!thread_.joinable()) return;
  set_handler(SIG_DFL);
  g_write_fd.store(-1);
  const unsigned char byte = k_end;
  [[maybe_unused]] ssize_t n = ::write(write_fd_, &byte, 1);
  thread_.join();
  ::close(read_fd_);
  ::close(write_fd_);
  read_fd_ = write_fd_ = -1;
}

void Stop_Signals::watch() {
  const int signal = next_byte(read_fd_, -1);
  if (signal <= 0) return;
  bo_log(bo::common::LM_INFO, "Stop_Signals::watch: signal %d, the program stops\n", signal);
  // The stop runs on a thread of its own, so that a module that does not
  // return from it cannot hold the deadline off.
  std::thread stopper([this, signal] {
    if (stop_) stop_(signal);
  });
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms_);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    const int next = next_byte(read_fd_, std::max<int>(0, static_cast<int>(left.count())));
    if (next == k_end) break;
    if (next < 0) {
      bo_log(bo::common::LM_ERROR,
             "Stop_Signals::watch: the stop took longer than %d ms, the program ends now\n",
             deadline_ms_);
    } else {
      bo_log(bo::common::LM_WARNING, "Stop_Signals::watch: signal %d again, the program ends now\n",
             next);
    }
    if (cut_off_) cut_off_();
    std::_Exit(128 + signal);
  }
  stopper.join();
}

}  // namespace mev::sm
