// Crashes a copy of Aro (the crashing test plug-in, on one of its pump
// threads) several times per kind of crash and prints, from the fault, the
// time until the reporting child runs and until the crashed process has
// ended, each as a ratio to the 2 s goal. The copy runs in a private home
// whose servers do not exist, so the child finds nobody to report to.
// Prints figures only.

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 5;
constexpr double GOAL_MS = 2000;

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether a process of this user runs the reporting child of that program.
bool reporter_running(const std::string& exe) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.rfind(exe + '\0', 0) == 0 && line.find("--crash-report") != std::string::npos) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

struct Timing {
  double child_ms = -1;
  double end_ms = -1;
};

Timing crash_once(const fs::path& folder, const std::string& kind) {
  const fs::path stamp = folder / "fault";
  fs::remove(stamp);
  const std::string exe = (folder / "bin" / "Aro").string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const fs::path home = folder / "home";
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  env.push_back("ARO_TEST_CRASH=" + kind);
  env.push_back("ARO_TEST_CRASH_STAMP=" + stamp.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string single = "--single-instance=0";
  std::string log = "--enable-log=0";
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), single.data(), log.data(), nullptr};
  pid_t pid = 0;
  Timing t;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return t;

  int64_t fault_ns = 0;
  int64_t child_ns = 0;
  int64_t end_ns = 0;
  const int64_t give_up = monotonic_ns() + 20000000000;
  while (monotonic_ns() < give_up && (!child_ns || !end_ns)) {
    if (!fault_ns) {
      std::ifstream in(stamp);
      long long value = 0;
      if (in >> value) fault_ns = value;
    }
    if (fault_ns && !child_ns && reporter_running(exe)) child_ns = monotonic_ns();
    int status = 0;
    if (!end_ns && waitpid(pid, &status, WNOHANG) == pid) end_ns = monotonic_ns();
    if (end_ns && !child_ns && monotonic_ns() - end_ns > 3000000000) break;
    usleep(200);
  }
  if (!end_ns) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (fault_ns && child_ns) t.child_ms = (child_ns - fault_ns) / 1e6;
  if (fault_ns && end_ns) t.end_ms = (end_ns - fault_ns) / 1e6;
  // Let the child finish before the next crash takes its lock.
  while (reporter_running(exe) && monotonic_ns() < give_up) usleep(1000);
  return t;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char templ[] = "/tmp/aro-crash-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  const fs::path folder = templ;
  fs::create_directories(folder / "bin");
  for (const char* sub : {"home/data", "home/config", "home/run"})
    fs::create_directories(folder / sub);
  fs::permissions(folder / "home" / "run", fs::perms::owner_all);
  fs::copy_file(ARO_EXE, folder / "bin" / "Aro");
  fs::copy_file(ARO_TEST_CRASH_MODULE, folder / "bin" / fs::path(ARO_TEST_CRASH_MODULE).filename());

  std::printf("%-12s %14s %8s %14s %8s   (median of %d, goal %.0f ms)\n", "crash", "child ms",
              "ratio", "ended ms", "ratio", RUNS, GOAL_MS);
  for (const char* kind : {"segv", "stack", "throw", "double_free"}) {
    std::vector<double> child;
    std::vector<double> end;
    for (int i = 0; i < RUNS; ++i) {
      const Timing t = crash_once(folder, kind);
      if (t.child_ms >= 0) child.push_back(t.child_ms);
      if (t.end_ms >= 0) end.push_back(t.end_ms);
    }
    const double c = median(child);
    const double e = median(end);
    std::printf("%-12s %14.1f %8.2f %14.1f %8.2f%s\n", kind, c, c > 0 ? GOAL_MS / c : 0.0, e,
                e > 0 ? GOAL_MS / e : 0.0,
                child.size() < RUNS || end.size() < RUNS ? "  (some runs gave no figure)" : "");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
