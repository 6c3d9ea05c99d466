// The driver's own judgement of the program it runs: every run's end
// counts, a stop past the program's own bound is a hang, and the program
// runs with the tests' name guard and without the desktop's message bus.

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/journeys/driver/journey.h"
#include "tests/support/guarded_environment.h"

namespace aro::journey {
namespace {

class DriverJourney : public Journey {};

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(DriverJourney, ARunThatEndsBadlyBeforeARestartIsJudged) {
  // The first run crashes; the journey starts the program again and the
  // second run ends well.
  ASSERT_EQ(::kill(app().pid(), SIGABRT), 0);
  app().wait_until("the first run has ended", [&] { return !app().running(); });
  app().start();
  app().stop();
  const std::string fault = app().take_ending_fault();
  EXPECT_NE(fault.find("run 1: it ended by signal 6"), std::string::npos) << fault;
  EXPECT_EQ(fault.find("run 2"), std::string::npos) << fault;
}

TEST_F(DriverJourney, AStopPastTheProgramsOwnBoundIsAHang) {
  // A program that no longer runs at all (stopped) cannot end at SIGTERM:
  // the driver waits the program's bound (here 1 s) and a margin, no more.
  app().stop();
  Program_Options options;
  options.settings["signal_stop_deadline_ms"] = "1000";
  app().start(options);
  ASSERT_EQ(::kill(app().pid(), SIGSTOP), 0);
  app().stop();
  const std::string fault = app().take_ending_fault();
  EXPECT_NE(fault.find("run 2: it did not end within 8.00 s of SIGTERM"), std::string::npos)
      << fault;
}

TEST_F(DriverJourney, TheProgramRunsWithTheNameGuardAndNoDesktopBus) {
  EXPECT_TRUE(aro::test::runs_name_guard(app().pid()));
  std::string environment = "\n" + proc_file(app().pid(), "environ");
  for (char& c : environment) c = c == '\0' ? '\n' : c;
  EXPECT_NE(environment.find("\nDBUS_SESSION_BUS_ADDRESS=unix:path=" +
                             (folder() / "no-session-bus").string() + "\n"),
            std::string::npos)
      << environment;
}

}  // namespace
}  // namespace aro::journey
