#pragma once
// Helpers of the download benchmarks: the best time of a few runs and the
// curl command line as the yardstick.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace aro::bench {

// Seconds of the fastest of runs runs; a run that does not bring the whole
// body counts as failed (negative).
inline double best_of(int runs, const std::function<bool()>& run) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return -1;
    if (best < 0 || s < best) best = s;
  }
  return best;
}

// curl -s -f --noproxy '*' [extra...] -o out url; true when it succeeded.
inline bool curl_command(const std::string& url, const std::string& out,
                         const std::vector<std::string>& extra = {}) {
  std::vector<std::string> words = {"curl", "-s", "-f", "--noproxy", "*"};
  words.insert(words.end(), extra.begin(), extra.end());
  words.insert(words.end(), {"-o", out, url});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double mib_per_s(std::uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / (1 << 20) / seconds : 0;
}

}  // namespace aro::bench
