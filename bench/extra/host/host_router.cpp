// Routed synchronous requests per second through the host entry: a wide
// JSON payload of 200 characters goes to a module by "service-find.json",
// and the module answers into the sender's reply buffer. One sender, then
// eight concurrent senders; with the table lock (as before the detector
// turns it off) and without it. Prints figures only.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/io/memory_buffer.h"
#include "host/sm/builtin_modules.h"
#include "host/sm/host_options.h"
#include "host/sm/sm.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands at the receiving end of each routed request: p2 carries the sender's reply buffer and p4
// the wide payload. A different message, a null pointer or a payload not starting with a brace
// gives -1, which a sender counts as a failure if it comes back as the result.
int bench_callback(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t,
                   std::intptr_t p4) {
  if (std::strcmp(message, "internal.json") != 0 || !p2 || !p4) return -1;
  static const wchar_t reply[] = L"{\"confirm\":\"1\"}";
  const auto* payload = reinterpret_cast<const wchar_t*>(p4);
  if (payload[0] != L'{') return -1;
  // The size is in bytes and leaves out the terminating null: 15 characters, so 60 bytes where
  // wchar_t takes four.
  reinterpret_cast<Memory_Buffer*>(p2)->append(reply, sizeof(reply) - sizeof(wchar_t));
  return 0;
}

int bench_startup(Module_Descriptor* descriptor, int index) {
  // There is one module to describe, at index 0.
  if (index != 0) return -1;
  mev::sm::fill_descriptor(descriptor, "MEV", "bench", "mev_bench", 30000, 30000);
  descriptor->callback = &bench_callback;
  return 0;
}

std::wstring make_payload() {
  std::wstring payload =
      L"{\"clip\":\"/home/user/Videos/holiday.mp4\",\"start\":\"1200\",\"text\":\"";
  while (payload.size() < 198) payload += L'x';
  // The closing quote and brace bring the 198 characters to exactly 200.
  payload += L"\"}";
  return payload;
}

void run(int senders, bool table_lock) {
  // Set before any sender starts; the joins below keep it from changing under a running one.
  mev::sm::Host_Options::instance().lock_sm = table_lock;
  const std::wstring payload = make_payload();
  const std::wstring target = L"bench.echo";
  constexpr auto DURATION = std::chrono::milliseconds(1500);
  // Each sender writes only to its own element, and the outer vectors never grow, so no lock of
  // the benchmark's own adds to the figures.
  std::vector<std::vector<uint32_t>> latencies_ns(senders);
  std::vector<std::thread> threads;
  std::vector<long> failures(senders, 0);
  const auto begin = Clock::now();
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([&, s] {
      auto& mine = latencies_ns[s];
      mine.reserve(4000000);
      while (Clock::now() - begin < DURATION) {
        // The deadline is looked at once per 256 requests, so a run goes somewhat past DURATION.
        for (int i = 0; i < 256; ++i) {
          // A fresh buffer each time, made outside the timed span, lets a zero length reveal a
          // request nobody answered.
          Memory_Buffer reply;
          const auto t0 = Clock::now();
          const int result =
              mev::sm::host_entry("service-find.json", 0, reinterpret_cast<std::intptr_t>(&reply),
                                  reinterpret_cast<std::intptr_t>(target.c_str()),
                                  reinterpret_cast<std::intptr_t>(payload.c_str()));
          const auto t1 = Clock::now();
          if (result != 0 || reply.length() == 0) ++failures[s];
          mine.push_back(static_cast<uint32_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // The rate divides by the time really elapsed, overshoot included, not by DURATION.
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::vector<uint32_t> all;
  long failed = 0;
  for (int s = 0; s < senders; ++s) {
    all.insert(all.end(), latencies_ns[s].begin(), latencies_ns[s].end());
    failed += failures[s];
  }
  std::sort(all.begin(), all.end());
  // Failed requests count here too, hence the mark at the line's end.
  const double per_second = all.size() / seconds;
  std::printf("senders=%d table_lock=%s  %.0f messages/s  median %.2f us  p99 %.2f us%s\n", senders,
              table_lock ? "on " : "off", per_second, all[all.size() / 2] / 1000.0,
              all[all.size() * 99 / 100] / 1000.0, failed ? "  (FAILURES)" : "");
}

}  // namespace

int main() {
  mev::sm::SM sm;
  mev::sm::Host_Options::instance().set_defaults();
  if (sm.register_startup("bench", &bench_startup, 0, 0) != 1) return 1;
  sm.become_router();
  for (bool lock : {true, false}) {
    run(1, lock);
    run(8, lock);
  }
  return 0;
}
