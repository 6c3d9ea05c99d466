#pragma once
// Turns SIGTERM (a desktop logout), SIGINT (Ctrl+C) and SIGHUP (the
// terminal went away) into the same orderly stop as the console's "exit".
// The handler only writes the signal's number to a pipe; a thread of this
// class reads it and calls the stop. When the stop has not ended the process
// within the deadline, or a second signal comes, the thread ends the
// process itself.

#include <functional>
#include <thread>

namespace mev::sm {

class Stop_Signals {
 public:
  using Stop = std::function<void(int signal)>;
  // Runs on the watching thread just before it ends the process itself:
  // what must not outlive the process (it may not block for long).
  using Cut_Off = std::function<void()>;

  Stop_Signals() = default;
  ~Stop_Signals();
  Stop_Signals(const Stop_Signals&) = delete;
  Stop_Signals& operator=(const Stop_Signals&) = delete;

  // Installs the handlers and starts the thread; false when the pipe or a
  // handler cannot be had (the signals then keep their default course).
  // Only one object may be started at a time.
  bool start(Stop stop, int deadline_ms, Cut_Off cut_off = {});
  // Puts the default handling back and joins the thread. Idempotent.
  void end();

 private:
  void watch();

  Stop stop_;
  Cut_Off cut_off_;
  int deadline_ms_ = 0;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread thread_;
};

}  // namespace mev::sm
