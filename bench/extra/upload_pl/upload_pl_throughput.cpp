// Uploads a 1 GiB file through mev_upload_pl to the simulated piece gateway
// (upload request to finish: pieces with their MD5s, at most three in
// flight, the whole-file digest, the finish call) and sends the same file
// with `curl -T` to the gateway's sink, which stores and hashes a body the
// way the gateway does a piece and then hashes the stored file as a finish
// does. Both alternate, best of two runs each; prints bytes per second, the
// ratio, and the peak growth of this process's resident memory while the
// plug-in uploads (the simulator's own buffers included). Prints figures
// only.
//
//   bench_upload_pl [size_mib] [piece_bytes]

#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "tools/sitesim/site_sim.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The host entry the plug-in gets: the user service's answer and nothing else.
int host_entry(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t) {
  if (std::strcmp(message, "service-find.mev-json") == 0 && p3 &&
      std::strcmp(reinterpret_cast<const char*>(p3), "user_pl.get-userid") == 0 && p2) {
    const std::wstring text = L"{\"user_id\":\"bench\"}";
    auto* reply = reinterpret_cast<Memory_Buffer*>(p2);
    reply->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
    reply->end -= sizeof(wchar_t);
  }
  return 0;
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

bool make_file(const std::string& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t written = 0; written < size;) {
    for (auto& v : block) v = random();
    const uint64_t n = std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  return static_cast<bool>(out);
}

void write_settings(const std::map<std::string, std::string>& values) {
  std::string text = "{\n";
  std::size_t i = 0;
  for (const auto& [k, v] : values) {
    text += "  \"" + k + "\": \"" + v + "\"" + (++i < values.size() ? ",\n" : "\n");
  }
  text += "}\n";
  const std::string path = bo::config::deployment_settings_path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

struct Plugin {
  Module_Callback callback = nullptr;

  bool load() {
    void* handle = dlopen(ARO_UPLOAD_PL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto startup = reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup"));
    if (!startup) return false;
    static Module_Descriptor descriptor{};
    descriptor.flags = Module_Descriptor::FLAG_CALLBACK;
    descriptor.host_entry = host_entry;
    if (startup(&descriptor, 0) != 0) return false;
    callback = descriptor.callback;
    return callback != nullptr;
  }
  void send(const char* message, std::intptr_t p2 = 0, std::intptr_t p3 = 0, std::intptr_t p4 = 0) {
    callback(message, 0, p2, p3, p4);
  }
};

// Seconds from the upload request to the finish; negative when it failed.
double plugin_upload(Plugin& plugin, sitesim::Site_Sim& sim, const std::string& file,
                     uint64_t piece_bytes, long* peak_growth_kib) {
  // A fresh gateway (which would know the file by its digest otherwise)
  // and an empty task list.
  sim.reset();
  sim.set_value("site2.piece_size", std::to_string(piece_bytes));
  {
    Memory_Buffer none(nullptr, 1024, 1);
    plugin.send("internal.json", reinterpret_cast<std::intptr_t>(&none),
                reinterpret_cast<std::intptr_t>("upload_pl.delete"),
                reinterpret_cast<std::intptr_t>(L"{\"all\":\"1\"}"));
  }
  const std::wstring payload = L"{\"tasks\":[{\"file_name\":\"" + bo::common::to_wide(file) +
                               L"\",\"info_title\":\"bench\"}]}";
  Memory_Buffer reply(nullptr, 1024, 1);
  reset_peak();
  const long base = status_kib("VmRSS:");
  const auto start = Clock::now();
  plugin.send("internal.json", reinterpret_cast<std::intptr_t>(&reply),
              reinterpret_cast<std::intptr_t>("upload_pl.add"),
              reinterpret_cast<std::intptr_t>(payload.c_str()));
  std::string item;
  const auto give_up = start + std::chrono::minutes(10);
  auto last_pulse = Clock::now();
  while (Clock::now() < give_up) {
    if (item.empty() && Clock::now() - start > std::chrono::seconds(30)) return -1;
    if (item.empty()) {
      const auto progress = sim.journal().find(sitesim::Peer::site2, "/progress");
      if (!progress.empty()) item = progress.front().query_param("iid");
    } else if (sim.value("site2.finished." + item) == "1") {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      *peak_growth_kib = status_kib("VmHWM:") - base;
      // The host's pulse moves the task to the uploaded list.
      plugin.send("internal.pulse");
      return seconds;
    } else {
      // The journal is the simulator's record, not the client's memory.
      sim.journal().clear();
    }
    if (Clock::now() - last_pulse > std::chrono::milliseconds(1500)) {
      plugin.send("internal.pulse");
      last_pulse = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

double curl_upload(const std::string& file, int port) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/sink";
  const char* argv[] = {"curl", "-s",         "-f", "--noproxy", "*",         "-H",   "Expect:",
                        "-T",   file.c_str(), "-o", "/dev/null", url.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint64_t piece_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 262144;
  const uint64_t size = size_mib << 20;

  char templ[] = "/tmp/aro-bench-upl-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  const std::string dir = templ;
  for (const char* sub : {"home", "data", "config", "run"}) {
    std::filesystem::create_directories(dir + "/" + sub);
  }
  setenv("HOME", (dir + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);

  sitesim::Site_Sim sim({dir, false});
  if (!sim.start()) {
    std::fprintf(stderr, "sitesim: %s\n", sim.error().c_str());
    return 1;
  }
  write_settings(sim.settings());
  const int gateway_port = sim.raw_port("site2_gateway");

  const std::string file = dir + "/upload.bin";
  if (!make_file(file, size)) return 1;

  Plugin plugin;
  if (!plugin.load()) {
    std::fprintf(stderr, "cannot load %s\n", ARO_UPLOAD_PL_PLUGIN);
    return 1;
  }
  plugin.send("internal.init");
  Login_Info login;
  login.login_state = 1;
  login.user_name = "bench";
  login.password = "bench";
  login.plid = "bench";
  plugin.send("internal.login-state", 0, 0, reinterpret_cast<std::intptr_t>(&login));

  double best_plugin = -1, best_curl = -1;
  long best_growth = -1;
  for (int run = 0; run < 2; ++run) {
    const double c = curl_upload(file, gateway_port);
    if (c > 0 && (best_curl < 0 || c < best_curl)) best_curl = c;
    long growth = -1;
    const double p = plugin_upload(plugin, sim, file, piece_bytes, &growth);
    if (p > 0 && (best_plugin < 0 || p < best_plugin)) best_plugin = p;
    if (growth > best_growth) best_growth = growth;
    std::printf("run %d: curl -T %.2f s, plug-in %.2f s, peak memory growth %ld KiB\n", run + 1, c,
                p, growth);
  }
  plugin.send("internal.stop");
  plugin.send("internal.fini");
  sim.stop();
  std::filesystem::remove_all(dir);

  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("file %llu MiB, pieces of %llu bytes\n", static_cast<unsigned long long>(size_mib),
              static_cast<unsigned long long>(piece_bytes));
  if (best_plugin <= 0 || best_curl <= 0) {
    std::printf("a run failed\n");
    return 1;
  }
  std::printf("curl -T to the sink : %8.1f MiB/s\n", mib / best_curl);
  std::printf("mev_upload_pl       : %8.1f MiB/s\n", mib / best_plugin);
  std::printf("ratio plug-in / curl: %8.2f (goal >= 0.8)\n", best_curl / best_plugin);
  std::printf("peak memory growth  : %8.1f MiB (goal <= %.1f MiB: 3 pieces + 8 MiB)\n",
              best_growth / 1024.0, (3.0 * piece_bytes) / (1 << 20) + 8);
  return 0;
}
