// Lines per second written to a log file, on the caller's thread and
// through the log pump.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/log/log_manager.h"
#include "common/pump/mpm.h"

namespace {

constexpr int BATCH = 1000;

// Kept until the very end so that the clean-up at exit can still read it.
const std::filesystem::path& bench_dir() {
  static const auto* dir = [] {
    auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("aro-bench-log-" + std::to_string(getpid())));
    std::filesystem::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(bench_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

std::string bench_log_path(const char* name) { return (bench_dir() / name).string(); }

bo::common::Log_Manager& shared_sync_log() {
  static bo::common::Log_Manager* log = [] {
    auto* l = new bo::common::Log_Manager();
    l->set_sinks(bo::common::FILE);
    l->set_options(bo::common::OPT_LEVEL | bo::common::OPT_TIME | bo::common::OPT_THREAD);
    l->set_mask(0xF);
    l->set_path(bench_log_path("sync.log"));
    l->init(0, 0);
    return l;
  }();
  return *log;
}

void BM_LogFileSync(benchmark::State& state) {
  auto& log = shared_sync_log();
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) {
      log.log(bo::common::LM_INFO, "Bench::sync: line %d of %s\n", i, "a benchmark batch");
    }
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_LogFileSync)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LogFileAsync(benchmark::State& state) {
  bo::common::Mpm pump;
  pump.prepare(1, 1, 1, "mpm_log");
  pump.start();
  bo::common::Log_Manager log;
  log.set_sinks(bo::common::FILE | bo::common::ASYNC);
  log.set_options(bo::common::OPT_LEVEL | bo::common::OPT_TIME | bo::common::OPT_THREAD);
  log.set_mask(0xF);
  log.set_path(bench_log_path("async.log"));
  log.init(0, 0);
  log.set_io_service(pump.next_io_service());
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) {
      log.log(bo::common::LM_INFO, "Bench::async: line %d of %s\n", i, "a benchmark batch");
    }
    // Count the batch only once the pump has written it.
    std::atomic<bool> drained{false};
    pump.dispatch([&drained] { drained = true; });
    while (!drained) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  log.fini();
  pump.stop(2);
  pump.fini();
}
BENCHMARK(BM_LogFileAsync)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
