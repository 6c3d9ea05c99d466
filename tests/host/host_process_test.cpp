// Aro as a process: copies of the executable and of test modules in a
// temporary folder, started with an argument vector.

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "common/platform/instance_channel.h"
#include "tests/host/host_test_support.h"
#include "tests/support/guarded_environment.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

using aro::test::Module_Folder;
using Names = std::vector<std::string>;

// Starts the folder's Aro copy; its standard error goes to err_file when
// one is given. The process id, or -1.
pid_t start_aro(const Module_Folder& folder, const std::vector<std::string>& args,
                const std::string& err_file = {}) {
  // The built-in services reach no server outside this machine.
  aro::test::keep_servers_local();
  const std::string exe = (folder.exe_dir() / "Aro").string();
  std::filesystem::copy_file(ARO_EXE, exe, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!err_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  pid_t pid = 0;
  aro::test::Exec_Environment environment = aro::test::guarded_environment();
  const int spawned =
      posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environment.envp());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for a started Aro and returns its exit code (-1 when it did not end
// in time and was killed).
int wait_aro(pid_t pid) {
  if (pid < 0) return -2;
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

// Runs the folder's Aro copy and returns its exit code.
int run_aro(const Module_Folder& folder, const std::vector<std::string>& args) {
  return wait_aro(start_aro(folder, args));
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
      {"utility run without a module", {}, {"--utils"}, 0},
      // The built-in detector always runs, so a run without any plug-in
      // goes on until it is told to exit; a utility run ends through the
      // utility's refused init.
      {"utility run refused on purpose",
       {{"init", "-1"}, {"id", "1001"}, {"order", "2000"}},
       {"--utils"},
       0},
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

  {
    // The lock is held but nobody listens: the text is lost, and said so.
    aro::test::Scoped_Settings settings({{"hand_over_timeout_ms", "200"}});
    EXPECT_EQ(run_aro(folder, {}), 1);
  }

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

// Starts Aro with a module that runs until it is stopped and waits until it
// runs; the process id, or -1.
pid_t start_running_aro(const Module_Folder& folder) {
  const pid_t pid = start_aro(folder, {"--single-instance=0"});
  const bool running = aro::test::wait_for(
      [&] {
        const auto seen = folder.sequence({"internal.run"});
        return !seen.empty();
      },
      std::chrono::seconds(20));
  if (running) return pid;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(HostProcess, EndingSignalsRunTheSameStopAsTheConsolesExit) {
  // A desktop logout sends SIGTERM, a terminal SIGINT or SIGHUP: each once
  // ended the process at once, without any module's stop.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    Module_Folder folder;
    folder.add("mev_m", {{"run_test", "1"}, {"run", "wait"}});
    const pid_t pid = start_running_aro(folder);
    ASSERT_GT(pid, 0) << signal;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(wait_aro(pid), 0) << signal;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3)) << signal;
    EXPECT_EQ(
        folder.sequence({"internal.run", "internal.pre-stop", "internal.stop", "internal.fini"}),
        (Names{"m internal.run", "m internal.pre-stop", "m internal.stop", "m internal.fini"}))
        << signal;
  }
}

// The program reaches no name server unseen: the tests' name guard is in
// it, as in the test itself.
TEST(HostProcess, TheStartedProgramRunsWithTheTestsNameGuard) {
  Module_Folder folder;
  folder.add("mev_m", {{"run_test", "1"}, {"run", "wait"}});
  const pid_t pid = start_running_aro(folder);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(aro::test::runs_name_guard(pid));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_aro(pid), 0);
}

// The shared block through which the program meets the accelerator: the
// run that made it removes it as it ends; one that was there before it
// started (the accelerator's) is left.
TEST(HostProcess, TheSharedBlockARunMadeGoesWithIt) {
  const std::string name = "/aro-host-test-" + std::to_string(::getpid());
  const std::string object = "/dev/shm" + name;
  aro::test::Scoped_Settings settings({{"peer_block_name", name}});
  for (const bool there_before : {false, true}) {
    SCOPED_TRACE(there_before ? "there before" : "made by the run");
    ::shm_unlink(name.c_str());
    if (there_before) {
      const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, 4096), 0);
      ::close(fd);
    }
    Module_Folder folder;
    folder.add("mev_m", {{"run_test", "1"}, {"run", "wait"}});
    const pid_t pid = start_running_aro(folder);
    ASSERT_GT(pid, 0);
    // The built-in services open the block as they start.
    EXPECT_TRUE(aro::test::wait_for([&] { return std::filesystem::exists(object); },
                                    std::chrono::seconds(20)));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_aro(pid), 0);
    EXPECT_EQ(std::filesystem::exists(object), there_before);
  }
  ::shm_unlink(name.c_str());
}

