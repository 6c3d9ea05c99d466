// The real program's memory at the amounts people bring, driven through its
// widgets as a person works (the journeys' driver: a copy of Aro with its
// five plug-ins, a private home, the simulator, an Xvfb of the benchmark's
// own). Each case starts the program afresh:
//   photos: 100 full-HD photos dropped on the slide-show (photo) screen,
//           kept with the screen's default transitions and saved;
//   join:   60 short full-HD clips dropped on the join screen and saved,
//           then the strip emptied (select all + delete);
//   rounds: three rounds of that join in one run.
// Printed per step: the program's resident memory, its peak since the step
// began (VmHWM, reset before each step through clear_refs, and the highest
// sampled VmRSS of the program and of any process it started), and the
// save's elapsed time; per case the goals (peak under 1 GB, what is held
// after each clear within 100 MB of the first round's).
// Usage: bench_program_memory [photos|join|rounds ...; photos rounds]
// (the first join round of "rounds" is the join case).

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/journeys/driver/program.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using aro::journey::Program;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int k_photos = 100;
constexpr int k_clips = 60;
constexpr int k_rounds = 3;
constexpr double k_clip_seconds = 2;
constexpr double k_goal_mib = 1000.0 * 1000 * 1000 / (1024 * 1024);      // 1 GB
constexpr double k_held_goal_mib = 100.0 * 1000 * 1000 / (1024 * 1024);  // 100 MB
// A save of a few minutes of full-HD video on a loaded machine.
constexpr milliseconds k_save_wait = std::chrono::minutes(40);
constexpr milliseconds k_add_wait = std::chrono::minutes(5);

// One figure of /proc/PID/status in KiB; -1 when the process is gone.
long status_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string wanted = std::string(key) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(wanted, 0) == 0) return std::atol(line.c_str() + wanted.size());
  }
  return -1;
}

double mib(long kib) { return kib / 1024.0; }

// The processes `pid` started (any of its threads), and theirs.
void descendants(pid_t pid, std::vector<pid_t>* out) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/children");
    for (pid_t child; in >> child;) {
      out->push_back(child);
      descendants(child, out);
    }
  }
  ::closedir(dir);
}

