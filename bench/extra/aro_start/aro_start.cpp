// From a process start to the first paint of its main window, under an Xvfb
// of the benchmark's own:
//   Aro:  a copy of the real program with its five plug-ins and a private
//         home (started once before the rounds, so its files exist, as on
//         every start but a person's first); the paint probe module beside
//         it reports the main window's first paint;
//   bare: a plain QWidget of the main window's size in a process that links
//         only Qt Widgets;
//   bare with the plug-ins: the same, after loading the five plug-in files
//         as the host does (their libraries, and the OpenGL context that
//         the embedded browser's library makes with the application
//         object), starting none of them.
// A round starts each side once, alternating; medians are compared. The
// program is build/bin, or the folder given as the only argument.
// Prints figures and the ratio; checks nothing.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/xvfb_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_rounds = 15;
constexpr int k_paint_fd = 3;
constexpr int k_paint_bound_ms = 60000;

struct Paint {
  double ms = -1;
  int width = 0;
  int height = 0;
};

class First_Paint : public QObject {
 public:
  explicit First_Paint(QWidget* window) : window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window_)
      return false;
    const std::string line = "painted " + std::to_string(window_->width()) + " " +
                             std::to_string(window_->height()) + "\n";
    if (::write(k_paint_fd, line.data(), line.size()) < 0) std::perror("First_Paint");
    std::_Exit(0);
  }

 private:
  QWidget* window_;
};

const char* const k_plugins[] = {"mev_gui.so", "mev_multimedia.so", "mev_user_pl.so",
                                 "mev_upload_vs.so", "mev_upload_pl.so"};

int bare_window(int width, int height, const char* plugin_dir) {
  if (plugin_dir) {
    for (const char* plugin : k_plugins) {
      const std::string path = std::string(plugin_dir) + "/" + plugin;
      if (!::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "bench_aro_start: %s\n", ::dlerror());
        return 1;
      }
    }
  }
  int argc = 1;
  char name[] = "bench_aro_start";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  window.resize(width, height);
  First_Paint watch(&window);
  app.installEventFilter(&watch);
  window.show();
  return QApplication::exec();
}

// Starts argv in a process group of its own with the write end of a pipe as
// descriptor 3 and waits for its "painted" line; the group is ended after.
Paint run_to_first_paint(std::vector<std::string> args) {
  Paint paint;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return paint;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], k_paint_fd);
  // The program's log and warnings would drown the figures.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned == 0) {
    pollfd p{out[0], POLLIN, 0};
    char buffer[64] = {};
    if (::poll(&p, 1, k_paint_bound_ms) == 1) {
      const ssize_t n = ::read(out[0], buffer, sizeof(buffer) - 1);
      if (n > 0 && std::sscanf(buffer, "painted %d %d", &paint.width, &paint.height) == 2)
        paint.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  return paint;
}

double median(std::vector<double> v) {
  v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "bare") == 0)
    return bare_window(std::atoi(argv[2]), std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);

  const fs::path root =
      fs::temp_directory_path() / ("aro-bench-start-" + std::to_string(::getpid()));
  const fs::path app = root / "app";
  const fs::path home = root / "home";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  // Another build's program folder may be named to compare two builds.
  const fs::path program = argc == 2 ? fs::path(argv[1]) : fs::path(ARO_BIN_DIR);
  fs::copy(program, app, fs::copy_options::recursive);
  fs::remove(app / "Aro.log");
  fs::copy_file(ARO_PAINT_PROBE, app / fs::path(ARO_PAINT_PROBE).filename());
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("ARO_BENCH_PAINT_FD", std::to_string(k_paint_fd).c_str(), 1);

  aro::test::Xvfb_Display xvfb;
  std::string why;
  if (!xvfb.start(&why)) {
    std::fprintf(stderr, "bench_aro_start: no Xvfb: %s\n", why.c_str());
    return 1;
  }
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::vector<std::string> aro = {(app / "Aro").string()};
  const Paint first = run_to_first_paint(aro);
  std::printf("first start of Aro (not counted): %.1f ms, main window %dx%d\n", first.ms,
              first.width, first.height);
  std::vector<double> aro_ms, bare_ms, loaded_ms;
  if (first.ms >= 0) {
    const std::vector<std::string> bare = {self, "bare", std::to_string(first.width),
                                           std::to_string(first.height)};
    std::vector<std::string> loaded = bare;
    loaded.push_back(app.string());
    run_to_first_paint(bare);
    run_to_first_paint(loaded);
    for (int i = 0; i < k_rounds; ++i) {
      bare_ms.push_back(run_to_first_paint(bare).ms);
      loaded_ms.push_back(run_to_first_paint(loaded).ms);
      aro_ms.push_back(run_to_first_paint(aro).ms);
      std::printf("round %d: Aro %.1f ms, bare %.1f ms, bare with the plug-ins %.1f ms\n", i + 1,
                  aro_ms.back(), bare_ms.back(), loaded_ms.back());
      std::fflush(stdout);
    }
  }
  xvfb.stop();
  fs::remove_all(root);

  const double a = median(aro_ms), b = median(bare_ms), l = median(loaded_ms);
  std::printf(
      "start to first main-window paint, median of %d: Aro %.1f ms, bare window %.1f ms, "
      "bare window with the plug-ins loaded %.1f ms\n",
      k_rounds, a, b, l);
  if (a > 0 && b > 0) std::printf("ratio Aro / bare: %.2f (goal <= 1.3)\n", a / b);
  if (a > 0 && l > 0) std::printf("ratio Aro / bare with the plug-ins: %.2f\n", a / l);
  return a > 0 && b > 0 && l > 0 ? 0 : 1;
}
