/*
 * Keeps a running account of the current journey in one global state and turns it into text when
 * the process is about to die. The driver's calls fill that state as the journey goes, and the
 * first journey installs the signal and terminate handlers. A fatal signal or a call of text() has
 * say() write the account into a fixed buffer. The driver's threads take a mutex to change the
 * texts, while a handler reads them without it, because the thread it interrupted may hold the
 * lock.
 */
#include "tests/journeys/driver/last_words.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>

namespace aro::journey {
namespace {

// The words are put together in fixed buffers with calls a signal handler
// may make: the process may end in the middle of anything, its heap's lock
// held.
constexpr std::size_t kTextBytes = 512;
constexpr std::size_t kTailBytes = 3072;
constexpr int kTailLines = 15;
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct State {
  char journey[kTextBytes] = {};
  char what[kTextBytes] = {};
  char kept[2][PATH_MAX] = {};
  // Zero means that no wait has begun in this journey; say() tests for it before working out any
  // age.
  std::atomic<int64_t> wait_since_ns{0};
  std::atomic<int64_t> looked_ns{0};
  std::atomic<pid_t> program{-1};
  std::atomic<bool> ended{false};
  std::atomic<int> status{0};
  std::atomic<bool> said{false};
  struct sigaction before[std::size(kFatalSignals)] = {};
};

State g_state;
std::mutex g_lock;  // between the driver's threads; never taken by a handler

int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void copy_text(char (&to)[kTextBytes], const std::string& from) {
  const std::size_t n = std::min(from.size(), kTextBytes - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Appends to a fixed buffer, cutting what does not fit.
class Words {
 public:
  Words(char* buffer, std::size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  Words& operator<<(const char* text) {
    while (*text != '\0' && used_ + 1 < size_) buffer_[used_++] = *text++;
    buffer_[used_] = '\0';
    return *this;
  }
  // Digits are filled in from the end of the array. The longest value, INT64_MIN, takes 19 digits,
  // a sign and the terminator, so 24 bytes are enough.
  Words& operator<<(int64_t n) {
    char digits[24];
    int i = sizeof(digits) - 1;
    digits[i] = '\0';
    const bool negative = n < 0;
    // Negated as unsigned, since INT64_MIN has no positive counterpart in int64_t.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
      digits[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) digits[--i] = '-';
    return *this << &digits[i];
  }
  // Tenths of a second.
  Words& seconds(int64_t ns) {
    // Cuts rather than rounds: 12345678900 ns are 123 tenths and print as "12.3 s".
    const int64_t tenths = ns / 100000000;
    *this << tenths / 10 << ".";
    return *this << tenths % 10 << " s";
  }
  // The last lines of a file.
  Words& tail(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *this << "(none)\n";
    char bytes[kTailBytes + 1];
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // A file longer than kTailBytes is read from that far before its end, so its first line here
    // may be a part of one.
    const off_t from = end > static_cast<off_t>(kTailBytes) ? end - kTailBytes : 0;
    ssize_t n = ::pread(fd, bytes, kTailBytes, from);
    ::close(fd);
    if (n < 0) n = 0;
    bytes[n] = '\0';
    // Back to the start of the kTailLines-th line from the end.
    ssize_t start = 0;
    int lines = 0;
    for (ssize_t i = n - 2; i >= 0; --i) {
      if (bytes[i] == '\n' && ++lines == kTailLines) {
        start = i + 1;
        break;
      }
    }
    *this << &bytes[start];
    if (n > 0 && bytes[n - 1] != '\n') *this << "\n";
    return *this;
  }
  const char* text() const { return buffer_; }
  std::size_t size() const { return used_; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// How the program's process is: running, or how it ended (reaped here
// when no one has yet).
void say_program(Words& w) {
  const pid_t pid = g_state.program.load();
  if (pid <= 0) {
    w << "the program was not started\n";
    return;
  }
  int status = g_state.status.load();
  bool ended = g_state.ended.load();
  if (!ended) {
    // WNOHANG keeps a dying process from waiting on a program that still runs. An error leaves
    // ended false, and the words then say only that the program has ended, not how.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) {
      w << "the program (process " << int64_t{pid} << ") runs\n";
      return;
    }
    ended = r == pid;
  }
  if (!ended) {
    w << "the program (process " << int64_t{pid} << ") has ended\n";
    return;
  }
  w << "the program (process " << int64_t{pid} << ") ended ";
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    w << "by signal " << int64_t{WTERMSIG(status)} << " (SIG" << (name ? name : "?") << ")\n";
  } else {
    w << "with status " << int64_t{WEXITSTATUS(status)} << "\n";
  }
}

void say(Words& w) {
  w << "Journey " << (g_state.journey[0] ? g_state.journey : "(none yet)") << ": ";
  const int64_t since = g_state.wait_since_ns.load();
  const int64_t looked = g_state.looked_ns.load();
  const int64_t now = now_ns();
  if (since == 0) {
    w << "no wait of the driver had begun\n";
  } else {
    w << "the last wait of the driver, until " << g_state.what << ", began ";
    w.seconds(now - since) << " ago and looked last ";
    w.seconds(now - looked) << " ago\n";
  }
  say_program(w);
  for (const char* file : g_state.kept) {
    if (file[0] == '\0') continue;
    w << "--- the end of " << file << " ---\n";
    w.tail(file);
  }
}

void on_fatal_signal(int signal) {
  // Said once, whichever way the process goes on to end.
  if (!g_state.said.exchange(true)) {
    // Static, because the handler may run on a small alternate stack, and the text takes several
    // kilobytes.
    static char buffer[2 * kTailBytes + 4 * kTextBytes + 2 * PATH_MAX];
    Words w(buffer, sizeof(buffer));
    const char* name = ::sigabbrev_np(signal);
    w << "\nJourney: the driver's process ends by signal " << int64_t{signal} << " (SIG"
      << (name ? name : "?") << ")\n";
    say(w);
    // A write may take only part of the text, so the rest is offered again until all is out or a
    // write fails.
    for (std::size_t done = 0; done < w.size();) {
      const ssize_t n = ::write(2, w.text() + done, w.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // The handler that was there before (a sanitizer's, or the default) takes
  // the signal: an abort raises it again, a fault comes again on return.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) ::sigaction(signal, &g_state.before[i], nullptr);
  }
  // The signal is blocked while its handler runs, so this one stays pending and reaches the
  // restored handler on return.
  if (signal == SIGABRT) ::raise(SIGABRT);
}

void on_terminate() {
  // What the exception said; the abort that follows says the rest.
  try {
    // Rethrowing is the way to reach the exception's type and its what().
    if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    std::fprintf(stderr, "\nJourney: std::terminate without an exception\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nJourney: an exception nothing caught: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "\nJourney: an exception nothing caught (not a std::exception)\n");
  }
  std::fflush(stderr);
  std::abort();
}

void install() {
  struct sigaction action {};
  action.sa_handler = &on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // Uses a thread's alternate stack where one is set, without which a stack overflow would leave
  // the handler no room to run.
  action.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    ::sigaction(kFatalSignals[i], &action, &g_state.before[i]);
  std::set_terminate(&on_terminate);
}

}  // namespace

void Last_Words::journey_started(const std::string& name,
                                 const std::vector<std::filesystem::path>& kept) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The static's initialiser runs once, so later journeys do not install again; doing so would
  // store on_fatal_signal as its own predecessor in before.
  static const bool installed = (install(), true);
  (void)installed;
  copy_text(g_state.journey, name);
  g_state.what[0] = '\0';
  g_state.wait_since_ns = 0;
  g_state.looked_ns = 0;
  g_state.program = -1;
  g_state.ended = false;
  for (std::size_t i = 0; i < std::size(g_state.kept); ++i) {
    // A path that was not given becomes an empty text, which say() passes over; paths beyond the
    // second are left out.
    const std::string file = i < kept.size() ? kept[i].string() : std::string();
    const std::size_t n = std::min(file.size(), sizeof(g_state.kept[i]) - 1);
    std::memcpy(g_state.kept[i], file.data(), n);
    g_state.kept[i][n] = '\0';
  }
}

void Last_Words::journey_ended() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Only the name goes; the last wait, the program and the file paths stay for words said between
  // journeys.
  g_state.journey[0] = '\0';
}

void Last_Words::program_started(pid_t pid) {
  // Cleared before the new pid is stored, so that the new program is not reported with the end of
  // the one before.
  g_state.ended = false;
  g_state.program = pid;
}

void Last_Words::program_ended(pid_t pid, int status) {
  // The end of a process other than the current program is ignored.
  if (g_state.program.load() != pid) return;
  g_state.status = status;
  g_state.ended = true;
}

void Last_Words::waiting(const std::string& what) {
  std::lock_guard<std::mutex> guard(g_lock);
  const int64_t now = now_ns();
  // Compares only as much as copy_text keeps, or a longer description would look new at each call.
  // Looks at 0, 1 and 5 s with the same text are one wait: at 7 s it began 7.0 s ago and looked
  // last 2.0 s ago.
  if (g_state.wait_since_ns.load() == 0 || what.compare(0, kTextBytes - 1, g_state.what) != 0) {
    copy_text(g_state.what, what);
    g_state.wait_since_ns = now;
  }
  g_state.looked_ns = now;
}

std::string Last_Words::text() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Separate from the handler's buffer, so a signal arriving here does not write over this text;
  // the lock keeps other callers out.
  static char buffer[2 * kTailBytes + 4 * kTextBytes + 2 * PATH_MAX];
  Words w(buffer, sizeof(buffer));
  say(w);
  return std::string(w.text(), w.size());
}

}  // namespace aro::journey
