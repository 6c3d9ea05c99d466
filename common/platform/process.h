#pragma once
// Child processes: started from an argument vector (never through a shell),
// optionally bound to this process's lifetime, and always reaped.
//
// Every child is forked by one supervisor thread that lives as long as the
// process. Binding uses PR_SET_PDEATHSIG, which fires when the forking
// *thread* ends; forking from that long-lived thread makes "dies with the
// host" mean the process, not whichever pump worker asked. The same thread
// reaps each child as soon as it ends, so no zombie is left behind even
// when nobody waits for the result.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bo::platform {

struct Child_Start {
  // argv[0] is the program: a path, or a bare name looked up on PATH.
  std::vector<std::string> argv;
  // The child gets SIGKILL when this process ends.
  bool die_with_parent = false;
  // Empty: the child inherits the current folder.
  std::string working_folder;
};

// Starts the child. 0 with *pid_out set, or minus errno (ENOENT when the
// program is not found, EACCES when it cannot be executed, EINVAL for an
// empty argument vector).
int start_child(const Child_Start& start, int* pid_out);

// Waits at most timeout_ms (negative: no limit) for a child started here.
// 1 when it ended (*exit_status: its exit code, or 128 + the signal that
// ended it; the record is then dropped), 0 when it still runs, -1 when pid
// is not a child of start_child or its result was already taken.
int wait_child(int pid, int timeout_ms, int* exit_status);

// The caller wants no result: the child is reaped when it ends and its
// record dropped.
void release_child(int pid);

// A child whose standard input reads nothing and whose standard output and
// standard error both go into one pipe, for a tool whose report is read
// back. A positive nice_increment lowers the child's priority. Results as
// start_child; on success *output_fd is the pipe's reading end
// (close-on-exec), which the caller closes.
int start_child_captured(const Child_Start& start, int nice_increment, int* pid_out,
                         int* output_fd);

// A child whose standard input and output are one end of a stream socket
// (standard error is this process's), for a helper that answers request
// after request. Results as start_child; on success *channel_fd is the
// other end (close-on-exec), which the caller closes.
int start_child_connected(const Child_Start& start, int* pid_out, int* channel_fd);

// Ends a child of start_child that still runs with SIGKILL; false when pid
// is not such a child or it has already ended.
bool kill_child(int pid);

struct Captured_Output {
  int start_result = 0;    // start_child's result
  bool timed_out = false;  // the child was killed at the time limit
  // The child was killed at a limit of its own work (Work_Limits).
  bool over_work = false;
  int exit_status = -1;  // as wait_child gives it; -1 when unknown
  std::string output;    // both streams, cut at the byte limit
};

// Bounds of a captured child by its own work rather than by the clock: a
// child a busy machine slows down is not ended for that. Processor time is
// the child's own (user and system, all its threads), as the kernel
// counts it; 0 leaves a bound out.
struct Work_Limits {
  // The most processor time the child may use.
  int cpu_ms = 0;
  // How long its processor time may stand still: a child that waits for
  // something that does not come (a blocked read, a sleep) uses none.
  int idle_ms = 0;
};

// Runs the child to its end with its output captured (start_child_captured).
// A child that has not closed its output after timeout_ms (negative: no
// limit) is killed, and so is one past a bound of work. Output beyond
// max_bytes is read and dropped, so a talkative child never blocks.
// started, when given, learns the child's pid once it runs, so that another
// thread may end it early (kill_child): the run then ends as the child's
// output closes.
Captured_Output run_captured(const Child_Start& start, int nice_increment, int timeout_ms,
                             std::size_t max_bytes,
                             const std::function<void(int pid)>& started = {},
                             const Work_Limits& work = {});

// The processor time (user and system) a process has used so far, in
// milliseconds; -1 when it cannot be read.
int64_t processor_time_ms(int pid);

// The path that start_child would execute for a program name ("" when
// nothing executable is found).
std::string find_program(const std::string& program);

}  // namespace bo::platform
