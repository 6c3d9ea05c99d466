// How long a cancelled transfer takes to end while it waits on a server
// that has not answered yet (the case of a module stopping with a request
// under way): libcurl's own curl_easy_perform with a progress callback
// that reads the same flag, against the program's two HTTP clients. Each
// round starts the request, waits until the simulator holds it, sets the
// flag and times the way out; the sides take turns, 9 rounds each, and
// the medians and their ratio to libcurl's are printed. Prints figures only.

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/net/http_client.h"
#include "common/webapi/vesto_api_caller.h"
#include "tools/sitesim/site_sim.h"

namespace {

constexpr int ROUNDS = 9;
constexpr int SERVER_DELAY_MS = 20000;
const char* const PATH = "/test/echo";

using Clock = std::chrono::steady_clock;

// Starts the request on a thread, waits until the server has it, sets the
// flag and returns the milliseconds until the request returned.
double cancel_ms(sitesim::Site_Sim& sim, const std::function<void(std::atomic<bool>&)>& request,
                 const std::function<void(std::atomic<bool>&)>& cancel) {
  std::atomic<bool> flag{false};
  const std::size_t before = sim.journal().count(sitesim::Peer::product, PATH);
  Clock::time_point end;
  std::thread t([&] {
    request(flag);
    end = Clock::now();
  });
  sim.journal().wait_count(sitesim::Peer::product, PATH, before + 1);
  const auto began = Clock::now();
  cancel(flag);
  t.join();
  return std::chrono::duration<double, std::milli>(end - began).count();
}

int curl_progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("aro-bench-cancel-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  sitesim::Site_Sim sim(sitesim::Site_Sim::Options{dir.string(), false});
  if (!sim.start()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  sitesim::Fault silent;
  silent.delay_ms = SERVER_DELAY_MS;
  sim.set_fault(sitesim::Peer::product, PATH, silent);
  const std::string url = sim.base(sitesim::Peer::product) + PATH;
  const std::wstring wide_url(url.begin(), url.end());

  const auto raw_curl = [&](std::atomic<bool>& flag) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &curl_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &flag);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
  };
  const auto wrapper = [&](std::atomic<bool>& flag) {
    VesTo_Api_Caller caller;
    caller.set_cancel_flag(&flag);
    caller.set_timeouts_ms(5000, 60000);
    caller.get(url);
  };
  std::atomic<bo::common::WinInet_Http*> current{nullptr};
  const auto simple = [&](std::atomic<bool>&) {
    bo::common::WinInet_Http client;
    client.set_timeouts(5000, 60000, 60000);
    current = &client;
    Memory_Buffer reply;
    bo::common::Memory_Io sink(&reply);
    client.get(wide_url, &sink, 0);
    current = nullptr;
  };
  const auto set_flag = [](std::atomic<bool>& flag) { flag = true; };

  std::vector<double> curl_ms, wrapper_ms, simple_ms;
  for (int round = 0; round < ROUNDS; ++round) {
    curl_ms.push_back(cancel_ms(sim, raw_curl, set_flag));
    wrapper_ms.push_back(cancel_ms(sim, wrapper, set_flag));
    simple_ms.push_back(
        cancel_ms(sim, simple, [&](std::atomic<bool>&) { current.load()->cancel(); }));
  }

  const double reference = median(curl_ms);
  std::printf("a cancel while the server has not answered, median of %d rounds\n", ROUNDS);
  std::printf("%-34s %12s %10s\n", "transfer", "ms to end", "vs libcurl");
  const auto row = [&](const char* name, double ms) {
    std::printf("%-34s %12.1f %10.3f\n", name, ms, ms / reference);
  };
  row("curl_easy_perform + progress flag", reference);
  row("CCurlWrapper (VesTo_Api_Caller)", median(wrapper_ms));
  row("WinInet_Http", median(simple_ms));
  sim.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
