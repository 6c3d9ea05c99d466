// From a process start to the first paint of its window, under an Xvfb of
// the benchmark's own (the offscreen platform when there is none):
//   frame: the window plug-in's main frame, over a host entry that answers
//          the configuration with a pending 64 MiB effect pack (its digest
//          must not hold the first paint up) and nothing else;
//   bare:  a plain QWidget of the same size in the same kind of process.
// Each side starts five times, alternating; the best times are compared.
// Prints figures and the ratio; checks nothing.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/widgets/skin_paths.h"

// Times process start-up by running its own executable again: without an argument it acts as the
// parent, with one it is a child that shows a single window. The parent prepares a private home,
// the pack file and a display and hands them on through the environment, so they must be in place
// before the first child is spawned. A child writes one word to its standard output, a pipe, when
// the paint event reaches its window, and ends at once. The parent turns the arrival of that word
// into milliseconds and keeps the smallest value for each kind of window.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_runs = 5;
constexpr std::size_t k_pack_bytes = 64u << 20;

std::wstring g_config;

int host_entry(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t, std::intptr_t) {
  if (std::strcmp(message, "service-name.basic.get-config") != 0 || !p2) return -1;
  // The count is in bytes and includes the terminator: with a 4-byte wchar_t, 10 characters give
  // (10 + 1) * 4 = 44.
  reinterpret_cast<Memory_Buffer*>(p2)->append(
      g_config.c_str(), static_cast<uint32_t>((g_config.size() + 1) * sizeof(wchar_t)));
  return 0;
}

// Ends the process at the first paint of the watched window.
class First_Paint : public QObject {
 public:
  explicit First_Paint(QWidget* window) : window_(window) {}
  // Installed on the application, the filter sees events of other objects too, so the comparison
  // with window_ keeps a child widget's paint from ending the run. It runs before the window
  // handles the event, so the time stops before the window's own drawing.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == window_) {
      std::printf("painted\n");
      // Output to a pipe is buffered and _Exit does not flush it; without this the parent would
      // read end of file and return -1.
      std::fflush(stdout);
      std::_Exit(0);
    }
    return false;
  }

 private:
  QWidget* window_;
};

int child(const std::string& mode) {
  if (::chdir(ARO_BIN_DIR) != 0) return 2;
  int argc = 1;
  char name[] = "bench_gui_start";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  setSkinRoot(QStringLiteral(ARO_BIN_DIR));
  QWidget* window = nullptr;
  if (mode == "frame") {
    const std::string md5 = std::getenv("BENCH_PACK_MD5") ? std::getenv("BENCH_PACK_MD5") : "";
    g_config = bo::common::to_wide("{\"effect_download_status\":\"4\",\"effect_file_md5\":\"" +
                                   md5 + "\"}");
    // The text and the entry are both set before the frame is constructed, so a request made as
    // early as its constructor gets the full answer.
    GUI_Framework::instance().set_host_entry(&host_entry);
    window = new MainFrame("");
  } else {
    window = new QWidget;
    window->resize(1065, 711);
  }
  First_Paint watch(window);
  // Must come before show(), or the first paint could pass unseen.
  app.installEventFilter(&watch);
  window->show();
  return QApplication::exec();
}

// Milliseconds from the spawn to the child's "painted", or -1.
double run_child(const std::string& self, const std::string& mode) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = self;
  std::string word = mode;
  char* argv[] = {exe.data(), word.data(), nullptr};
  // Taken before the spawn, so process creation, library loading and the QApplication set-up all
  // count.
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  double ms = -1;
  if (spawned == 0) {
    char buffer[64];
    // Blocks until the child writes or ends. As the parent has closed its own write end, a child
    // that ends silently gives 0 here, and the result stays -1.
    const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n > 0 && std::strncmp(buffer, "painted", 7) == 0)
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  return ms;
}

// An Xvfb of our own; its pid, or 0 when none could be started.
pid_t start_xvfb() {
  int fd[2];
  if (::pipe(fd) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the read end is closed in the server; it inherits the write end under the same number,
  // which -displayfd names.
  posix_spawn_file_actions_addclose(&actions, fd[0]);
  std::string exe = "/usr/bin/Xvfb";
  std::string fd_text = std::to_string(fd[1]);
  std::string a1 = "-displayfd", a2 = "-screen", a3 = "0", a4 = "1280x1024x24", a5 = "-nolisten",
              a6 = "tcp";
  char* argv[] = {exe.data(), a1.data(), fd_text.data(), a2.data(), a3.data(),
                  a4.data(),  a5.data(), a6.data(),      nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd[1]);
  if (spawned != 0) {
    ::close(fd[0]);
    return 0;
  }
  char display[16] = {};
  // Xvfb writes its display number once it accepts connections, so this read also waits for it to
  // be ready. "99\n" becomes DISPLAY ":99".
  const ssize_t n = ::read(fd[0], display, sizeof(display) - 1);
  ::close(fd[0]);
  if (n <= 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return 0;
  }
  std::string number(display, static_cast<std::size_t>(n));
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return child(argv[1]);

  const fs::path home = fs::temp_directory_path() / ("aro-bench-gui-" + std::to_string(::getpid()));
  fs::create_directories(home);
  // The folder also serves as XDG_RUNTIME_DIR, which must be accessible to its owner alone.
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  const fs::path pack = home / "data/Aro/effect_temp/effects.zip";
  fs::create_directories(pack.parent_path());
  {
    // The inner scope closes the stream, so that the digest below is taken over the fully written
    // file.
    std::ofstream out(pack, std::ios::binary);
    std::string chunk(1 << 20, 'e');
    for (std::size_t i = 0; i < k_pack_bytes / chunk.size(); ++i) {
      // Gives each of the 64 chunks of 1 MiB a different first byte, 0 to 63.
      chunk[0] = static_cast<char>(i);
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  ::setenv("BENCH_PACK_MD5", file_md5_hex(pack.string()).c_str(), 1);

  const pid_t xvfb = start_xvfb();
  if (!xvfb) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::printf("platform: %s\n", xvfb ? "Xvfb" : "offscreen");

  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<double> frame, bare;
  for (int i = 0; i < k_runs; ++i) {
    bare.push_back(run_child(self, "bare"));
    frame.push_back(run_child(self, "frame"));
  }
  if (xvfb) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  fs::remove_all(home);

  // Skips failed runs: {-1, 212, 208} gives 208, and -1 comes back only when no run succeeded.
  auto best = [](const std::vector<double>& v) {
    double b = -1;
    for (double x : v)
      if (x >= 0 && (b < 0 || x < b)) b = x;
    return b;
  };
  const double f = best(frame), b = best(bare);
  std::printf("start to first paint, best of %d: main frame %.1f ms, bare window %.1f ms\n", k_runs,
              f, b);
  if (f > 0 && b > 0) std::printf("ratio main frame / bare: %.2f (goal <= 1.5)\n", f / b);
  return 0;
}
