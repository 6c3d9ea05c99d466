// The driver's own judgement of the program it runs: every run's end
// counts, a stop past the program's own bound is a hang, and the program
// runs with the tests' name guard and without the desktop's message bus.
// A journey cut off (by ctest's time-out, its own limit or a signal) keeps
// its screen and log where it can and leaves nothing on the machine.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/journeys/driver/journey.h"
#include "tests/journeys/driver/time_limit.h"
#include "tests/support/guarded_environment.h"
#include "tests/support/test_env.h"

extern char** environ;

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

// A journey of cut_off_journey.cpp in a process of its own, as ctest runs
// one: with ctest's time-out in its environment, its failures kept in a
// folder of this test's, its output in a file.
class Cut_Off_Run {
 public:
  Cut_Off_Run(const std::string& journey, int ctest_timeout_s)
      : folder_(aro::test::make_temp_subdir("cut-off")) {
    const std::map<std::string, std::string> own = {
        {"ARO_JOURNEY_TIMEOUT_S", std::to_string(ctest_timeout_s)},
        {"ARO_JOURNEY_FAILURES", failures().string()},
        {"ARO_JOURNEY_CUT_OFF_RECORD", (folder_ / "record").string()}};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (own.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : own) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = JOURNEY_CUT_OFF_HELPER;
    std::string filter = "--gtest_filter=CutOffJourney." + journey;
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = output_file().string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    started_ = std::chrono::steady_clock::now();
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Cut_Off_Run() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  fs::path failures() const { return folder_ / "failures"; }
  fs::path output_file() const { return folder_ / "output"; }
  std::string output() const { return aro::test::read_file(output_file()); }

  // What its process would leave ("folder", "block", "program"), once its
  // program runs; empty when that did not come within the bound.
  std::map<std::string, std::string> left(std::chrono::milliseconds bound) {
    std::map<std::string, std::string> what;
    if (!aro::test::wait_for([&] { return fs::exists(folder_ / "record"); }, bound)) return what;
    std::ifstream in(folder_ / "record");
    for (std::string kind, value; in >> kind >> value;) what[kind] = value;
    return what;
  }

  // Whether it ended within the bound (counted from its start), and how.
  bool ended_within(std::chrono::milliseconds bound) {
    ended_ = aro::test::wait_for(
        [&] {
          const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
          return r == pid_ || r < 0;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            bound - (std::chrono::steady_clock::now() - started_)));
    return ended_;
  }
  int status() const { return status_; }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point started_;
};

// Nothing the cut-off journey's process made is left on the machine: its
// folder, the program's shared block and the program itself.
void expect_nothing_left(const std::map<std::string, std::string>& left) {
  const fs::path block = "/dev/shm" + left.at("block");
  const pid_t program = std::stoi(left.at("program"));
  EXPECT_TRUE(aro::test::wait_for(
      [&] {
        return !fs::exists(left.at("folder")) && !fs::exists(block) &&
               !fs::exists("/proc/" + std::to_string(program));
      },
      std::chrono::seconds(60)))
      << "left behind: " << (fs::exists(left.at("folder")) ? left.at("folder") + " " : "")
      << (fs::exists(block) ? block.string() + " " : "")
      << (fs::exists("/proc/" + std::to_string(program)) ? "the program" : "");
}

// The size of a kept file; 0 when there is none.
std::uintmax_t kept_bytes(const fs::path& file) {
  std::error_code none;
  const std::uintmax_t bytes = fs::file_size(file, none);
  return none ? 0 : bytes;
}

// What is left while the journey runs: the folder and the block are there
// to be swept.
void expect_there(const std::map<std::string, std::string>& left) {
  ASSERT_EQ(left.size(), 3u);
  EXPECT_TRUE(fs::exists(left.at("folder")));
  EXPECT_TRUE(fs::exists("/dev/shm" + left.at("block")));
}

TEST(JourneyCutOff, ASigtermMidJourneyLeavesNoFolderNoSharedBlockNoProgram) {
  Cut_Off_Run run("WaitsInADriverWait", 600);
  ASSERT_GT(run.pid(), 0);
  const auto left = run.left(std::chrono::seconds(120));
  ASSERT_NO_FATAL_FAILURE(expect_there(left)) << run.output();
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  ASSERT_TRUE(run.ended_within(std::chrono::seconds(180))) << run.output();
  expect_nothing_left(left);
}

// The journey's own limit passes while it waits: it fails with its screen
// and log kept, before ctest's time-out, and leaves nothing.
TEST(JourneyCutOff, AJourneyPastItsOwnLimitKeepsItsScreenAndLogAndLeavesNothing) {
  // The limit passes half a minute or so after the program shows.
  constexpr int kCtestTimeoutS = 75;
  static_assert(kCtestTimeoutS > Time_Limit::kJourneyMargin.count() + 30);
  Cut_Off_Run run("WaitsInADriverWait", kCtestTimeoutS);
  ASSERT_GT(run.pid(), 0);
  const auto left = run.left(std::chrono::seconds(kCtestTimeoutS));
  ASSERT_NO_FATAL_FAILURE(expect_there(left)) << run.output();
  ASSERT_TRUE(run.ended_within(std::chrono::seconds(kCtestTimeoutS))) << run.output();
  const std::string output = run.output();
  EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == 1) << run.status();
  EXPECT_NE(output.find("the journey's own limit passed (35 s of ctest's 75 s) while waiting until "
                        "it is cut off"),
            std::string::npos)
      << output;
  const fs::path kept = run.failures() / "CutOffJourney.WaitsInADriverWait";
  EXPECT_GT(kept_bytes(kept / "screen.png"), 0u);
  EXPECT_GT(kept_bytes(kept / "Aro.log"), 0u);
  expect_nothing_left(left);
}

