/*
 * Runs a small probe program as a child to check how processes are started, waited for, released
 * and tied to their parent. The probe reports through a file or through its exit status, which the
 * tests compare with what they passed in. Starting gives 0 or a negative errno value. Waiting
 * gives 1 with a status, 0 when time runs out, and -1 when there is no result to take. Because
 * children outlive a failed check, the test with a grandchild sets up its own clean-up.
 */
#include "common/platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/system/process_start.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bo::platform::Child_Start;

const std::string PROBE = ARO_PROCESS_PROBE;

// EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a value.
int start(std::vector<std::string> argv, bool bind = false) {
  Child_Start s;
  s.argv = std::move(argv);
  s.die_with_parent = bind;
  int pid = 0;
  EXPECT_EQ(bo::platform::start_child(s, &pid), 0);
  return pid;
}

// Each argument ends with a NUL, so empty ones survive: "a\0\0" gives "a" and "". Bytes after the
// last NUL are left out.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    out.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// Signal 0 delivers nothing and only looks the process up. A zombie is still found, so this turns
// true only after the process has been reaped.
bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Process, ArgumentsArriveExactlyAsGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"with blank", "  leading and trailing  "},
      {"\"double\"", "'single'", "it's", "a\\\"b"},
      {"", "empty before"},
      {"$HOME", "`id`", "$(id)", "*", "; rm -rf /", "a|b", "> out"},
      {"ünïcødé 字", "tab\there", "new\nline"},
  };
  for (const auto& args : cases) {
    fs::path out = aro::test::make_temp_subdir("args") / "out";
    std::vector<std::string> argv = {PROBE, "args", out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = start(argv);
    int status = -1;
    ASSERT_EQ(bo::platform::wait_child(pid, 10000, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(split_nul(aro::test::read_file(out)), args);
  }
}

TEST(Process, ArgumentTextIsSplitWithQuotesKept) {
  fs::path dir = aro::test::make_temp_subdir("args text");
  fs::path out = dir / "out file";
  bo::utils::Process_Start s;
  s.application = PROBE;
  // The text holds the arguments without the program. The quotes keep the path, which has blanks
  // in it, in one piece, \" becomes a plain quote, and $HOME must arrive unexpanded.
  s.arguments = "args \"" + out.string() + "\" \"two words\" say\\\"hi $HOME";
  s.wait_ms = 10000;
  ASSERT_EQ(bo::utils::start_process_in_job(s), 0);
  // The probe writes to a temporary name and then renames it, so once the file exists its content
  // is complete.
  ASSERT_TRUE(aro::test::wait_for([&] { return fs::exists(out); }));
  EXPECT_EQ(split_nul(aro::test::read_file(out)),
            (std::vector<std::string>{"two words", "say\"hi", "$HOME"}));
}

TEST(Process, ExitStatusIsTheCodeOrTheSignal) {
  // An end by signal is reported as 128 plus its number, so signal 15 gives 143 and signal 6 gives
  // 134.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3},
      {{"exit", "255"}, 255},
      {{"signal", "15"}, 128 + SIGTERM},
      {{"signal", "6"}, 128 + SIGABRT},
  };
  for (const auto& [args, expected] : cases) {
    std::vector<std::string> argv = {PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = start(argv);
    int status = -1;
    ASSERT_EQ(bo::platform::wait_child(pid, 10000, &status), 1) << args[0] << " " << args[1];
    EXPECT_EQ(status, expected) << args[0] << " " << args[1];
    EXPECT_EQ(bo::platform::wait_child(pid, 0, &status), -1) << "the result is taken once";
  }
}

TEST(Process, StartFailuresAreErrnoValues) {
  fs::path dir = aro::test::make_temp_subdir("nonexec");
  // Without any execute permission a file is refused with EACCES, even for root.
  aro::test::write_file(dir / "data.txt", "not a program");
  ::chmod((dir / "data.txt").c_str(), 0644);
  // This file exists and may be executed, but the interpreter named in its first line does not
  // exist, and the kernel reports that as ENOENT too.
  aro::test::write_file(dir / "broken", "#!/nonexistent/interpreter\n");
  ::chmod((dir / "broken").c_str(), 0755);
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{}, -EINVAL},
      {{"aro-no-such-program-anywhere"}, -ENOENT},
      {{(dir / "missing").string()}, -ENOENT},
      {{(dir / "data.txt").string()}, -EACCES},
      {{dir.string()}, -EACCES},
      {{(dir / "broken").string()}, -ENOENT},
  };
  for (const auto& [argv, expected] : cases) {
    Child_Start s;
    s.argv = argv;
    int pid = 0;
    EXPECT_EQ(bo::platform::start_child(s, &pid), expected) << (argv.empty() ? "(empty)" : argv[0]);
  }
  bo::utils::Process_Start s;
  s.application = (dir / "missing").string();
  EXPECT_EQ(bo::utils::start_process_in_job(s), -ENOENT);
}

