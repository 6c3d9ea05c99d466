#pragma once
// The program's terminal: its title, and a hook for the requests that end
// a console program (interrupt, quit, hang-up, termination).

namespace bo::utils {

// Sets the terminal's window title (the xterm "OSC 0" sequence) on
// standard output, or on standard error when only that is a terminal; a
// null or empty title gives " Vesto Console Window ". Control characters
// of the title are left out, so it cannot carry other terminal commands.
// False when neither stream is a terminal.
bool set_console_title(const char* title);
// The same on a given terminal descriptor; false when fd is no terminal.
bool set_console_title(const char* title, int fd);

// The ending events, numbered as console programs know them.
enum Console_Event {
  console_interrupt = 0,  // SIGINT (Ctrl+C)
  console_break = 1,      // SIGQUIT (Ctrl+\)
  console_close = 2,      // SIGHUP (the terminal went away)
  console_shutdown = 6,   // SIGTERM (session end, shutdown)
};

// Called with the event inside the signal handler: it may only do what a
// signal handler may (write(2), set an atomic flag).
using Console_Callback = void (*)(int event);

// Installs handlers for the four signals that call callback with the event
// and then let the signal's default handling follow (the process ends).
// A null callback puts the default handling back. On failure writes
// "\n -- ERROR: Could not install Control Handler\n" to standard error and
// returns false.
bool install_console_handler(Console_Callback callback);

}  // namespace bo::utils
