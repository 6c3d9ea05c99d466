// Aro as a process with its basic module: an install run in utility mode
// from a folder whose name needs quoting, end to end against the
// simulator.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "host/basic/shell_integration.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/guarded_environment.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

namespace fs = std::filesystem;

class BasicProcess : public Basic_Fixture {};

// Runs the program to its end and folds the outcome into one number: the exit code, 128 plus the
// signal number for a child killed by a signal, -1 for one still running after 30 seconds, -2 if
// it could not be started.
int run(const std::vector<std::string>& words) {
  // argv needs writable char pointers, so they point into this private copy, which must not change
  // size while argv is in use.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  aro::test::Exec_Environment environment = aro::test::guarded_environment();
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environment.envp()) != 0) return -2;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended, so
  // the condition also collects the exit status.
  if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30))) {
    kill(pid, SIGKILL);
    // A killed child still has to be waited for, or it would stay behind as a zombie.
    waitpid(pid, &status, 0);
    return -1;
  }
  // For example, a child ended by signal 11 gives 139, which no test here can mistake for the
  // expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(BasicProcess, AnInstallRunRegistersThisCopyAndReportsIt) {
  // The space and the quote in the folder name force the Exec line to be quoted and escaped.
  const fs::path folder = make_temp_subdir("exe") / "A ro\"q";
  fs::create_directories(folder);
  const fs::path exe = folder / "Aro";
  fs::copy_file(ARO_EXE, exe);
  // An entry left by an earlier run would let the checks below pass without this install writing
  // anything.
  fs::remove(mev::svc::basic::url_scheme_entry_path());

  EXPECT_EQ(run({exe.string(), "--utils", "--install", "--arg", "pver=2.0.1.1200|rm=1"}), 0);

  const std::string entry = read_file(mev::svc::basic::url_scheme_entry_path());
  const std::size_t exec = entry.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << entry;
  // "\nExec=" is six characters long, and the search for the line's end starts one past the match
  // so that it skips the leading newline. In "A\nExec=x\n" the match is at 1 and the end at 8, so
  // one character is taken from position 7.
  const std::string value = entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6);
  EXPECT_EQ(mev::svc::basic::desktop_exec_arguments(value),
            (std::vector<std::string>{exe.string(), "%u"}));
  EXPECT_TRUE(fs::exists(mev::svc::basic::video_verb_entry_path()));
  const auto reports = journal().find(sitesim::Peer::product, "/ebo/log/acc", "POST");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, 200);
  EXPECT_NE(reports[0].body.find("\tAro\t2.0.1.1200\t"), std::string::npos);
  // The store was written as the module stopped, with the first-run markers.
  EXPECT_NE(read_file(fs::path(getenv("XDG_DATA_HOME")) / "Aro" / "config" / "cf.dat")
                .find("\"first_time_run\": \"true\""),
            std::string::npos);
}

TEST_F(BasicProcess, ANormalRunStartsTheBasicModuleBesideThePlugins) {
  const fs::path folder = make_temp_subdir("run");
  const fs::path exe = folder / "Aro";
  fs::copy_file(ARO_EXE, exe);
  fs::copy_file(ARO_TEST_MODULE, folder / "mev_ui.so");
  write_file(folder / "modules.conf", "mev_ui.name=ui\nmev_ui.run_test=1\nmev_ui.run=0\n");
  setenv("ARO_TEST_PLUGIN_CONF", (folder / "modules.conf").c_str(), 1);
  setenv("ARO_TEST_PLUGIN_LOG", (folder / "messages.log").c_str(), 1);
  const fs::path cf = fs::path(getenv("XDG_DATA_HOME")) / "Aro" / "config" / "cf.dat";
  // With the store gone beforehand, its presence at the end shows that this run wrote it.
  fs::remove(cf);

  EXPECT_EQ(run({exe.string(), "--single-instance=0"}), 0);
  // The plug-in heard the store's first broadcast, and the store was
  // written when the basic module stopped.
  const std::string log = read_file(folder / "messages.log");
  EXPECT_NE(log.find("ui internal.put-config"), std::string::npos) << log;
  EXPECT_NE(log.find("p3=1001"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(cf));
}

}  // namespace
}  // namespace aro::test
