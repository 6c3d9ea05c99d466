// The real plug-in file: its startup export, its life cycle under the
// harness with the plug-in's own application object, and the hand-over of
// a second start's command text between two real Aro processes.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"
#include "common/platform/instance_channel.h"
#include "tests/support/guarded_environment.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

Module_Startup plugin_startup() {
  void* handle = dlopen(MEV_GUI_FILE, RTLD_NOW | RTLD_LOCAL);
  return handle ? reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup")) : nullptr;
}

TEST(GuiPlugin, StartupFillsTheOneModuleDescriptor) {
  Module_Startup startup = plugin_startup();
  ASSERT_NE(startup, nullptr);
  const struct {
    const char* label;
    int index;
    int host_flags;
    int result;
    int flags;
    bool callback;
  } cases[] = {
      {"callback wanted", 0, 0x10, 0, 0x10, true},
      {"other bits dropped", 0, 0x37, 0, 0x10, true},
      {"no callback wanted", 0, 0x20, 0, 0, false},
      {"negative index counts as 0", -1, 0x10, 0, 0x10, true},
      {"second module", 1, 0x10, -1, 0x10, false},
  };
  for (const auto& c : cases) {
    Module_Descriptor d{};
    d.flags = c.host_flags;
    d.reserved[0] = 'x';
    d.order = 7;
    ASSERT_EQ(startup(&d, c.index), c.result) << c.label;
    if (c.result < 0) {
      EXPECT_EQ(d.order, 7) << c.label << ": nothing written";
      EXPECT_EQ(d.flags, c.host_flags) << c.label;
      continue;
    }
    EXPECT_EQ(d.flags, c.flags) << c.label;
    EXPECT_EQ(d.callback != nullptr, c.callback) << c.label;
    EXPECT_EQ(d.version, Version(2, 0, 1, 1200));
    EXPECT_EQ(d.id, 100000);
    EXPECT_EQ(d.order, 100000);
    EXPECT_STREQ(d.family, "MEV");
    EXPECT_STREQ(d.name, "gui");
    EXPECT_STREQ(d.nick, "mev_gui");
    EXPECT_EQ(d.reserved[0], '\0');
  }
  EXPECT_EQ(startup(nullptr, 0), -1);
}

// The defined symbols of an object file or library (nm's listing, names
// demangled); empty when nm cannot be run.
std::string defined_symbols(const std::string& file) {
  const fs::path out = aro::test::make_temp_subdir("nm") / "symbols.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string tool = "nm";
  std::string demangle = "-C";
  std::string defined = "--defined-only";
  std::string target = file;
  char* argv[] = {tool.data(), demangle.data(), defined.data(), target.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "nm", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return aro::test::read_file(out);
}

// The trace the tests' stand-in clients keep is test code: the library the
// plug-in is linked from holds none of it.
TEST(GuiPlugin, TheWindowLibraryHoldsNoTestCode) {
  const std::string symbols = defined_symbols(ARO_GUI_LIBRARY);
  ASSERT_NE(symbols.find("QMainClient::"), std::string::npos) << "nm gave no listing";
  EXPECT_EQ(symbols.find("stub_trace::"), std::string::npos);
}

TEST(GuiPlugin, LifeCycleUnderTheHarnessEndsOnAStopFromAnotherThread) {
  aro::test::Plugin_Harness host;
  ASSERT_EQ(host.load(MEV_GUI_FILE), 0);
  Memory_Buffer command(nullptr, 64, 1);
  static int argc = 1;
  static char arg0[] = "Aro";
  static char* argv[] = {arg0, nullptr};
  ASSERT_EQ(
      host.send("internal.init", reinterpret_cast<std::intptr_t>(&command), 0,
                reinterpret_cast<std::intptr_t>(&argc), reinterpret_cast<std::intptr_t>(argv)),
      0);
  // The plug-in made the process's application object.
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(host.send("internal.start"), 0);
  EXPECT_EQ(host.send("internal.run-test"), 1);

  std::string shown;
  std::future<int> stopped;
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible()) shown += widget->objectName().toStdString();
    stopped = host.send_from_thread("internal.stop");
  });
  EXPECT_EQ(host.send("internal.run"), 0);
  ASSERT_TRUE(stopped.valid());
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_EQ(shown, "MainFrame");
  // Deleted on this thread once the loop had returned.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(host.send("internal.stop"), -1);
  EXPECT_EQ(host.send("internal.fini"), -1);
}

// An Aro process started from a copy in a folder of its own; it reaches
// no server outside this machine.
class Aro_Process {
 public:
  Aro_Process(const fs::path& dir, const std::vector<std::string>& args) {
    aro::test::keep_servers_local();
    const std::string exe = (dir / "Aro").string();
    std::vector<std::string> words = {exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    aro::test::Exec_Environment environment = aro::test::guarded_environment();
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environment.envp()) != 0)
      pid_ = 0;
  }
  ~Aro_Process() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit code once ended within the time-out, else -1.
  int wait(std::chrono::milliseconds timeout) {
    int status = 0;
    if (!aro::test::wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout))
      return -1;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool running() { return !ended_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = 0;
  bool ended_ = false;
};

TEST(GuiPlugin, SecondStartHandsItsTextToTheRunningWindowAndExits) {
  const fs::path dir = aro::test::make_temp_subdir("aro-gui");
  fs::copy_file(ARO_EXE, dir / "Aro");
  fs::copy_file(MEV_GUI_FILE, dir / "mev_gui.so");

  // A socket file left by an earlier, killed program would look like a
  // listening first program.
  const fs::path socket = bo::platform::instance_socket_path("Aro");
  fs::remove(socket);
  Aro_Process first(dir, {});
  ASSERT_TRUE(first.started());
  // Listening once the window module has been initialised.
  ASSERT_TRUE(aro::test::wait_for([&] { return fs::exists(socket) || !first.running(); },
                                  std::chrono::seconds(30)));
  ASSERT_TRUE(first.running());
  // The tests' name guard is in the program, as in the test itself.
  EXPECT_TRUE(aro::test::runs_name_guard(first.pid()));

  Aro_Process second(dir, {"aro://|editvideo|explorer|files|systemmenu|/tmp/a b.mp4|"});
  ASSERT_TRUE(second.started());
  // Exit code 0: the running window took the text (1 would mean it did not
  // answer).
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(first.running());
}

TEST(GuiPlugin, SecondStartWithTheExitLinkEndsTheRunningProgramCleanly) {
  const fs::path dir = aro::test::make_temp_subdir("aro-gui-exit");
  fs::copy_file(ARO_EXE, dir / "Aro");
  fs::copy_file(MEV_GUI_FILE, dir / "mev_gui.so");

  // A socket file left by an earlier, killed program would look like a
  // listening first program.
  const fs::path socket = bo::platform::instance_socket_path("Aro");
  fs::remove(socket);
  Aro_Process first(dir, {});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(aro::test::wait_for([&] { return fs::exists(socket) || !first.running(); },
                                  std::chrono::seconds(30)));
  ASSERT_TRUE(first.running());

  Aro_Process second(dir, {"aro://|exit|"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0);
  // The window's orderly way out: the first program ends by itself, with 0.
  EXPECT_EQ(first.wait(std::chrono::seconds(30)), 0);
}

}  // namespace
