// Aro as a process: copies of the executable and of test modules in a
// temporary folder, started with an argument vector.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>

#include "common/platform/instance_channel.h"
#include "tests/host/host_test_support.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace {

using aro::test::Module_Folder;
using Names = std::vector<std::string>;

// Runs the folder's Aro copy and returns its exit code (-1 when it did not
// end in time and was killed).
int run_aro(const Module_Folder& folder, const std::vector<std::string>& args) {
  const std::string exe = (folder.exe_dir() / "Aro").string();
  std::filesystem::copy_file(ARO_EXE, exe, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -2;
  int status = 0;
  const bool ended = aro::test::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                         std::chrono::seconds(30));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HostProcess, ExitCodes) {
  const struct {
    const char* label;
    std::map<std::string, std::string> module;  // empty: no module file
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {"run", {{"run_test", "1"}, {"run", "0"}}, {"--single-instance=0", "a b"}, 0},
      {"refused init", {{"init", "-1"}}, {}, 1},
      // The built-in basic service always runs, so only a forced service
      // that no module serves leaves nothing to run.
      {"no module for the forced service", {}, {"--service-id=7"}, 0},
      {"utility run without a module", {}, {"--utils"}, 0},
      {"crash report refused on purpose",
       {{"init", "-1"}, {"id", "101"}, {"order", "100"}},
       {"--crash-report"},
       0},
  };
  for (const auto& c : cases) {
    Module_Folder folder;
    if (!c.module.empty()) folder.add("mev_m", c.module);
    EXPECT_EQ(run_aro(folder, c.args), c.exit_code) << c.label;
  }
}

TEST(HostProcess, ModulesGetTheRealArgumentsAndTheWholeLifeCycle) {
  Module_Folder folder;
  folder.add("mev_m", {{"run_test", "1"}, {"run", "0"}});
  ASSERT_EQ(run_aro(folder, {"--single-instance=0", "/tmp/a clip.mp4"}), 0);
  EXPECT_EQ(folder.sequence({"internal.init", "internal.start", "internal.run", "internal.stop",
                             "internal.fini"}),
            (Names{"m internal.init", "m internal.start", "m internal.run", "m internal.stop",
                   "m internal.fini"}));
  // The module may hear the built-in services' broadcasts before its own init.
  const auto log = folder.log();
  const auto init = std::find_if(log.begin(), log.end(),
                                 [](const auto& line) { return line.message == "internal.init"; });
  ASSERT_NE(init, log.end());
  EXPECT_EQ(init->fields.at("argc"), "3");
  EXPECT_EQ(init->fields.at("argv"),
            (folder.exe_dir() / "Aro").string() + "|--single-instance=0|/tmp/a clip.mp4");
  EXPECT_EQ(init->fields.at("text"), "--single-instance=0 /tmp/a clip.mp4");
}

TEST(HostProcess, SecondStartHandsItsCommandToTheRunningInstance) {
  bo::platform::Instance_Lock lock;
  ASSERT_EQ(lock.lock("Aro"), 0);
  Module_Folder folder;
  folder.add("mev_m", {{"run_test", "1"}, {"run", "0"}});

  // The lock is held but nobody listens: the text is lost, and said so.
  EXPECT_EQ(run_aro(folder, {}), 1);

  std::mutex received_lock;
  std::vector<std::pair<uint32_t, std::string>> received;
  bo::platform::Instance_Listener listener;
  ASSERT_EQ(listener.start("Aro",
                           [&](uint32_t code, std::string bytes) {
                             std::lock_guard<std::mutex> g(received_lock);
                             received.emplace_back(code, std::move(bytes));
                           }),
            0);
  EXPECT_EQ(run_aro(folder, {}), 0);
  EXPECT_EQ(run_aro(folder, {"aro://|editvideo|f|", "--x"}), 0);
  listener.stop();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], std::make_pair(100u, std::string("Aro://|user|")));
  EXPECT_EQ(received[1], std::make_pair(100u, std::string("aro://|editvideo|f| --x")));
  EXPECT_TRUE(folder.log().empty()) << "a handing-over start loads no module";
}

}  // namespace
