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

TEST_F(ConsoleProcess, CommandsThroughAPipeAndExit) {
  int in[2];
  int err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Aro_Process aro;
  ASSERT_TRUE(aro.start({"--single-instance=0", "--enable-shell=3"}, {}, in[0], null, err[1]));
  close(in[0]);
  close(err[1]);
  close(null);
  // Typed at once, while the program may still be starting.
  const std::string typed =
      "sm list\nnosuch\nsm nosuch\n" + std::string(3000, 'x') + "\nhelp\nexit\n";
  ASSERT_EQ(write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  std::string out;
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(err[0], chunk, sizeof(chunk));
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  close(err[0]);
  close(in[1]);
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
    int in[2];
    int err[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Aro_Process aro;
    ASSERT_TRUE(aro.start({"--single-instance=0", "--enable-shell=3"}, {}, in[0], null, err[1]));
    close(in[0]);
    close(err[1]);
    close(null);
    // Running once the console greets.
    std::string out;
    while (out.find("Welcome") == std::string::npos) {
      pollfd p{err[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      char chunk[4096];
      const ssize_t n = read(err[0], chunk, sizeof(chunk));
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    ASSERT_NE(out.find("Welcome"), std::string::npos) << out;
    ASSERT_EQ(kill(aro.pid(), signal), 0);
    int status = 0;
    ASSERT_TRUE(aro.wait(&status));
    close(err[0]);
    close(in[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(wait_reports(1));
    EXPECT_EQ(reports().back().flag, 10000000u);
  }
}

}  // namespace
