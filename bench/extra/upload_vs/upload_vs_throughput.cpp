// Sends a 1 GiB file with the first-site upload plug-in (three slice
// workers, 512 KiB slices, the default pauses) to the local simulator.
// Prints the plug-in's rate (from the gateway's create_file to the commit),
// the digest time before the transfer apart, the load, and the plug-in
// process's peak memory growth against its budget (workers × slice +
// 16 MiB). Prints figures only. The comparison with curl sending the same
// slices (the same calls on as many connections, rounds taking turns,
// medians) is bench_upload_throughput's.
//
//   bench_upload_vs [MiB]           (default 1024)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/fs/digest.h"
#include "bench/extra/upload_vs/child_figures.h"
#include "bench/extra/upload_vs/site1_plugin.h"
#include "common/io/memory_buffer.h"
#include "common/platform/process.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "tests/support/plugin_harness.h"
#include "common/config/deployment_settings.h"
#include "tools/sitesim/site_sim.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/upload_store.h"

namespace {

using upload_bench::peak_rss_kib;
using upload_bench::value_of;
using Clock = std::chrono::steady_clock;
// Given to the simulator as its slice size, and together with WORKERS it makes up the memory
// budget printed at the end.
constexpr uint64_t SLICE_BYTES = 512 * 1024;
constexpr int WORKERS = 3;

// The child prints this as a plain number and main turns it back into a time point. That works
// across the two processes because the steady clock on Linux counts from one origin for the whole
// machine.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The child: the plug-in under the harness, one upload, then its figures.
int run_plugin(const char* file) {
  aro::test::Plugin_Harness h;
  std::string status;
  // The reader is in place before the plug-in loads, so a state report sent during start-up or
  // login is seen too.
  upload_bench::watch_site1_status(h, &status);
  if (!upload_bench::start_site1(h, ARO_UPLOAD_VS_PLUGIN, "bench", "sim-access-token")) return 3;
  upload_bench::site1_command(h, "<p><k>1</k><s>upload.init-check</s><d><a>a</a></d></p>");
  // The baseline is taken after the load, the login and a first command, which keeps their cost
  // out of the growth. The figure is a high-water mark that does not fall, so an upload that stays
  // under the earlier peak shows a growth of 0.
  const long before = peak_rss_kib();
  const std::string add = std::string("<p><k>2</k><s>upload.addupload</s><d><videos><item file='") +
                          file + "' title='bench' description='d'/></videos></d></p>";
  Memory_Buffer r1;
  const int64_t added = now_ns();
  h.send("internal.xml", 0, reinterpret_cast<std::intptr_t>(&r1), 0,
         reinterpret_cast<std::intptr_t>(add.c_str()));
  // Shorter than the 15 minutes main gives the child, so a stuck upload still prints its figures
  // and stops the plug-in in order.
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  // Both "9" and "11" end the wait, but main accepts only "9". After the deadline the last status
  // seen is printed, and main reports it as a failed run.
  while (status != "9" && status != "11" && Clock::now() < deadline) {
    h.send("internal.pulse");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("status=%s\nadded_ns=%lld\nrss_before_kib=%ld\nrss_peak_kib=%ld\n", status.c_str(),
              static_cast<long long>(added), before, peak_rss_kib());
  // Flushed before the plug-in is stopped, so the figures are already out if the shutdown should
  // end the process.
  std::fflush(stdout);
  h.send("internal.stop");
  h.send("internal.fini");
  return 0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  // The program starts itself again as its own child: "plugin" and a file path select the child's
  // role, anything else the parent's.
  if (argc == 3 && std::string(argv[1]) == "plugin") return run_plugin(argv[2]);
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint64_t bytes = mib << 20;

  aro::test::setup_environment();
  // The simulator runs in this process, not in the child. Its upload store can therefore be read
  // directly below, and its memory stays out of the plug-in's figures.
  sitesim::Site_Sim sim({aro::test::make_temp_subdir("sitesim").string(), true});
  if (!sim.start()) {
    std::fprintf(stderr, "sitesim: %s\n", sim.error().c_str());
    return 1;
  }
  sim.set_value("site1_slice_bytes", std::to_string(SLICE_BYTES));
  sim.set_value("site1_gupload_discard", "1");
  // The limit grows with the file: 1024 MiB is 1073741824 bytes, which sets 2147483648 here.
  sim.set_value("site1_max_file_size", std::to_string(bytes * 2));
  std::string settings = "{";
  // Builds one flat JSON object. The text starts as "{" with size 1, so only later members get a
  // comma in front. Keys and values go in unescaped and must hold no quotes or backslashes.
  for (const auto& [key, value] : sim.settings()) {
    settings += (settings.size() > 1 ? ",\"" : "\"") + key + "\":\"" + value + "\"";
  }
  aro::test::write_file(bo::config::deployment_settings_path(), settings + "}");
  bo::config::reload_deployment_settings();

  const auto file = aro::test::temp_dir() / "bench.bin";
  upload_bench::write_random_file(file, bytes);

  // The plug-in, alone in its process.
  char self[4096] = {};
  // readlink writes no terminator, so the path is cut to the length it returned; a failure gives
  // an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  bo::platform::Child_Start start;
  start.argv = {std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0), "plugin",
                file.string()};
  const auto out = bo::platform::run_captured(start, 0, 15 * 60 * 1000, 1 << 16);
  if (value_of(out.output, "status") != "9") {
    std::fprintf(stderr, "upload did not finish: %s\n", out.output.c_str());
    return 1;
  }
  const auto records = sitesim::site1::upload_store().all();
  // One upload was added, so any other count, or a record without its commit, means the times
  // below would not describe this run.
  if (records.size() != 1 || !records[0].committed) {
    std::fprintf(stderr, "no committed upload at the simulator\n");
    return 1;
  }
  const auto& r = records[0];
  const double transfer_s = seconds(r.committed_at - r.file_created_at);
  // Back from the child's nanoseconds to a time point, to be set against the simulator's own stamp
  // of the create request.
  const Clock::time_point added{
      std::chrono::nanoseconds(std::stoll(value_of(out.output, "added_ns")))};
  const double before_create_s = seconds(r.created_at - added);

  // Only the time matters here, so the digest itself is dropped. It shows how much of the wait
  // before the create request plain hashing would take.
  const auto md5_start = Clock::now();
  bo::utils::file_md5_hex(file.string());
  const double md5_s = seconds(Clock::now() - md5_start);

  const double plugin_mib_s = static_cast<double>(mib) / transfer_s;
  const long growth_kib = std::stol(value_of(out.output, "rss_peak_kib")) -
                          std::stol(value_of(out.output, "rss_before_kib"));
  // In KiB: 3 × 524288 / 1024 = 1536 for the slices, plus 16384, makes 17920. It is printed beside
  // the growth and does not change the exit code.
  const long budget_kib = static_cast<long>(WORKERS * SLICE_BYTES / 1024 + 16 * 1024);
  std::printf("file: %llu MiB, %d workers, %llu KiB slices\n", static_cast<unsigned long long>(mib),
              WORKERS, static_cast<unsigned long long>(SLICE_BYTES / 1024));
  std::printf("plug-in, create_file to commit:     %8.3f s  %8.1f MiB/s\n", transfer_s,
              plugin_mib_s);
  std::printf("add to create request (probe and MD5): %.3f s; plain MD5 of the file: %.3f s\n",
              before_create_s, md5_s);
  std::printf("plug-in peak memory growth: %ld KiB (budget %ld KiB)\n", growth_kib, budget_kib);
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  // The first field of /proc/loadavg is the one-minute average. hardware_concurrency may return 0
  // when the count is unknown, hence the floor of 1.
  std::printf("load %.2f a core\n", load / std::max(1u, std::thread::hardware_concurrency()));
  sim.stop();
  aro::test::teardown_environment();
  return 0;
}