TEST(Process, WaitTimesOutWhileTheChildRunsAndReleasedChildrenAreReaped) {
  int pid = start({PROBE, "hang"});
  int status = -1;
  EXPECT_EQ(bo::platform::wait_child(pid, 50, &status), 0);
  // From here on the test gives up its claim to the result, so the process code has to reap the
  // child itself once it ends.
  bo::platform::release_child(pid);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Nobody waits for it any more; it must not stay behind as a zombie.
  EXPECT_TRUE(aro::test::wait_for([&] { return gone(pid); }));
}

// Three processes are involved: this test starts a probe, which starts a second probe that records
// its pid. Killing the first one shows whether the second goes with it.
TEST(Process, BoundChildDiesWithItsParentAndAnUnboundOneDoesNot) {
  // Orphans come to this process, so their end can be seen here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (bool bind : {true, false}) {
    fs::path pid_file = aro::test::make_temp_subdir("bound") / "pid";
    int parent = start({PROBE, "bound", pid_file.string(), bind ? "1" : "0"});
    // A failed ASSERT leaves the test at once, and this guard then kills and collects the parent.
    // It points at a local variable, so the deleter frees nothing.
    std::unique_ptr<int, void (*)(int*)> parent_guard(&parent, [](int* pid) {
      if (*pid > 0 && ::kill(*pid, SIGKILL) == 0) bo::platform::wait_child(*pid, -1, nullptr);
    });
    ASSERT_TRUE(aro::test::wait_for([&] { return fs::exists(pid_file); }));
    int grandchild = std::stoi(aro::test::read_file(pid_file));
    ASSERT_GT(grandchild, 0);
    // Whatever happens below, the grandchild does not outlive the test.
    std::unique_ptr<int, void (*)(int*)> reaper(&grandchild, [](int* pid) {
      int raw = 0;
      if (::kill(*pid, SIGKILL) == 0) ::waitpid(*pid, &raw, 0);
    });

    // SIGKILL gives the parent no chance to end its own child, so the grandchild's end can only
    // come from the binding.
    ASSERT_EQ(::kill(parent, SIGKILL), 0);
    int status = -1;
    ASSERT_EQ(bo::platform::wait_child(parent, 10000, &status), 1);
    EXPECT_EQ(status, 128 + SIGKILL);
    // The parent has been collected, so its number may be used again; zero tells the guard to
    // leave it alone.
    parent = 0;

    int raw = 0;
    if (bind) {
      pid_t got = 0;
      ASSERT_TRUE(aro::test::wait_for([&] {
        // This gives 0 while the grandchild runs and its pid once it has ended. An error gives -1,
        // which also stops the polling and is then caught by the comparison with the pid.
        got = ::waitpid(grandchild, &raw, WNOHANG);
        return got != 0;
      }));
      ASSERT_EQ(got, grandchild);
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
    } else {
      EXPECT_EQ(::waitpid(grandchild, &raw, WNOHANG), 0) << "an unbound child outlives its parent";
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, ElevatedStartRunsOnlyProgramsInTheUsersOwnFolder) {
  fs::path own = aro::test::make_temp_subdir("own");
  fs::copy_file(PROBE, own / "probe");
  fs::path out = own / "out";
  bo::utils::Elevated_Start ok;
  ok.program = (own / "probe").string();
  ok.parameters = "args \"" + out.string() + "\" \"x y\"";
  ok.wait_ms = 10000;
  EXPECT_EQ(bo::utils::run_elevated(ok), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return fs::exists(out); }));
  EXPECT_EQ(split_nul(aro::test::read_file(out)), std::vector<std::string>{"x y"});

  bo::utils::Elevated_Start foreign;
  // Only root can give a folder to another user, so that case is built here; other users take a
  // program from a system folder instead.
  if (::geteuid() == 0) {
    fs::path other = aro::test::make_temp_subdir("other");
    fs::copy_file(PROBE, other / "probe");
    // Only the folder changes hands and the copied program inside does not, so the refusal has to
    // come from the folder's owner.
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    foreign.program = (other / "probe").string();
  } else {
    foreign.program = "/bin/true";
  }
  foreign.parameters = "exit 0";
  EXPECT_EQ(bo::utils::run_elevated(foreign), -EACCES);

  bo::utils::Elevated_Start missing;
  // The folder is acceptable here, so the missing program is reported as -ENOENT and not as a
  // refusal.
  missing.program = (own / "nothing").string();
  EXPECT_EQ(bo::utils::run_elevated(missing), -ENOENT);
}

}  // namespace
