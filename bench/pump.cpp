// Throughput of posting small handlers to a pump and having them run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "common/pump/mpm.h"

namespace {

constexpr int BATCH = 10000;

// Arguments: worker threads, I/O services.
void BM_PumpPostAndRun(benchmark::State& state) {
  bo::common::Mpm pump;
  pump.prepare(static_cast<int>(state.range(0)), 0, static_cast<int>(state.range(1)), "bench");
  pump.start();
  std::atomic<int> done{0};
  for (auto _ : state) {
    done = 0;
    for (int i = 0; i < BATCH; ++i) {
      pump.dispatch([&done] { done.fetch_add(1, std::memory_order_relaxed); });
    }
    while (done.load(std::memory_order_relaxed) < BATCH) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  pump.stop(1);
  pump.fini();
}
BENCHMARK(BM_PumpPostAndRun)
    ->ArgNames({"threads", "ios"})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({4, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
