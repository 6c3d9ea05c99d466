// Lists of 20,000 upload tasks, loaded and stopped by both upload plug-ins,
// each in a child process of its own: the time from the command that
// loads the list (the second site's log-in, the first site's
// "upload.getuploadlist") to its return, with every task told to the
// window; the peak growth of the process's resident memory meanwhile; and
// the time of the orderly stop that follows. The second site's lists: its
// stopped uploads (tokens, addresses, digests, a bitmap of 200 pieces),
// the same with titles, descriptions and paths in Chinese, and tasks never
// started. The cases take turns round after round; the figures are the
// medians of the rounds (at least five) with their range. Goals: load
// within 2 s and 64 MiB (the second site also once 全部开始 was pressed and
// every task reported and written); the stop within its 5 s deadline. Prints figures
// only.
//
//   bench_upload_task_lists [tasks] [rounds]
//
// The first site's plug-in is driven through its messages only, so the
// benchmark follows that service's changes.

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/extra/upload_vs/child_figures.h"
#include "bench/extra/upload_vs/site1_plugin.h"
#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"
#include "common/platform/process.h"
#include "common/user/login_info.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using upload_bench::value_of;

constexpr char k_site2_user[] = "7654321";
constexpr char k_site1_user[] = "bench_tasks";

// CPU time of this process (user and system), in ms: what the load costs
// whatever else the machine does.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The peak resident size starts again from the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::filesystem::path user_folder(const std::string& user) {
  const char* data = std::getenv("XDG_DATA_HOME");
  return std::filesystem::path(data ? data : "") / "Aro" / "upload" / user;
}

// ---- the second site ----

enum class Site2_List { stopped, stopped_chinese, never_started };

// A task as a stopped upload leaves it: token, addresses, digest and a
// bitmap of 200 pieces (a 50 MiB file in 256 KiB pieces); or as a task
// never started leaves it.
std::string site2_entry(int i, Site2_List list) {
  const bool started = list != Site2_List::never_started;
  const bool chinese = list == Site2_List::stopped_chinese;
  const std::string n = std::to_string(i);
  auto kv = [](const char* key, const std::string& value, bool last = false) {
    return std::string("            \"") + key + "\": \"" + value + (last ? "\"\n" : "\",\n");
  };
  const std::string url = "http://upload.pallo.com/";
  std::string e = "        {\n";
  e += kv("id", n) + kv("sort_id", n) +
       kv("item_id", started ? std::to_string(4294968296ull + i) : "") + kv("id_time", "") +
       kv("token", started ? "tk" + std::string(40, 'x') + n : "") +
       kv("file_name", chinese ? "/home/user/视频/假日/海边的一天 第" + n + "段.mp4"
                               : "/home/user/Videos/holiday clips/clip " + n + ".mp4") +
       kv("start_time", "2024-01-02 03:04") + kv("file_size", "52428800") + kv("ft_type", "3") +
       kv("file_uuid", "0f3c2a8e-6b1d-4c7a-9e25-" +
                           std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n) +
       kv("state", "4") + kv("error_code", "0") + kv("total_time", started ? "81234" : "0") +
       kv("md5", started ? "0123456789abcdef0123456789abcdef" : "") +
       kv("md5_checked", started ? "3" : "0") + kv("progress", started ? "50" : "0") +
       kv("uploadingurl", started ? url + "upload" : "") +
       kv("progurl", started ? url + "progress" : "") +
       kv("finupurl", started ? url + "finish" : "") + kv("itemurl", started ? url + "item" : "") +
       kv("checktcpurl", started ? url + "checktcp" : "") +
       kv("queryurl", started ? url + "query" : "") +
       kv("md5queryurl", started ? url + "md5query" : "") +
       kv("piece_size", started ? "262144" : "0") +
       kv("piece_bitmap", started ? std::string(100, '1') + std::string(100, '0') : "") +
       kv("info_title", chinese ? "海边的一天 第" + n + "段" : "clip " + n) +
       kv("info_description",
          chinese ? "我们在海边过了一天，第" + n + "段" : "a day at the sea, part " + n) +
       kv("info_tags", chinese ? "海边,假日" : "sea,holiday") + kv("info_category", "5") +
       kv("info_mirlet", "", true);
  return e + "        }";
}

std::size_t write_site2_list(int tasks, Site2_List list) {
  const auto folder = user_folder(k_site2_user);
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "uploading", std::ios::binary);
  out << "{\n    \"tasks\": [\n";
  for (int i = 1; i <= tasks; ++i) out << (i > 1 ? ",\n" : "") << site2_entry(i, list);
  out << "\n    ]\n}\n";
  out.flush();
  return static_cast<std::size_t>(out.tellp());
}

