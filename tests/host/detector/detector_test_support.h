#pragma once
// Fixtures of the detector's tests: the simulator with the detector's
// deployment settings (a peer block of the tests' own), a fake clock, a
// harness standing in for the host (it answers the module list and the
// statistics collection), and a detector component built on them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/log/log_manager.h"
#include "host/detector/detector_config.h"
#include "host/detector/log_manager.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sitesim_fixture.h"
#include "tools/sitesim/routes/product/product_reports.h"

namespace detector_test {

// The peer block the tests' processes use (removed when they end).
const std::string& peer_block_name();

// The module list the fake host answers ("internal.svc-list", text form).
inline constexpr const char* module_list = "Aro=2.0.1.1200&detector=2.0.1.1200&gui=2.0.1.1200";

class Detector_Fixture : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings on top of the simulator's (written again, the configuration
  // made afresh).
  void write_detector_settings(const std::map<std::string, std::string>& extra = {});

  // A component attached to config, log, the fake clock and the harness,
  // with the host's flags (16); init with text, then start.
  void start_component(const std::string& text = "", int log_output = 0,
                       const std::string& log_path = "");
  void stop_component();

  int64_t now() const { return clock_ms->load(); }
  void advance(int64_t ms) { clock_ms->fetch_add(ms); }
  void set_clock(int64_t ms) { clock_ms->store(ms); }

  std::vector<sitesim::product_reports::Log_Report> reports() {
    return sitesim::product_reports::log_reports(sim());
  }
  bool wait_reports(std::size_t n) { return sitesim::product_reports::wait_log_reports(sim(), n); }

  std::shared_ptr<std::atomic<int64_t>> clock_ms = std::make_shared<std::atomic<int64_t>>(1000000);
  std::atomic<int> collect_calls{0};
  aro::test::Plugin_Harness host;
  std::unique_ptr<mev::svc::detector::Config> config;
  bo::common::Log_Manager log;
  std::unique_ptr<mev::svc::detector::Log_Manager> component;
};

// The records of a report with that name.
std::vector<sitesim::product_reports::Stat_Record> records_named(
    const sitesim::product_reports::Log_Report& report, const std::string& name);
using sitesim::product_reports::fields;

}  // namespace detector_test
