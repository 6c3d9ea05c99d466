/*
 * Writes a window title to a terminal and hooks the signals that end a console program. The
 * callback lives in an atomic that install_console_handler sets and on_signal reads; the handler
 * maps the signal to an event, calls back and raises the signal again so that its default action
 * follows. One signal table serves both installing and mapping, so the two stay in step.
 */
#include "common/gui_utils/console.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/fs/file_utils.h"

namespace bo::utils {
namespace {

constexpr const char* k_default_title = " Vesto Console Window ";

struct Signal_Event {
  int signal;
  int event;
};
constexpr Signal_Event k_events[] = {
    {SIGINT, console_interrupt},
    {SIGQUIT, console_break},
    {SIGHUP, console_close},
    {SIGTERM, console_shutdown},
};

std::atomic<Console_Callback> g_callback{nullptr};

void on_signal(int signal) {
  // The interrupted code may be about to read errno, so the handler must leave it as it was.
  const int saved_errno = errno;
  for (const Signal_Event& e : k_events) {
    if (e.signal != signal) continue;
    if (Console_Callback callback = g_callback.load()) callback(e.event);
    break;
  }
  errno = saved_errno;
  // The handler was reset on entry (SA_RESETHAND); the signal, blocked
  // while we run, takes its default course once we return.
  ::raise(signal);
}

}  // namespace

bool set_console_title(const char* title, int fd) {
  if (fd < 0 || !::isatty(fd)) return false;
  const std::string text = title && *title ? title : k_default_title;
  std::string sequence = "\033]0;";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // An ESC or BEL inside the title would end or alter the sequence.
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080..U+009F (C2 80..C2 9F) are the 8-bit control characters.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      ++i;
      continue;
    }
    sequence += static_cast<char>(c);
  }
  sequence += '\007';
  return write_all(fd, sequence.data(), sequence.size());
}

bool set_console_title(const char* title) {
  if (::isatty(STDOUT_FILENO)) return set_console_title(title, STDOUT_FILENO);
  return set_console_title(title, STDERR_FILENO);
}

bool install_console_handler(Console_Callback callback) {
  // Stored before the handlers are set, so a signal that comes at once finds the callback.
  g_callback.store(callback);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  if (callback) {
    action.sa_handler = &on_signal;
    action.sa_flags = SA_RESETHAND;
  } else {
    action.sa_handler = SIG_DFL;
  }
  bool ok = true;
  // sigaction stands before ok, so one failure does not keep the remaining signals from being set.
  for (const Signal_Event& e : k_events) ok = ::sigaction(e.signal, &action, nullptr) == 0 && ok;
  if (!ok) {
    static const char message[] = "\n -- ERROR: Could not install Control Handler\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
  }
  return ok;
}

}  // namespace bo::utils