std::atomic<long> g_site2_listed{0};

int site2_host(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t) {
  if (std::strcmp(message, "service-name.gui.uploading-load") == 0 && p1) {
    // Counts the tasks without parsing: one "id" key each.
    const auto* b = reinterpret_cast<const Memory_Buffer*>(p1);
    const std::wstring_view text(reinterpret_cast<const wchar_t*>(b->begin),
                                 b->length() / sizeof(wchar_t));
    for (std::size_t at = text.find(L"\"id\""); at != std::wstring_view::npos;
         at = text.find(L"\"id\"", at + 4)) {
      ++g_site2_listed;
    }
  }
  if (std::strcmp(message, "service-find.mev-json") == 0 && p2 && p3 &&
      std::strcmp(reinterpret_cast<const char*>(p3), "user_pl.get-userid") == 0) {
    const std::wstring text = std::wstring(L"{\"user_id\":\"") + L"7654321" + L"\"}";
    auto* reply = reinterpret_cast<Memory_Buffer*>(p2);
    reply->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
    reply->end -= sizeof(wchar_t);
  }
  return 0;
}

int run_site2() {
  void* handle = dlopen(ARO_UPLOAD_PL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  auto startup = handle ? reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup")) : nullptr;
  static Module_Descriptor descriptor{};
  descriptor.flags = Module_Descriptor::FLAG_CALLBACK;
  descriptor.host_entry = site2_host;
  if (!startup || startup(&descriptor, 0) != 0 || !descriptor.callback) return 3;
  const auto send = [](const char* message, std::intptr_t p4 = 0) {
    descriptor.callback(message, 0, 0, 0, p4);
  };
  send("internal.init");
  Login_Info login;
  login.login_state = 1;
  login.user_name = "bench";
  login.password = "bench";
  login.plid = k_site2_user;
  const long before = rss_kib();
  reset_peak();
  const auto start = Clock::now();
  const double cpu = cpu_ms();
  send("internal.login-state", reinterpret_cast<std::intptr_t>(&login));
  const double load_ms = ms_since(start);
  const double load_cpu_ms = cpu_ms() - cpu;
  const long growth = upload_bench::peak_rss_kib() - before;
  // 全部开始: every task is asked to start (none of the files is there, so
  // each changes state at once, as a task sent to the queue does), the
  // pulses report every change to the window and the list is written.
  Memory_Buffer reply;
  const auto json = [&reply](const char* command, const wchar_t* payload) {
    descriptor.callback("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
                        reinterpret_cast<std::intptr_t>(command),
                        reinterpret_cast<std::intptr_t>(payload));
  };
  json("upload_pl.start", L"{\"all\":\"1\"}");
  for (int i = 0; i < 3; ++i) send("internal.pulse");
  // A name of the family that is no command writes the lists at once.
  json("upload_pl.flush", L"{}");
  const long growth_all = upload_bench::peak_rss_kib() - before;
  const auto stop = Clock::now();
  send("internal.stop");
  const double stop_ms = ms_since(stop);
  send("internal.fini");
  std::printf(
      "ms=%.1f\ncpu_ms=%.1f\nlisted=%ld\ngrowth_kib=%ld\nstart_all_growth_kib=%ld\nstop_ms=%.1f\n",
      load_ms, load_cpu_ms, g_site2_listed.load(), growth, growth_all, stop_ms);
  return 0;
}

// ---- the first site ----

std::size_t write_site1_list(int tasks) {
  const auto folder = user_folder(k_site1_user);
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "uploading.xml", std::ios::binary);
  out << "<task>";
  for (int i = 0; i < tasks; ++i) out << upload_bench::site1_task_item(i);
  out << "</task>\n";
  out.flush();
  return static_cast<std::size_t>(out.tellp());
}

