// The simulator leaves nothing in the temporary folder: the second site's
// gateway keeps its pieces inside the simulator's work folder and removes
// them when the simulator ends, and the program run without a folder
// removes the one it made for itself. A simulator killed outright leaves
// its files only in the work folder its owner removes.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/guarded_environment.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/site_sim.h"

namespace {

namespace fs = std::filesystem;

// The names in folder (none when it is missing).
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

std::size_t gateway_folders_in(const fs::path& folder) {
  std::size_t n = 0;
  for (const std::string& name : names_in(folder))
    if (name.rfind("site2-gateway-", 0) == 0) ++n;
  return n;
}

// Sets TMPDIR for the scope.
class Temp_Folder_Env {
 public:
  explicit Temp_Folder_Env(const fs::path& folder) {
    if (const char* was = ::getenv("TMPDIR")) previous_ = was;
    had_ = ::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~Temp_Folder_Env() {
    if (had_) {
      ::setenv("TMPDIR", previous_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::string previous_;
  bool had_ = false;
};

TEST(SitesimFolders, TheGatewayKeepsItsPiecesInTheWorkFolderAndRemovesThemAtTheEnd) {
  const fs::path root = aro::test::make_temp_subdir("sitesim-folders");
  const fs::path temp = root / "tmp";
  const fs::path work = root / "work";
  fs::create_directories(temp);
  fs::create_directories(work);
  Temp_Folder_Env env(temp);
  {
    sitesim::Site_Sim sim({work.string(), false});
    ASSERT_TRUE(sim.start()) << sim.error();
    EXPECT_EQ(gateway_folders_in(work), 1u);
    EXPECT_TRUE(names_in(temp).empty());
    // A restart makes the gateway again: the previous one's folder goes.
    sim.stop();
    ASSERT_TRUE(sim.start()) << sim.error();
    EXPECT_EQ(gateway_folders_in(work), 1u);
  }
  EXPECT_EQ(gateway_folders_in(work), 0u);
  EXPECT_TRUE(names_in(temp).empty());
}

// The simulator's program with TMPDIR set to temp (and its work folder as
// the argument, when given), ended by sig once it serves.
void run_and_end(const fs::path& temp, const std::string& work, int sig) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::map<std::string, std::string> environment = aro::test::environment_of_this_process();
  environment["TMPDIR"] = temp.string();
  aro::test::add_name_guard(environment);
  aro::test::Exec_Environment exec_environment(environment);
  char** const envp = exec_environment.envp();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (work.empty()) {
      ::execle(SITESIM_MAIN, SITESIM_MAIN, static_cast<char*>(nullptr), envp);
    } else {
      ::execle(SITESIM_MAIN, SITESIM_MAIN, work.c_str(), static_cast<char*>(nullptr), envp);
    }
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (text.find("\naccounts:\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(text.find("\naccounts:\n"), std::string::npos) << "the simulator did not serve";
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
}

TEST(SitesimFolders, TheProgramLeavesNothingInTheTemporaryFolder) {
  const fs::path root = aro::test::make_temp_subdir("sitesim-folders");
  const struct {
    const char* label;
    bool work_folder;
    int sig;
  } cases[] = {
      {"a work folder given, ended by SIGTERM", true, SIGTERM},
      {"a work folder given, ended by SIGINT", true, SIGINT},
      {"a work folder given, killed", true, SIGKILL},
      {"no work folder, ended by SIGTERM", false, SIGTERM},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path temp = root / ("tmp" + std::to_string(n));
    const fs::path work = root / ("work" + std::to_string(n++));
    fs::create_directories(temp);
    fs::create_directories(work);
    run_and_end(temp, c.work_folder ? work.string() : std::string(), c.sig);
    EXPECT_EQ(names_in(temp), std::vector<std::string>{});
    // Ended in order, the gateway removed its folder; killed, it is left
    // in the work folder, which its owner removes.
    EXPECT_EQ(gateway_folders_in(work), c.sig == SIGKILL ? 1u : 0u);
  }
}

}  // namespace
