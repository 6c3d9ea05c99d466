// Lines per second written to a log file, on the caller's thread and
// through the log pump; and four threads writing through the log as the
// detector sets it up (asynchronous, on its pump "mpm_log") against the
// same four on their own threads, with the ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log_manager.h"
#include "common/pump/mpm.h"
#include "host/detector/detector_config.h"
#include "host/detector/log_manager.h"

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

// Four threads of BATCH lines each; the seconds until drained() says the
// lines are in the file.
template <typename Drain>
double four_writers(bo::common::Log_Manager& log, const char* what, Drain drained) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, what, t] {
      for (int i = 0; i < BATCH; ++i)
        log.log(bo::common::LM_INFO, "Bench::%s: line %d of writer %d\n", what, i, t);
    });
  }
  for (auto& w : writers) w.join();
  drained();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LogFourThreadsDetectorVsCaller(benchmark::State& state) {
  bo::common::Log_Manager& caller = shared_sync_log();

  // The log as the detector sets it up; only the file is written on both
  // sides (the detector also writes to standard output).
  mev::svc::detector::Config config;
  config.log_output = mev::svc::detector::Config::default_log_output;
  config.log_path = bench_log_path("detector.log");
  bo::common::Log_Manager detector_log;
  mev::svc::detector::Log_Manager detector;
  detector.attach(&config, &detector_log);
  static char program[] = "Aro";
  static char* argv[] = {program, nullptr};
  if (detector.init(1, argv, "--enable-log=11") != 0 || detector.start() != 0) {
    state.SkipWithError("the detector's log did not start");
    return;
  }
  detector_log.set_sinks(bo::common::FILE | bo::common::ASYNC);

  double caller_s = 0;
  double detector_s = 0;
  for (auto _ : state) {
    caller_s += four_writers(caller, "caller", [] {});
    detector_s += four_writers(detector_log, "detector", [&detector] {
      std::atomic<bool> drained{false};
      detector.pump().dispatch([&drained] { drained = true; });
      while (!drained) std::this_thread::yield();
    });
  }
  const double lines = static_cast<double>(state.iterations()) * 4 * BATCH;
  state.counters["caller_lines_per_s"] = lines / caller_s;
  state.counters["detector_lines_per_s"] = lines / detector_s;
  state.counters["ratio"] = caller_s / detector_s;
  detector.stop(0);
  detector.fini();
}
BENCHMARK(BM_LogFourThreadsDetectorVsCaller)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
