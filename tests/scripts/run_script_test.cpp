// scripts/run over a built tree: it starts at once (no configure step, one
// package query, no apt), and the terminal gets only what a person needs —
// the accounts, where the logs are, and errors — while the build's and the
// program's chatter go to the files it names.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/guarded_environment.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using aro::test::read_file;
using aro::test::write_file;

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/usr/bin/env bash\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Run_Case {
  const char* name;
  bool build_fails;
  int program_status;
  int run_status;
  // What the terminal must show beside the accounts and the log's place.
  std::vector<const char*> shown;
};

void PrintTo(const Run_Case& c, std::ostream* os) { *os << c.name; }

class RunScript : public testing::TestWithParam<Run_Case> {
 protected:
  void SetUp() override {
    root_ = aro::test::make_temp_subdir("run-script");
    build_ = root_ / "build";
    // A configured, built tree as far as CMake and Ninja can tell. Its
    // cache names another source folder, so configuring it again fails.
    write_file(build_ / "CMakeCache.txt",
               "CMAKE_PROJECT_NAME:STATIC=Aro\n"
               "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n"
               "CMAKE_GENERATOR:INTERNAL=Ninja\n"
               "CMAKE_MAKE_PROGRAM:FILEPATH=" MAKE_PROGRAM
               "\n"
               "CMAKE_HOME_DIRECTORY:INTERNAL=" +
                   build_.string() + "\n");
    const bool fails = GetParam().build_fails;
    write_file(build_ / "build.ninja",
               fails ? "rule cc\n  command = echo 'compile error: no such member'; false\n"
                       "build broken: cc\ndefault broken\n"
                     : "build all: phony\ndefault all\n");
    // The program: a start's worth of chatter on both streams, then the
    // case's exit.
    write_script(build_ / "bin" / "Aro",
                 "for i in $(seq 200); do echo \"chatter $i\"; echo \"noise $i\" >&2; done\n"
                 "[ " +
                     std::to_string(GetParam().program_status) +
                     " -eq 0 ] || echo 'Aro: cannot open the display' >&2\n"
                     "exit " +
                     std::to_string(GetParam().program_status) + "\n");
    // The simulator, with the tests' name guard loaded first.
    std::map<std::string, std::string> guard;
    for (const char* name : {"LD_PRELOAD", "ASAN_OPTIONS"})
      if (const char* value = std::getenv(name)) guard[name] = value;
    aro::test::add_name_guard(guard);
    std::string exports;
    for (const auto& [name, value] : guard) exports += "export " + name + "='" + value + "'\n";
    write_script(build_ / "bin" / "sitesim", exports + "exec '" SITESIM_MAIN "' \"$@\"\n");
    // The package tools: every package is present; each call is noted.
    calls_ = root_ / "calls";
    const fs::path tools = root_ / "tools";
    write_script(tools / "dpkg-query", "echo dpkg-query >>" + calls_.string() +
                                           "\n"
                                           "format=${2#-f=}; shift 2\n"
                                           "for p in \"$@\"; do\n"
                                           "  line=${format//'${Package}'/$p}\n"
                                           "  printf \"${line//'${db:Status-Status}'/installed}\"\n"
                                           "done\n");
    for (const char* tool : {"apt-get", "sudo"})
      write_script(tools / tool,
                   std::string("echo ") + tool + " >>" + calls_.string() + "\nexit 1\n");
    path_ = tools.string() + ":" + std::getenv("PATH");
  }

  // Runs scripts/run to its end; the terminal's text (both streams).
  std::string run(int& status) {
    const fs::path terminal = root_ / "terminal";
    const std::string command = "env PATH='" + path_ + "' ARO_BUILD_DIR='" + build_.string() +
                                "' ARO_JOBS=1 DISPLAY=:99 '" +
                                (aro::test::source_dir() / "scripts" / "run").string() + "' >'" +
                                terminal.string() + "' 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return read_file(terminal);
  }

  fs::path root_, build_, calls_;
  std::string path_;
};

TEST_P(RunScript, ShowsOnlyWhatAPersonNeeds) {
  const Run_Case& c = GetParam();
  int status = 0;
  const std::string terminal = run(status);
  SCOPED_TRACE("the terminal:\n" + terminal);
  EXPECT_EQ(status, c.run_status);

  // The packages are checked with one query, and nothing is installed.
  EXPECT_EQ(fs::exists(calls_) ? read_file(calls_) : "", "dpkg-query\n");

  for (const char* text : c.shown) EXPECT_NE(terminal.find(text), std::string::npos) << text;
  // The build's and the program's chatter stay in their files.
  EXPECT_EQ(terminal.find("chatter 1\n"), std::string::npos);
  EXPECT_EQ(terminal.find("noise 1\n"), std::string::npos);
  // A failure shows the last of the output besides.
  if (c.build_fails || c.program_status != 0) return;

  // Every line is the script's own or an account.
  for (const std::string& line : lines_of(terminal))
    if (line.rfind("run: ", 0) != 0 && line.rfind("  ", 0) != 0)
      ADD_FAILURE() << "a line the person does not need: " << line;
  EXPECT_NE(terminal.find("  first site   alice / alice-pw"), std::string::npos);
  EXPECT_NE(terminal.find("run: Aro's log: " + (build_ / "bin" / "Aro.log").string()),
            std::string::npos);
  const std::string output = read_file(build_ / "run-output.log");
  EXPECT_NE(output.find("chatter 200\n"), std::string::npos);
  EXPECT_NE(output.find("noise 200\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunScript,
    testing::Values(Run_Case{"Built", false, 0, 0, {}},
                    // The program's last words and its status reach the terminal.
                    Run_Case{"ProgramFails",
                             false,
                             3,
                             3,
                             {"Aro: cannot open the display\n", "run: Aro ended with status 3"}},
                    Run_Case{"BuildFails",
                             true,
                             0,
                             1,
                             {"compile error: no such member\n", "run: the build failed"}}),
    [](const testing::TestParamInfo<Run_Case>& info) { return std::string(info.param.name); });

}  // namespace
