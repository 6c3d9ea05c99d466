// Children whose report is read back: both output streams in one pipe,
// nothing on standard input, a lower priority, and a time limit.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include "common/platform/process.h"
#include "tests/support/test_env.h"

namespace {

using bo::platform::Child_Start;

const std::string PROBE = ARO_PROCESS_PROBE;

// The program's path has to come first, as argv[0]; the mode and its arguments follow.
Child_Start probe(std::vector<std::string> args) {
  Child_Start s;
  s.argv = {PROBE};
  s.argv.insert(s.argv.end(), args.begin(), args.end());
  return s;
}

TEST(ProcessCapture, BothStreamsArriveInOnePipeWithNothingOnStandardInput) {
  const auto out =
      bo::platform::run_captured(probe({"report", "to-out;", "to-err;"}), 7, 10000, 1 << 20);
  ASSERT_EQ(out.start_result, 0);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.exit_status, 0);
  // The increment is added to this process's own nice value and stops at 19, the lowest priority:
  // 0 gives 7, and 15 gives 19 rather than 22.
  const int nice = std::min(::getpriority(PRIO_PROCESS, 0) + 7, 19);
  // The probe flushes its standard output before it writes to standard error, so the order of the
  // two texts in the shared pipe is fixed. stdin=0 means that it met the end of its input without
  // reading a byte.
  EXPECT_EQ(out.output, "to-out;to-err;|stdin=0|nice=" + std::to_string(nice));
}

TEST(ProcessCapture, AChildPastItsTimeIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  const auto out = bo::platform::run_captured(probe({"hang"}), 0, 200, 1 << 20);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.exit_status, 128 + SIGKILL);
  // The bound is far above the 200 ms limit to allow for a busy machine, yet it still shows that
  // the call does not go on waiting for a child that never ends by itself.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(ProcessCapture, AChildPastItsProcessorTimeIsKilled) {
  bo::platform::Work_Limits work;
  work.cpu_ms = 300;
  // With -1 there is no limit by the clock, so only the processor time limit can end this child.
  const auto out = bo::platform::run_captured(probe({"spin"}), 0, -1, 1 << 20, {}, work);
  EXPECT_TRUE(out.over_work);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.exit_status, 128 + SIGKILL);
}

TEST(ProcessCapture, AChildWhoseProcessorTimeStandsStillIsKilled) {
  bo::platform::Work_Limits work;
  // A paused child never comes near 60 seconds of processor time, so it has to be idle_ms that
  // ends it.
  work.cpu_ms = 60000;
  work.idle_ms = 300;
  const auto start = std::chrono::steady_clock::now();
  const auto out = bo::platform::run_captured(probe({"hang"}), 0, -1, 1 << 20, {}, work);
  EXPECT_TRUE(out.over_work);
  EXPECT_EQ(out.exit_status, 128 + SIGKILL);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(ProcessCapture, AChildWithinItsWorkIsNotEndedByTheClock) {
  // Eight rounds of 20 ms of work and 100 ms of sleep: more than half a
  // second by the clock (more on a busy machine), far less of work, and
  // never still for long.
  bo::platform::Work_Limits work;
  // The eight rounds need about 160 ms of processor time, well under this limit, but at least 960
  // ms by the clock.
  work.cpu_ms = 500;
  work.idle_ms = 2000;
  const auto start = std::chrono::steady_clock::now();
  const auto out =
      bo::platform::run_captured(probe({"work", "8", "100"}), 0, -1, 1 << 20, {}, work);
  // Unless the clock has passed cpu_ms, the test could not tell a limit on work from a limit on
  // elapsed time.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(work.cpu_ms));
  EXPECT_FALSE(out.over_work);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.output, "worked");
}

TEST(ProcessCapture, ProcessorTimeIsReadForAChildAndNotForAProcessThatIsGone) {
  int pid = 0;
  int fd = -1;
  ASSERT_EQ(bo::platform::start_child_captured(probe({"spin"}), 0, &pid, &fd), 0);
  // A child that has just started may not have used a whole millisecond yet, so the reading is
  // repeated until it is above zero.
  EXPECT_TRUE(aro::test::wait_for([&] { return bo::platform::processor_time_ms(pid) > 0; }));
  bo::platform::kill_child(pid);
  int status = 0;
  EXPECT_EQ(bo::platform::wait_child(pid, 5000, &status), 1);
  // The wait above has to come first: a killed child keeps its process entry until its parent
  // collects the result.
  EXPECT_EQ(bo::platform::processor_time_ms(pid), -1);
  ::close(fd);
}

TEST(ProcessCapture, OutputBeyondTheLimitIsDroppedWithoutBlockingTheChild) {
  // 300000 bytes are more than a pipe holds by default on Linux. If reading stopped at 4096 bytes,
  // the child would block in its write and run into the time limit instead of exiting with 0.
  const auto out = bo::platform::run_captured(probe({"chatter", "300000"}), 0, 10000, 4096);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.output.size(), 4096u);
}

TEST(ProcessCapture, AMissingProgramIsAStartError) {
  Child_Start s;
  s.argv = {"/nonexistent/tool"};
  const auto out = bo::platform::run_captured(s, 0, 1000, 1024);
  // A start error is a negative errno value and is kept apart from exit_status.
  EXPECT_EQ(out.start_result, -ENOENT);
  EXPECT_TRUE(out.output.empty());
}

TEST(ProcessCapture, OnlyARunningChildOfThisProcessCanBeKilled) {
  EXPECT_FALSE(bo::platform::kill_child(1));
  int pid = 0;
  int fd = -1;
  ASSERT_EQ(bo::platform::start_child_captured(probe({"hang"}), 0, &pid, &fd), 0);
  EXPECT_TRUE(bo::platform::kill_child(pid));
  int status = 0;
  EXPECT_EQ(bo::platform::wait_child(pid, 5000, &status), 1);
  EXPECT_EQ(status, 128 + SIGKILL);
  // Once the result has been collected the system may give the number to another process, so the
  // call has to refuse it.
  EXPECT_FALSE(bo::platform::kill_child(pid));
  ::close(fd);
}

// A helper that answers request after request: what it is sent arrives on
// its standard input, its standard output comes back on the same socket,
// its standard error stays apart.
TEST(ProcessCapture, AConnectedChildReadsAndAnswersOnOneSocket) {
  int pid = 0;
  int fd = -1;
  ASSERT_EQ(bo::platform::start_child_connected(probe({"report", "to-out;", "to-err;"}), &pid, &fd),
            0);
  // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE that would
  // end the test program. The shutdown that follows is needed because the probe reads its input to
  // the end before it reports the count.
  ASSERT_EQ(::send(fd, "hello", 5, MSG_NOSIGNAL), 5);
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char block[256];
  // A stream socket may deliver the answer in pieces, so they are gathered until the child's side
  // closes. Each wait is limited to 10 seconds so that a silent child fails the test rather than
  // hanging it.
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "no answer";
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    answer.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = -1;
  EXPECT_EQ(bo::platform::wait_child(pid, 10000, &status), 1);
  EXPECT_EQ(status, 0);
  // The nice value depends on where the test runs, so it is cut off. The missing "to-err;" shows
  // that standard error stays off the socket, and stdin=5 counts the bytes of "hello".
  EXPECT_EQ(answer.substr(0, answer.find("|nice=")), "to-out;|stdin=5");
}

}  // namespace