int run_site1() {
  aro::test::Plugin_Harness h;
  std::size_t packets = 0;
  h.set_reader("service-name.gui.upload-vs",
               [&packets](aro::test::Recorded_Message*) { ++packets; });
  if (!upload_bench::start_site1(h, ARO_UPLOAD_VS_PLUGIN, k_site1_user, "token")) return 3;
  upload_bench::site1_command(h, "<p><k>1</k><s>upload.getfilesize</s><d><file>x</file></d></p>");
  h.clear();
  const long before = rss_kib();
  reset_peak();
  const std::string load = "<p><k>2</k><s>upload.getuploadlist</s><d><a>a</a></d></p>";
  Memory_Buffer r1;
  const auto start = Clock::now();
  const double cpu = cpu_ms();
  h.send("internal.xml", 0, reinterpret_cast<std::intptr_t>(&r1), 0,
         reinterpret_cast<std::intptr_t>(load.c_str()));
  const double load_ms = ms_since(start);
  const double load_cpu_ms = cpu_ms() - cpu;
  const long growth = upload_bench::peak_rss_kib() - before;
  const auto stop = Clock::now();
  h.send("internal.stop");
  const double stop_ms = ms_since(stop);
  h.send("internal.fini");
  std::printf("ms=%.1f\ncpu_ms=%.1f\npackets=%zu\ngrowth_kib=%ld\nstop_ms=%.1f\n", load_ms,
              load_cpu_ms, packets, growth, stop_ms);
  return 0;
}

std::string run_child(const char* which) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  bo::platform::Child_Start start;
  start.argv = {std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0), which};
  return bo::platform::run_captured(start, 0, 10 * 60 * 1000, 1 << 16).output;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One list, loaded round after round.
struct Case {
  Case(const char* what_, std::function<std::size_t()> write_, const char* child_,
       const char* listed_)
      : what(what_), write(std::move(write_)), child(child_), listed(listed_) {}

  const char* what;
  std::function<std::size_t()> write;
  const char* child;
  const char* listed;  // the child's count of what the window was told
  std::size_t bytes = 0;
  std::vector<double> ms, cpu_ms, growth_mib, start_all_mib, stop_ms;
  std::string listed_count;

  void add(const std::string& out) {
    ms.push_back(std::atof(value_of(out, "ms").c_str()));
    cpu_ms.push_back(std::atof(value_of(out, "cpu_ms").c_str()));
    growth_mib.push_back(std::strtol(value_of(out, "growth_kib").c_str(), nullptr, 10) / 1024.0);
    const std::string all = value_of(out, "start_all_growth_kib");
    if (!all.empty()) start_all_mib.push_back(std::strtol(all.c_str(), nullptr, 10) / 1024.0);
    stop_ms.push_back(std::atof(value_of(out, "stop_ms").c_str()));
    listed_count = value_of(out, listed);
  }

  void report(bool goals) const {
    const auto range = [](const std::vector<double>& v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f-%.1f", *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
      return std::string(text);
    };
    std::printf(
        "%-44s %5.1f MiB file: load %7.1f ms (%s; cpu %7.1f ms), peak growth %5.1f MiB "
        "(%s), %s %s, stop %6.1f ms\n",
        what, bytes / 1048576.0, median(ms), range(ms).c_str(), median(cpu_ms), median(growth_mib),
        range(growth_mib).c_str(), listed, listed_count.c_str(), median(stop_ms));
    if (!start_all_mib.empty()) {
      std::printf("%-44s after 全部开始 (reported, written): peak growth %5.1f MiB (%s)\n", "",
                  median(start_all_mib), range(start_all_mib).c_str());
    }
    if (goals) {
      const bool all_within = start_all_mib.empty() || median(start_all_mib) <= 64;
      std::printf(
          "%-44s goals %s\n", "",
          median(ms) <= 2000 && median(growth_mib) <= 64 && all_within && median(stop_ms) <= 5000
              ? "met"
              : "missed");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "site2") return run_site2();
  if (argc == 2 && std::string(argv[1]) == "site1") return run_site1();
  const int tasks = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
  aro::test::setup_environment();
  std::printf(
      "%d tasks, medians of %d rounds (the lists take turns); goals: load <= 2000 ms and <= 64 "
      "MiB (also after 全部开始), stop <= 5000 ms\n",
      tasks, rounds);
  std::vector<Case> cases = {
      {"second site, stopped uploads", [&] { return write_site2_list(tasks, Site2_List::stopped); },
       "site2", "listed"},
      {"second site, stopped uploads, Chinese texts",
       [&] { return write_site2_list(tasks, Site2_List::stopped_chinese); }, "site2", "listed"},
      {"second site, tasks never started",
       [&] { return write_site2_list(tasks, Site2_List::never_started); }, "site2", "listed"},
      {"first site (tasks as its bench writes them)", [&] { return write_site1_list(tasks); },
       "site1", "packets"},
  };
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      // Written again each time: a load may keep a file aside or write it.
      c.bytes = c.write();
      c.add(run_child(c.child));
    }
  }
  for (const Case& c : cases) c.report(std::strcmp(c.child, "site2") == 0);
  aro::test::teardown_environment();
  return 0;
}