// Samples the program's resident memory (and that of the processes it
// started) every few milliseconds; the kernel's own peak (VmHWM) is reset at
// each mark, so that it tells each step's peak exactly.
class Memory_Watch {
 public:
  explicit Memory_Watch(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
  ~Memory_Watch() {
    stop_ = true;
    thread_.join();
  }

  void mark() {
    std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
    std::lock_guard<std::mutex> lock(mutex_);
    peak_rss_ = 0;
    peak_children_ = 0;
  }
  long rss() const { return status_kib(pid_, "VmRSS"); }
  long hwm() const { return status_kib(pid_, "VmHWM"); }
  long peak_rss() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_rss_;
  }
  long peak_children() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_children_;
  }
  // The resident memory once it stops falling: the lowest reading of a
  // second that is no lower than the second before, within a bound.
  long settled_rss() {
    long before = rss();
    const auto bound = Clock::now() + seconds(15);
    while (Clock::now() < bound) {
      long low = before;
      for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        low = std::min(low, rss());
      }
      if (low >= before - 1024) return low;
      before = low;
    }
    return before;
  }

 private:
  void run() {
    while (!stop_) {
      const long own = rss();
      std::vector<pid_t> kids;
      descendants(pid_, &kids);
      long children = 0;
      for (pid_t kid : kids) children += std::max(0L, status_kib(kid, "VmRSS"));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        peak_rss_ = std::max(peak_rss_, own);
        peak_children_ = std::max(peak_children_, children);
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  pid_t pid_;
  std::mutex mutex_;
  long peak_rss_ = 0;
  long peak_children_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Step {
  std::string what;
  double peak_mib = 0;  // VmHWM since the step began
  double sampled_mib = 0;
  double children_mib = 0;
  double after_mib = 0;  // resident once settled after the step
  double seconds = 0;
};

void print(const Step& s) {
  std::printf("  %-28s peak %7.1f MiB (sampled %7.1f, started processes %6.1f), after %7.1f MiB",
              s.what.c_str(), s.peak_mib, s.sampled_mib, s.children_mib, s.after_mib);
  if (s.seconds > 0) std::printf(", %.1f s", s.seconds);
  std::printf("\n");
  std::fflush(stdout);
}

// Runs `work` as one step of the case: the peak is the step's own.
template <typename Work>
Step step(Memory_Watch& watch, const std::string& what, Work work) {
  watch.mark();
  const auto start = Clock::now();
  work();
  Step s;
  s.what = what;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.peak_mib = mib(watch.hwm());
  s.sampled_mib = mib(watch.peak_rss());
  s.children_mib = mib(watch.peak_children());
  s.after_mib = mib(watch.settled_rss());
  print(s);
  return s;
}

struct Screen {
  const char* navigation;
  const char* container;  // its widgets are inside this
  const char* start_add;  // the empty screen's own add button
  const char* cell;       // one cell of its strip
};

const Screen k_photo_screen = {"QNavigationWnd_btnDynamicPhoto", "photoWnd_QOperationContainer",
                               "mv_add_Qinitialise", "container_QImagePanel/class=QPhotoLoadedWnd"};
const Screen k_join_screen = {
    "QNavigationWnd_btnClipConnectVideo", "clipconnectVideoWnd_QOperationContainer",
    "clipconnect_add_Qinitialise", "container_QClipConnectPanel/class=QClipRenderWnd"};

std::string in(const Screen& s, const std::string& selector) {
  return std::string(s.container) + "/" + selector;
}

int cells(Program& app, const Screen& s) { return static_cast<int>(app.find_all(s.cell).size()); }

// Drops the files on the screen's strip, as from a file manager, and waits
// until the strip shows them all, or (where the strip keeps only the cells
// near its view) until the preview gives the project's whole length
// ("mm:ss").
void add(Program& app, const Screen& s, const std::vector<fs::path>& files,
         const std::string& length = "") {
  app.drop(in(s, "scrollBar_QCustomizeScrollArea"), files);
  const int n = static_cast<int>(files.size());
  if (length.empty()) {
    app.wait_until(
        "the strip shows " + std::to_string(n) + " cells", [&] { return cells(app, s) == n; },
        k_add_wait);
  } else {
    app.wait_shown("class=QPlayWndFeaturePanel/text= \\/ " + length, k_add_wait);
  }
  app.wait_gone("class=QProgressWnd", k_add_wait);
}

// Saves through 保存视频 and the save dialog under `name`; returns once the
// save-completed window shows, and goes back to the screen with 再次编辑.
void save(Program& app, const Screen& s, const std::string& name) {
  app.click(in(s, "btnSave_QContainer"));
  app.type_into("class=QPhotoSaveWnd/class=QLineEdit&nth=0", name);
  app.click("class=QPhotoSaveWnd/btnOK_buttom");
  app.wait_shown("btnEditAgain_QMvSaveCompletedWnd", k_save_wait);
}

void edit_again(Program& app) {
  app.click("btnEditAgain_QMvSaveCompletedWnd");
  app.wait_gone("class=QMvSaveCompletedWnd");
}

void clear(Program& app, const Screen& s) {
  app.click(in(s, "btnSelectAll_QContainer"));
  app.click(in(s, "btndelete_QContainer"));
  app.wait_until(
      "the strip is empty", [&] { return cells(app, s) == 0; }, k_add_wait);
}

std::vector<fs::path> sorted_files(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Full-HD JPEGs of testsrc2, each second of it (they all differ), made
// small in bytes.
std::vector<fs::path> make_photos(const fs::path& folder) {
  fs::create_directories(folder);
  if (!aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                              "testsrc2=size=1920x1080:rate=1:duration=" + std::to_string(k_photos),
                              "-q:v", "12", (folder / "p%03d.jpg").string()},
                             nullptr, 600))
    return {};
  return sorted_files(folder, ".jpg");
}

// Full-HD clips of two seconds with sound at a low bit rate: one encode cut
// at its key pictures.
std::vector<fs::path> make_clips(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string length = std::to_string(static_cast<int>(k_clips * k_clip_seconds));
  if (!aro::test::run_ffmpeg({"-f",
                              "lavfi",
                              "-i",
                              "testsrc2=size=1920x1080:rate=25:duration=" + length,
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=440:sample_rate=44100:duration=" + length,
                              "-c:v",
                              "libx264",
                              "-preset",
                              "ultrafast",
                              "-b:v",
                              "400k",
                              "-g",
                              "50",
                              "-keyint_min",
                              "50",
                              "-sc_threshold",
                              "0",
                              "-pix_fmt",
                              "yuv420p",
                              "-c:a",
                              "aac",
                              "-b:a",
                              "64k",
                              "-f",
                              "segment",
                              "-segment_time",
                              std::to_string(k_clip_seconds),
                              "-reset_timestamps",
                              "1",
                              (folder / "c%03d.mp4").string()},
                             nullptr, 900))
    return {};
  return sorted_files(folder, ".mp4");
}

struct Run {
  fs::path folder;
  std::string display;
};

void verdict(const char* what, double figure, double goal) {
  std::printf("  %s: %.1f MiB, goal under %.1f MiB: %s\n", what, figure, goal,
              figure < goal ? "met" : "NOT met");
}

int photos_case(const Run& run, const std::vector<fs::path>& photos) {
  std::printf("case photos: %zu full-HD photos in the slide-show screen, saved\n", photos.size());
  Program app(run.folder / "photos", run.display);
  app.start();
  Memory_Watch watch(app.pid());
  std::printf("  idle after start: %.1f MiB\n", mib(watch.settled_rss()));
  app.click(k_photo_screen.navigation);
  app.wait_shown(k_photo_screen.start_add);
  // Each photo is shown for the screen's default of 4 s.
  const int length_s = static_cast<int>(photos.size()) * 4;
  char length[16];
  std::snprintf(length, sizeof length, "%02d:%02d", length_s / 60, length_s % 60);
  const Step added = step(watch, "add", [&] { add(app, k_photo_screen, photos, length); });
  std::printf("  the strip holds %d shown cells\n", cells(app, k_photo_screen));
  const Step saved = step(watch, "save", [&] { save(app, k_photo_screen, "photos"); });
  const Step back = step(watch, "edit again", [&] { edit_again(app); });
  const Step cleared = step(watch, "select all + delete", [&] { clear(app, k_photo_screen); });
  verdict("peak while saving", saved.peak_mib + saved.children_mib, k_goal_mib);
  verdict("peak of the whole case",
          std::max({added.peak_mib, saved.peak_mib + saved.children_mib, back.peak_mib,
                    cleared.peak_mib}),
          k_goal_mib);
  app.stop();
  const std::string fault = app.ending_fault();
  if (!fault.empty()) std::printf("  the program did not end well: %s\n", fault.c_str());
  return fault.empty() ? 0 : 1;
}

int join_case(const Run& run, const std::vector<fs::path>& clips, int rounds) {
  std::printf("case %s: %zu clips of %.0f s in the join screen, saved, select all + delete%s\n",
              rounds > 1 ? "rounds" : "join", clips.size(), k_clip_seconds,
              rounds > 1 ? (", " + std::to_string(rounds) + " rounds").c_str() : "");
  Program app(run.folder / ("join" + std::to_string(rounds)), run.display);
  app.start();
  Memory_Watch watch(app.pid());
  std::printf("  idle after start: %.1f MiB\n", mib(watch.settled_rss()));
  app.click(k_join_screen.navigation);
  app.wait_shown(k_join_screen.start_add);
  std::vector<double> held;
  double peak = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::printf(" round %d\n", round);
    const Step added = step(watch, "add", [&] { add(app, k_join_screen, clips); });
    const Step saved =
        step(watch, "save", [&] { save(app, k_join_screen, "join" + std::to_string(round)); });
    const Step back = step(watch, "edit again", [&] { edit_again(app); });
    const Step cleared = step(watch, "select all + delete", [&] { clear(app, k_join_screen); });
    held.push_back(cleared.after_mib);
    peak = std::max({peak, added.peak_mib, saved.peak_mib + saved.children_mib, back.peak_mib,
                     cleared.peak_mib});
    if (round == 1) verdict("first save's peak", saved.peak_mib + saved.children_mib, k_goal_mib);
  }
  verdict("peak of the whole case", peak, k_goal_mib);
  std::printf("  held after each clear:");
  for (double h : held) std::printf(" %.1f", h);
  std::printf(" MiB\n");
  if (held.size() > 1)
    verdict("growth of what is held after a clear over the first round's",
            *std::max_element(held.begin() + 1, held.end()) - held.front(), k_held_goal_mib);
  app.stop();
  const std::string fault = app.ending_fault();
  if (!fault.empty()) std::printf("  the program did not end well: %s\n", fault.c_str());
  return fault.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> cases;
  for (int i = 1; i < argc; ++i) cases.insert(argv[i]);
  if (cases.empty()) cases = {"photos", "rounds"};
  for (const std::string& c : cases) {
    if (c != "photos" && c != "join" && c != "rounds") {
      std::fprintf(stderr, "usage: bench_program_memory [photos|join|rounds ...]\n");
      return 2;
    }
  }
  // A private folder, home and temporary folder, as for the tests; the
  // display before any other thread starts.
  aro::test::setup_environment();
  aro::test::Xvfb_Display xvfb;
  std::string why;
  if (!xvfb.start(&why)) {
    std::fprintf(stderr, "bench_program_memory: no Xvfb: %s\n", why.c_str());
    return 1;
  }
  const Run run{aro::test::make_temp_subdir("aro-bench-memory"), xvfb.display()};
  int failed = 0;
  try {
    if (cases.count("photos")) {
      const std::vector<fs::path> photos = make_photos(run.folder / "media" / "photos");
      if (photos.size() != k_photos) throw aro::journey::Journey_Error("could not make the photos");
      failed |= photos_case(run, photos);
    }
    if (cases.count("join") || cases.count("rounds")) {
      const std::vector<fs::path> clips = make_clips(run.folder / "media" / "clips");
      if (clips.size() != k_clips) throw aro::journey::Journey_Error("could not make the clips");
      if (cases.count("join")) failed |= join_case(run, clips, 1);
      if (cases.count("rounds")) failed |= join_case(run, clips, k_rounds);
    }
  } catch (const aro::journey::Journey_Error& e) {
    std::printf("bench_program_memory: %s\n", e.what());
    failed = 1;
  }
  if (failed) {
    std::printf("kept for a look: %s\n", run.folder.c_str());
    return failed;
  }
  aro::test::teardown_environment();
  return 0;
}