// A journey stuck outside the driver's waits is ended just before ctest's
// time-out, with the program's log kept.
TEST(JourneyCutOff, AJourneyStuckPastItsLastLimitKeepsItsLogAndLeavesNothing) {
  constexpr int kCtestTimeoutS = 75;
  Cut_Off_Run run("IsStuckOutsideTheDriversWaits", kCtestTimeoutS);
  ASSERT_GT(run.pid(), 0);
  const auto left = run.left(std::chrono::seconds(kCtestTimeoutS));
  ASSERT_NO_FATAL_FAILURE(expect_there(left)) << run.output();
  ASSERT_TRUE(run.ended_within(std::chrono::seconds(kCtestTimeoutS))) << run.output();
  EXPECT_NE(run.output().find("Journey: stuck past its last limit (65 s of ctest's 75 s)"),
            std::string::npos)
      << run.output();
  const fs::path kept = run.failures() / "CutOffJourney.IsStuckOutsideTheDriversWaits";
  EXPECT_GT(kept_bytes(kept / "Aro.log"), 0u);
  EXPECT_TRUE(fs::exists(kept / "aro.out"));
  expect_nothing_left(left);
}

// The driver's process aborts mid-journey: ctest would show no more than
// "Subprocess aborted"; its output names the journey, the wait under way,
// how the program is and the end of the program's log.
TEST(JourneyCutOff, AnAbortMidJourneySaysWhereAndLeavesNothing) {
  Cut_Off_Run run("AbortsInADriverWait", 600);
  ASSERT_GT(run.pid(), 0);
  const auto left = run.left(std::chrono::seconds(120));
  ASSERT_NO_FATAL_FAILURE(expect_there(left)) << run.output();
  ASSERT_TRUE(run.ended_within(std::chrono::seconds(180))) << run.output();
  EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGABRT) << run.status();
  const std::string output = run.output();
  for (const std::string& words : std::vector<std::string>{
           "Journey: the driver's process ends by signal 6 (SIGABRT)",
           "Journey CutOffJourney.AbortsInADriverWait: the last wait of the driver, until it "
           "aborts,",
           "the program (process " + left.at("program") + ") runs", "--- the end of "}) {
    EXPECT_NE(output.find(words), std::string::npos) << words << "\n" << output;
  }
  expect_nothing_left(left);
}

}  // namespace
}  // namespace aro::journey
