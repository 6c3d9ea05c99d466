#pragma once
// Running the ffmpeg tool (or another program) from a benchmark: an
// argument vector, no shell; its wall time, CPU time and peak memory. The
// peak is read from the child's own high-water mark while it runs: the
// rusage wait4 answers starts from the parent's at the fork, so it would
// report the benchmark's own memory for a small tool.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace aro::bench {

// A process's resident memory at a moment of its run.
struct Rss_Sample {
  double seconds = 0;  // since the run began
  long kib = 0;
};

struct Tool_Run {
  bool ok = false;
  double seconds = -1;
  double cpu_seconds = 0;
  long peak_kib = 0;
  std::vector<Rss_Sample> rss;  // every RSS_SAMPLE_MS while it ran
};

inline constexpr int RSS_SAMPLE_MS = 500;

// The middle of a run's figures (the mean of the two middle ones for an
// even count); 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double cpu_seconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line of a running process's status in KiB ("VmHWM:", "VmRSS:"); 0
// when it cannot be read. pid 0: this process.
inline long status_kib(pid_t pid, const std::string& key) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

// VmHWM of a running process in KiB; 0 when it cannot be read.
inline long peak_of(pid_t pid) { return status_kib(pid, "VmHWM:"); }

// How fast resident memory grows over a run, in MiB a minute: the slope of
// a least-squares line through the samples between the first fifth of the
// run (its start-up) and its last tenth (where it lets go of what it held).
// 0 with fewer than two samples there.
inline double growth_mib_per_minute(const std::vector<Rss_Sample>& samples) {
  if (samples.size() < 2) return 0;
  const double from = samples.back().seconds / 5;
  const double to = samples.back().seconds * 9 / 10;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Rss_Sample& s : samples) {
    if (s.seconds < from || s.seconds > to) continue;
    n += 1;
    sx += s.seconds;
    sy += s.kib;
    sxx += s.seconds * s.seconds;
    sxy += s.seconds * s.kib;
  }
  const double d = n * sxx - sx * sx;
  if (n < 2 || d <= 0) return 0;
  return (n * sxy - sx * sy) / d * 60 / 1024;
}

// Runs args[0] (found on PATH) with its standard input from /dev/null and,
// when quiet, its output thrown away; with messages_file its standard error
// goes there instead.
inline Tool_Run run_tool(const std::vector<std::string>& args, bool quiet = true,
                         const std::string& messages_file = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!messages_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, messages_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  Tool_Run run;
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  std::atomic<bool> ended{false};
  std::atomic<long> peak{0};
  std::thread watcher([&] {
    auto next_sample = begin;
    while (!ended.load()) {
      const long now = peak_of(pid);
      if (now > peak.load()) peak.store(now);
      const auto at = std::chrono::steady_clock::now();
      if (at >= next_sample) {
        run.rss.push_back(
            {std::chrono::duration<double>(at - begin).count(), status_kib(pid, "VmRSS:")});
        next_sample = at + std::chrono::milliseconds(RSS_SAMPLE_MS);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  int status = 0;
  rusage usage{};
  const bool waited = wait4(pid, &status, 0, &usage) == pid;
  ended.store(true);
  watcher.join();
  if (!waited) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.cpu_seconds = cpu_seconds(usage);
  run.peak_kib = peak.load();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace aro::bench