// The process ends at the deadline without its modules' stops, yet the
// shared block it made goes with it.
TEST(HostProcess, AStopThatDoesNotEndIsCutOffAtTheDeadline) {
  const std::string name = "/aro-host-cut-" + std::to_string(::getpid());
  const std::string object = "/dev/shm" + name;
  aro::test::Scoped_Settings settings(
      {{"signal_stop_deadline_ms", "800"}, {"peer_block_name", name}});
  for (const char* hang : {"internal.pre-stop", "internal.fini"}) {
    ::shm_unlink(name.c_str());
    Module_Folder folder;
    folder.add("mev_m", {{"run_test", "1"}, {"run", "wait"}, {"hang_on", hang}});
    const pid_t pid = start_running_aro(folder);
    ASSERT_GT(pid, 0) << hang;
    EXPECT_TRUE(aro::test::wait_for([&] { return std::filesystem::exists(object); },
                                    std::chrono::seconds(20)))
        << hang;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_aro(pid), 128 + SIGTERM) << hang;
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(took, std::chrono::milliseconds(700)) << hang;
    EXPECT_LT(took, std::chrono::seconds(5)) << hang;
    EXPECT_FALSE(std::filesystem::exists(object)) << hang;
  }
  ::shm_unlink(name.c_str());
}

