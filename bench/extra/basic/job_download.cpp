// Fetches a 256 MiB upgrade package from the simulator through the
// background download job (into a file) and with the curl command line
// (to /dev/null and into a file), best of three runs each, and prints MiB/s
// and the ratios to the command line. Then breaks the job's transfer at
// half the package and prints how many bytes the resumed job fetched in
// all, against the package's size. Prints figures only.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/extra/download_timing.h"
#include "host/basic/bits_downloader.h"
#include "tools/sitesim/site_sim.h"

namespace {

constexpr std::uint64_t PACKAGE_BYTES = 256ull << 20;
constexpr int RUNS = 3;

mev::svc::basic::Bits_Downloader::Options job_options() {
  mev::svc::basic::Bits_Downloader::Options options;
  options.retry_delay_ms = 10;
  return options;
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("aro-bench-basic-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  sitesim::Site_Sim sim(sitesim::Site_Sim::Options{dir.string(), false});
  if (!sim.start()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  sim.set_value("upgrade.pattern_size", std::to_string(PACKAGE_BYTES));
  const std::string url = sim.base(sitesim::Peer::product) + "/mev/update/aro_upgrade.zip";
  const std::string target = (dir / "package.zip").string();

  auto job_run = [&](std::uint64_t* fetched) {
    std::filesystem::remove(target);
    mev::svc::basic::Bits_Downloader job(job_options());
    job.set_target(target);
    job.set_partial(target + ".part", url);
    const bool ok = job.download(url) == 0 && std::filesystem::file_size(target) == PACKAGE_BYTES;
    if (fetched) *fetched = job.bytes_fetched();
    return ok;
  };
  const double job = aro::bench::best_of(RUNS, [&] { return job_run(nullptr); });
  const double to_null = aro::bench::best_of(RUNS, [&] {
    return aro::bench::curl_command(url, "/dev/null", {"-A", "EBO/3.0"});
  });
  const double to_file = aro::bench::best_of(RUNS, [&] {
    std::filesystem::remove(dir / "curl.zip");
    return aro::bench::curl_command(url, (dir / "curl.zip").string(), {"-A", "EBO/3.0"});
  });

  sim.set_value("upgrade.drop_at", std::to_string(PACKAGE_BYTES / 2));
  std::uint64_t fetched = 0;
  const bool resumed = job_run(&fetched);

  std::printf("download of a %llu MiB package from 127.0.0.1, best of %d runs\n",
              static_cast<unsigned long long>(PACKAGE_BYTES >> 20), RUNS);
  std::printf("%-34s %10s %10s %14s\n", "client", "seconds", "MiB/s", "job / client");
  auto row = [&](const char* name, double s) {
    if (s < 0) {
      std::printf("%-34s %10s\n", name, "failed");
      return;
    }
    std::printf("%-34s %10.3f %10.1f %14.2f\n", name, s, aro::bench::mib_per_s(PACKAGE_BYTES, s),
                s > 0 && job > 0 ? aro::bench::mib_per_s(PACKAGE_BYTES, job) /
                                       aro::bench::mib_per_s(PACKAGE_BYTES, s)
                                 : 0.0);
  };
  row("background job (into a file)", job);
  row("curl -o /dev/null", to_null);
  row("curl -o file", to_file);
  std::printf("broken at 50%%, resumed: %s, bytes fetched %.3f x the package\n",
              resumed ? "complete" : "failed",
              static_cast<double>(fetched) / static_cast<double>(PACKAGE_BYTES));
  sim.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
