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
// A round starts each side once, alternating; medians are compared: of the
// elapsed time to the first paint, of the elapsed time to the moment the X
// server maps the main window (seen by this process, as a client of the same
// display), and of the processor time the started process used until its
// first paint (which a loaded machine disturbs less). The program is
// build/bin, or the folder given as the only argument.
// Prints figures and the ratios; checks nothing.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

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
  // Until the first top-level window of the painted size was mapped.
  double mapped_ms = -1;
  // User and system time of the process until it ended at its paint.
  double cpu_ms = -1;
};

// A connection to the benchmark's display that hears every top-level window
// being mapped (the display has no window manager: they are the root's
// children).
class Map_Watch {
 public:
  Map_Watch() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    ok_ = true;
  }
  ~Map_Watch() { xcb_disconnect(connection_); }
  bool ok() const { return ok_; }
  int fd() const { return xcb_get_file_descriptor(connection_); }

  // The windows mapped since the last call, each with its size.
  struct Mapped {
    Clock::time_point at;
    int width = 0;
    int height = 0;
  };
  std::vector<Mapped> take() {
    std::vector<Mapped> mapped;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        Mapped m{Clock::now()};
        if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                connection_, xcb_get_geometry(connection_, map->window), nullptr)) {
          m.width = geometry->width;
          m.height = geometry->height;
          std::free(geometry);
        }
        if (!map->override_redirect) mapped.push_back(m);
      }
      std::free(event);
    }
    return mapped;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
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
Paint run_to_first_paint(Map_Watch& maps, std::vector<std::string> args) {
  Paint paint;
  maps.take();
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
  const auto ms_since_start = [start](Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - start).count();
  };
  if (spawned == 0) {
    std::vector<Map_Watch::Mapped> mapped;
    const auto bound = start + std::chrono::milliseconds(k_paint_bound_ms);
    char buffer[64] = {};
    ssize_t n = 0;
    while (n <= 0 && Clock::now() < bound) {
      pollfd p[2] = {{out[0], POLLIN, 0}, {maps.fd(), POLLIN, 0}};
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now()).count());
      if (::poll(p, 2, std::max(left, 1)) <= 0) continue;
      for (const Map_Watch::Mapped& m : maps.take()) mapped.push_back(m);
      if (p[0].revents == 0) continue;
      n = ::read(out[0], buffer, sizeof(buffer) - 1);
      if (n > 0 && std::sscanf(buffer, "painted %d %d", &paint.width, &paint.height) == 2)
        paint.ms = ms_since_start(Clock::now());
      else if (n <= 0)
        break;
    }
    // A map is reported to this client at most as late as the paint that
    // follows it: what arrived with the paint line is taken too.
    for (const Map_Watch::Mapped& m : maps.take()) mapped.push_back(m);
    for (const Map_Watch::Mapped& m : mapped) {
      if (m.width != paint.width || m.height != paint.height) continue;
      paint.mapped_ms = ms_since_start(m.at);
      break;
    }
    // The process ends itself at its paint (its processor time is then
    // known); one that does not within the bound is ended with its group.
    rusage usage{};
    pid_t ended = 0;
    const auto end_bound = Clock::now() + std::chrono::seconds(5);
    while (paint.ms >= 0 && (ended = ::wait4(pid, nullptr, WNOHANG, &usage)) == 0 &&
           Clock::now() < end_bound)
      ::usleep(1000);
    if (ended == pid) {
      const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
      paint.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    }
    ::kill(-pid, SIGKILL);
    if (ended != pid) ::waitpid(pid, nullptr, 0);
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
  // A desktop session names its message bus. Without a name, the first
  // widget that tells the accessibility layer of a change makes Qt ask the
  // bus library for the session bus, which then starts a bus launcher
  // process and waits for it: some 40 ms no person's start pays. Here the
  // bus is named and nothing listens, so asking fails at once.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-session-bus").string()).c_str(),
           1);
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
  Map_Watch maps;
  if (!maps.ok()) {
    std::fprintf(stderr, "bench_aro_start: cannot watch the display\n");
    return 1;
  }
  const Paint first = run_to_first_paint(maps, aro);
  std::printf("first start of Aro (not counted): %.1f ms, main window %dx%d\n", first.ms,
              first.width, first.height);
  struct Side {
    std::vector<double> paint, mapped, cpu;
    void add(const Paint& p) {
      paint.push_back(p.ms);
      mapped.push_back(p.mapped_ms);
      cpu.push_back(p.cpu_ms);
    }
  } aro_side, bare_side, loaded_side;
  if (first.ms >= 0) {
    const std::vector<std::string> bare = {self, "bare", std::to_string(first.width),
                                           std::to_string(first.height)};
    std::vector<std::string> loaded = bare;
    loaded.push_back(app.string());
    run_to_first_paint(maps, bare);
    run_to_first_paint(maps, loaded);
    for (int i = 0; i < k_rounds; ++i) {
      const Paint b = run_to_first_paint(maps, bare);
      const Paint l = run_to_first_paint(maps, loaded);
      const Paint a = run_to_first_paint(maps, aro);
      bare_side.add(b);
      loaded_side.add(l);
      aro_side.add(a);
      std::printf(
          "round %d (paint / mapped / processor ms): Aro %.1f / %.1f / %.1f, bare %.1f / %.1f / "
          "%.1f, bare with the plug-ins %.1f / %.1f / %.1f\n",
          i + 1, a.ms, a.mapped_ms, a.cpu_ms, b.ms, b.mapped_ms, b.cpu_ms, l.ms, l.mapped_ms,
          l.cpu_ms);
      std::fflush(stdout);
    }
  }
  xvfb.stop();
  fs::remove_all(root);

  bool complete = true;
  const auto report = [&](const char* what, const std::vector<double> Side::*figure,
                          const char* bare_goal, const char* loaded_goal) {
    const double a = median(aro_side.*figure), b = median(bare_side.*figure),
                 l = median(loaded_side.*figure);
    std::printf(
        "%s, median of %d: Aro %.1f ms, bare window %.1f ms, bare window with the plug-ins "
        "loaded %.1f ms\n",
        what, k_rounds, a, b, l);
    if (a > 0 && b > 0) std::printf("  ratio Aro / bare: %.2f%s\n", a / b, bare_goal);
    if (a > 0 && l > 0)
      std::printf("  ratio Aro / bare with the plug-ins: %.2f%s\n", a / l, loaded_goal);
    complete = complete && a > 0 && b > 0 && l > 0;
  };
  const char* const goal = " (goal <= 1.3)";
  report("start to first main-window paint", &Side::paint, "", goal);
  report("start to main window mapped", &Side::mapped, goal, "");
  report("processor time to first paint", &Side::cpu, "", "");
  return complete ? 0 : 1;
}
