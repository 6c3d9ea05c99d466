// The developer console of a running Aro, through pipes: its commands
// reach the host and "exit" ends the program the normal way.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/console/command_interpretor.h"
#include "tests/host/detector/detector_test_support.h"
#include "tests/host/detector/process_test_support.h"

namespace {

using detector_test::Aro_Process;

class ConsoleProcess : public detector_test::Detector_Fixture {};

// Aro with its developer console on pipes: lines typed into in, what the
// console writes read from err.
class Console_Aro {
 public:
  ~Console_Aro() { close_pipes(); }

  bool start() {
    int in[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool started =
        aro_.start({"--single-instance=0", "--enable-shell=3"}, {}, in[0], null, err[1]);
    close(in[0]);
    close(err[1]);
    close(null);
    in_ = in[1];
    err_ = err[0];
    return started;
  }
  bool type(const std::string& text) {
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Reads what the console writes until it writes until (empty: until it
  // ends), bounded.
  std::string read(const std::string& until = {}) {
    for (;;) {
      if (!until.empty() && out_.find(until) != std::string::npos) break;
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      char chunk[4096];
      const ssize_t n = ::read(err_, chunk, sizeof(chunk));
      if (n <= 0) break;
      out_.append(chunk, static_cast<std::size_t>(n));
    }
    return out_;
  }
  // The raw wait status once the program ended (bounded).
  bool wait(int* status) {
    close_pipes();
    return aro_.wait(status);
  }
  pid_t pid() const { return aro_.pid(); }

 private:
  void close_pipes() {
    if (in_ >= 0) close(in_);
    if (err_ >= 0) close(err_);
    in_ = err_ = -1;
  }

  Aro_Process aro_;
  int in_ = -1;
  int err_ = -1;
  std::string out_;
};

TEST_F(ConsoleProcess, CommandsThroughAPipeAndExit) {
  Console_Aro aro;
  ASSERT_TRUE(aro.start());
  // Typed at once, while the program may still be starting.
  ASSERT_TRUE(aro.type("sm list\nnosuch\nsm nosuch\n" + std::string(3000, 'x') + "\nhelp\nexit\n"));
  const std::string out = aro.read();
  int status = 0;
  ASSERT_TRUE(aro.wait(&status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("Welcome"), std::string::npos);
  EXPECT_NE(out.find("] [desktop]"), std::string::npos);
  EXPECT_NE(out.find("name='detector' nick='detector'"), std::string::npos) << out;
  EXPECT_NE(out.find(bo::common::Command_Interpretor::unknown_command_text), std::string::npos);
  EXPECT_NE(out.find(bo::common::Command_Interpretor::long_line_text), std::string::npos);
  EXPECT_NE(out.find("allowed commands:\n\nexit\nhelp\nmodule\nsm\n"), std::string::npos);

  // The detector's last log report went out as the program stopped.
  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(reports().back().flag, 10000000u);
}

TEST_F(ConsoleProcess, EndingSignalsStopTheProgramAsExitDoes) {
  // A desktop logout (SIGTERM) once ended the program at once: no module
  // stopped and the last log report never went out.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    sim().reset();
    Console_Aro aro;
    ASSERT_TRUE(aro.start());
    // Running once the console greets.
    const std::string out = aro.read("Welcome");
    ASSERT_NE(out.find("Welcome"), std::string::npos) << out;
    ASSERT_EQ(kill(aro.pid(), signal), 0);
    int status = 0;
    ASSERT_TRUE(aro.wait(&status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(wait_reports(1));
    EXPECT_EQ(reports().back().flag, 10000000u);
  }
}

}  // namespace
