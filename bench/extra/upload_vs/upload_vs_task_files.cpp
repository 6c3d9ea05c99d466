// Loads large uploading files into the first-site upload plug-in, each in
// a child process of its own so its memory is measured alone: a list of
// 20,000 tasks, and 50 MiB of garbage with a few whole tasks in it. Prints
// the time "upload.getuploadlist" took (the file read, the tasks made and
// the list sent in packets of 100) and the process's peak memory growth,
// beside the time and growth of reading the same file as bytes into
// memory once. Prints figures only.
//
//   bench_upload_vs_task_files

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/extra/upload_vs/child_figures.h"
#include "bench/extra/upload_vs/site1_plugin.h"
#include "common/io/memory_buffer.h"
#include "common/platform/process.h"
#include "common/user/login_info.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/test_env.h"

namespace {

using upload_bench::peak_rss_kib;
using upload_bench::value_of;
using Clock = std::chrono::steady_clock;

std::filesystem::path task_folder(const std::string& user) {
  const char* data = std::getenv("XDG_DATA_HOME");
  return std::filesystem::path(data ? data : "") / "Aro" / "upload" / user;
}

// The child: the plug-in loads the user's uploading file once.
int run_plugin(const std::string& user) {
  aro::test::Plugin_Harness h;
  std::size_t packets = 0;
  h.set_reader("service-name.gui.upload-vs",
               [&packets](aro::test::Recorded_Message*) { ++packets; });
  if (!upload_bench::start_site1(h, ARO_UPLOAD_VS_PLUGIN, user, "token")) return 3;
  upload_bench::site1_command(h, "<p><k>1</k><s>upload.getfilesize</s><d><file>x</file></d></p>");
  h.clear();
  const long before = peak_rss_kib();
  const std::string load = "<p><k>2</k><s>upload.getuploadlist</s><d><a>a</a></d></p>";
  Memory_Buffer r1;
  const auto start = Clock::now();
  h.send("internal.xml", 0, reinterpret_cast<std::intptr_t>(&r1), 0,
         reinterpret_cast<std::intptr_t>(load.c_str()));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("ms=%.1f\npackets=%zu\ngrowth_kib=%ld\n", ms, packets, peak_rss_kib() - before);
  std::fflush(stdout);
  h.send("internal.stop");
  h.send("internal.fini");
  return 0;
}

// The child: the same file read as bytes, once.
int run_read(const std::string& path) {
  const long before = peak_rss_kib();
  const auto start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("ms=%.1f\nbytes=%zu\ngrowth_kib=%ld\n", ms, bytes.size(), peak_rss_kib() - before);
  return 0;
}

std::string run_child(const std::vector<std::string>& args) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  bo::platform::Child_Start start;
  start.argv = {std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0)};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  return bo::platform::run_captured(start, 0, 10 * 60 * 1000, 1 << 16).output;
}

void report(const char* what, const std::string& path, const std::string& user) {
  // Before the plug-in, which writes the list it loaded back at its stop.
  const double mib = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
  const std::string read = run_child({"read", path});
  const std::string plugin = run_child({"plugin", user});
  std::printf("%s (%.1f MiB):\n", what, mib);
  std::printf("  plug-in getuploadlist: %8s ms, peak growth %8s KiB, %s list packets\n",
              value_of(plugin, "ms").c_str(), value_of(plugin, "growth_kib").c_str(),
              value_of(plugin, "packets").c_str());
  std::printf("  the file read as bytes: %7s ms, peak growth %8s KiB\n",
              value_of(read, "ms").c_str(), value_of(read, "growth_kib").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "plugin") return run_plugin(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "read") return run_read(argv[2]);
  aro::test::setup_environment();

  const auto tasks = task_folder("bench_tasks");
  std::filesystem::create_directories(tasks);
  {
    std::ofstream out(tasks / "uploading.xml", std::ios::binary);
    out << "<task>";
    for (int i = 0; i < 20000; ++i) out << upload_bench::site1_task_item(i);
    out << "</task>\n";
  }
  report("20,000 tasks", (tasks / "uploading.xml").string(), "bench_tasks");

  const auto garbage = task_folder("bench_garbage");
  std::filesystem::create_directories(garbage);
  {
    std::ofstream out(garbage / "uploading.xml", std::ios::binary);
    std::mt19937_64 random(9);
    std::vector<uint64_t> block((1 << 20) / 8);
    out << "<task>";
    for (int i = 0; i < 50; ++i) {
      for (uint64_t& v : block) v = random();
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      if (i % 10 == 0) out << upload_bench::site1_task_item(i);
    }
  }
  report("50 MiB of garbage", (garbage / "uploading.xml").string(), "bench_garbage");
  aro::test::teardown_environment();
  return 0;
}
