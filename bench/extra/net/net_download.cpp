// Fetches a 256 MiB body from the simulator through CCurlWrapper (body
// discarded), through the simple HTTP client (into a counting stream) and
// with the curl command line (to /dev/null), best of three runs each, and
// prints MiB/s and the ratios to the command line. Prints figures only.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/extra/download_timing.h"
#include "common/io/io.h"
#include "common/net/http_client.h"
#include "common/webapi/vesto_api_caller.h"
#include "tools/sitesim/site_sim.h"

namespace {

// Each client gets its own callback that makes one whole transfer and answers whether it worked,
// and best_of turns the runs into the seconds that the table is built from. The two in-process
// clients count the bytes handed to them, and a run passes only if the call reports 0 and the
// count equals BODY_BYTES, so a short body is not timed as a fast one. The simulator has to be
// started before its base address is asked for, and it serves all three clients in turn.
constexpr std::uint64_t BODY_BYTES = 256ull << 20;
constexpr int RUNS = 3;

class Discarding_Caller : public VesTo_Api_Caller {
 public:
  std::size_t body_received(const char*, std::size_t length) override {
    bytes += length;
    return length;
  }
  std::uint64_t bytes = 0;
};

class Counting_Io : public bo::common::Io {
 public:
  int read(void*, int) override { return 0; }
  int write(const void*, int n) override {
    bytes += static_cast<std::uint64_t>(n);
    return n;
  }
  // Nothing is stored, so the arguments are ignored and position and size are both the count so
  // far.
  int64_t seek(int64_t, int) override { return static_cast<int64_t>(bytes); }
  int64_t tell() override { return static_cast<int64_t>(bytes); }
  int64_t size() override { return static_cast<int64_t>(bytes); }
  std::uint64_t bytes = 0;
};

}  // namespace

int main() {
  // The process id keeps the folders of simultaneous runs apart.
  const auto dir =
      std::filesystem::temp_directory_path() / ("aro-bench-net-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  sitesim::Site_Sim sim(sitesim::Site_Sim::Options{dir.string(), false});
  if (!sim.start()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  const std::string url =
      sim.base(sitesim::Peer::product) + "/test/bytes?size=" + std::to_string(BODY_BYTES);

  const double wrapper = aro::bench::best_of(RUNS, [&] {
    // A new caller per run starts the count at 0; a reused one would reach 512 MiB on its second
    // run and fail the comparison.
    Discarding_Caller caller;
    caller.set_timeouts_ms(10000, 600000);
    caller.get(url);
    return caller.last_result() == 0 && caller.bytes == BODY_BYTES;
  });
  const double simple = aro::bench::best_of(RUNS, [&] {
    bo::common::WinInet_Http client;
    Counting_Io sink;
    return client.get(std::wstring(url.begin(), url.end()), &sink, 0) == 0 &&
           sink.bytes == BODY_BYTES;
  });
  const double command =
      aro::bench::best_of(RUNS, [&] { return aro::bench::curl_command(url, "/dev/null"); });

  std::printf("download of %llu MiB from 127.0.0.1, best of %d runs\n",
              static_cast<unsigned long long>(BODY_BYTES >> 20), RUNS);
  std::printf("%-28s %10s %10s %12s\n", "client", "seconds", "MiB/s", "vs curl CLI");
  auto row = [&](const char* name, double s) {
    if (s < 0) {
      std::printf("%-28s %10s\n", name, "failed");
      return;
    }
    // Above 1 is faster than the command line: 0.25 s against its 0.20 s gives 1024 / 1280 = 0.80.
    // Without a command line time the ratio prints as 0.00.
    std::printf("%-28s %10.3f %10.1f %12.2f\n", name, s, aro::bench::mib_per_s(BODY_BYTES, s),
                command > 0 ? aro::bench::mib_per_s(BODY_BYTES, s) /
                                  aro::bench::mib_per_s(BODY_BYTES, command)
                            : 0.0);
  };
  row("curl command line", command);
  row("CCurlWrapper (discard)", wrapper);
  row("WinInet_Http (stream)", simple);
  sim.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