// A running instance played by the test: a bare socket at the channel's
// place, so the test decides when connections are taken and answered.
class Fake_Instance {
 public:
  Fake_Instance() {
    address_.sun_family = AF_UNIX;
    std::snprintf(address_.sun_path, sizeof(address_.sun_path), "%s",
                  bo::platform::instance_socket_path("Aro").c_str());
    unlink(address_.sun_path);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)) != 0 ||
        listen(fd_, 8) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Fake_Instance() {
    if (fd_ >= 0) close(fd_);
    unlink(address_.sun_path);
  }
  bool ok() const { return fd_ >= 0; }

  // Takes the next connection and reads its whole frame; the connection,
  // or -1 when none came within the wait.
  int take(std::string& text) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    unsigned char header[8];
    if (peer < 0 || !read_exactly(peer, header, sizeof(header))) return -1;
    const uint32_t length =
        header[4] | header[5] << 8 | header[6] << 16 | uint32_t(header[7]) << 24;
    text.assign(length, '\0');
    if (!read_exactly(peer, text.data(), length)) return -1;
    return peer;
  }

 private:
  static bool read_exactly(int fd, void* into, std::size_t size) {
    char* p = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t n = read(fd, p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  sockaddr_un address_{};
  int fd_ = -1;
};

// Where a copy of a plug-in file is cut off.
enum class Cut { none, empty, at_4_kib, mid_text, one_byte_short };

// The bytes of the file kept for a cut: its middle of text is the middle of
// its executable loadable segment.
std::size_t kept_bytes(const std::string& whole, Cut cut) {
  switch (cut) {
    case Cut::none: return whole.size();
    case Cut::empty: return 0;
    case Cut::at_4_kib: return 4096;
    case Cut::one_byte_short: return whole.size() - 1;
    case Cut::mid_text: break;
  }
  Elf64_Ehdr header{};
  std::memcpy(&header, whole.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
      return segment.p_offset + segment.p_filesz / 2;
  }
  ADD_FAILURE() << "no text segment";
  return whole.size();
}

// A plug-in file that does not load is logged with the loader's reason,
// and the window module's file that gives no module ends the start with
// status 1 and says why; it once ran on with no window and logged nothing.
// A file cut short is refused before the loader maps it: the loader's
// mapping of a missing page once ended the start with SIGBUS.
TEST(HostProcess, PluginsThatDoNotLoadAreLoggedAndAMissingWindowEndsTheStart) {
  struct Plugin_File {
    std::string name;
    std::string from;  // "": a few bytes of ELF header
    Cut cut = Cut::none;
  };
  const struct {
    const char* label;
    std::vector<Plugin_File> files;
    int exit_code;
    std::string said;    // on standard error after "Aro: the window cannot be shown: "
    std::string logged;  // a log line's end after the folder
  } cases[] = {
      {"truncated window module",
       {{"mev_gui.so", ""}},
       1,
       "/mev_gui.so does not load: ",
       "/mev_gui.so does not load: "},
      {"window module without its entry",
       {{"mev_gui.so", ARO_TEST_NO_STARTUP}},
       1,
       "/mev_gui.so has no EBOStartup: ",
       "/mev_gui.so has no EBOStartup: "},
      {"a service plug-in that does not load",
       {{"mev_user_pl.so", ""}},
       0,
       "",
       "/mev_user_pl.so does not load: "},
      {"another plug-in that does not load",
       {{"mev_x.so", ""}},
       0,
       "",
       "/mev_x.so does not load: "},
      // "{cut}": "the file is cut short: <kept> of <whole> bytes".
      {"window module cut after 4 KiB",
       {{"mev_gui.so", ARO_TEST_MODULE, Cut::at_4_kib}},
       1,
       "/mev_gui.so does not load: {cut}",
       "/mev_gui.so does not load: {cut}"},
      {"window module cut in the middle of its code",
       {{"mev_gui.so", ARO_TEST_MODULE, Cut::mid_text}},
       1,
       "/mev_gui.so does not load: {cut}",
       "/mev_gui.so does not load: {cut}"},
      {"empty window module",
       {{"mev_gui.so", ARO_TEST_MODULE, Cut::empty}},
       1,
       "/mev_gui.so does not load: the file is cut short: 0 of 64 bytes",
       "/mev_gui.so does not load: the file is cut short: 0 of 64 bytes"},
      {"another plug-in one byte short",
       {{"mev_x.so", ARO_TEST_MODULE, Cut::one_byte_short}},
       0,
       "",
       "/mev_x.so does not load: {cut}"},
  };
  const std::string module_bytes = aro::test::read_file(ARO_TEST_MODULE);
  ASSERT_GT(module_bytes.size(), 8192u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Module_Folder folder;
    folder.add("mev_m", {{"run_test", "1"}, {"run", "0"}});
    std::string cut_text;
    for (const auto& file : c.files) {
      if (file.from.empty()) {
        folder.write_bytes(file.name,
                           "\x7f"
                           "ELF cut short");
      } else if (file.cut != Cut::none) {
        const std::size_t kept = kept_bytes(module_bytes, file.cut);
        folder.write_bytes(file.name, module_bytes.substr(0, kept));
        cut_text = "the file is cut short: " + std::to_string(kept) + " of " +
                   std::to_string(module_bytes.size()) + " bytes";
      } else {
        folder.copy(file.from, file.name);
      }
    }
    const auto expected = [&](std::string text) {
      if (const std::size_t at = text.find("{cut}"); at != std::string::npos)
        text.replace(at, 5, cut_text);
      return text;
    };
    const std::string err_file = (folder.dir() / "stderr.txt").string();
    EXPECT_EQ(wait_aro(start_aro(folder, {"--single-instance=0"}, err_file)), c.exit_code);
    const std::string said = aro::test::read_file(err_file);
    const std::string shown = "Aro: the window cannot be shown: ";
    if (c.said.empty()) {
      EXPECT_EQ(said.find(shown), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(shown + folder.exe_dir().string() + expected(c.said)), std::string::npos)
          << said;
    }
    const std::string log = aro::test::read_file(folder.exe_dir() / "Aro.log");
    EXPECT_NE(log.find(folder.exe_dir().string() + expected(c.logged)), std::string::npos) << log;
  }
}

TEST(HostProcess, HandOverCountsOnlyWhenTheRunningInstanceAnswers) {
  bo::platform::Instance_Lock lock;
  ASSERT_EQ(lock.lock("Aro"), 0);
  Module_Folder folder;
  folder.add("mev_m", {{"run_test", "1"}, {"run", "0"}});
  const std::string err_file = (folder.dir() / "stderr.txt").string();

  {
    // The text arrives but no answer comes back: not handed over.
    aro::test::Scoped_Settings settings({{"hand_over_timeout_ms", "300"}});
    Fake_Instance instance;
    ASSERT_TRUE(instance.ok());
    const pid_t aro = start_aro(folder, {"--x"}, err_file);
    std::string text;
    const int peer = instance.take(text);
    EXPECT_EQ(text, "--x");
    EXPECT_EQ(wait_aro(aro), 1);
    if (peer >= 0) close(peer);
    EXPECT_NE(aro::test::read_file(err_file).find(
                  "another instance runs but did not take the command within 300 ms"),
              std::string::npos)
        << aro::test::read_file(err_file);
  }
  {
    // The first connection is dropped before the answer: the second start
    // tries again and counts the hand-over once it is answered.
    aro::test::Scoped_Settings settings({{"hand_over_timeout_ms", "10000"}});
    Fake_Instance instance;
    ASSERT_TRUE(instance.ok());
    const pid_t aro = start_aro(folder, {"--y"}, err_file);
    std::string first, second;
    const int dropped = instance.take(first);
    ASSERT_GE(dropped, 0);
    close(dropped);
    const int answered = instance.take(second);
    ASSERT_GE(answered, 0);
    const unsigned char answer[4] = {0, 0, 0, 0};
    EXPECT_EQ(write(answered, answer, sizeof(answer)), 4);
    EXPECT_EQ(wait_aro(aro), 0);
    close(answered);
    EXPECT_EQ(first, "--y");
    EXPECT_EQ(second, "--y");
  }
  EXPECT_TRUE(folder.log().empty()) << "a handing-over start loads no module";
}

}  // namespace
