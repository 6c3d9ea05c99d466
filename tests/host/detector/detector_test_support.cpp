/*
 * Sets up a detector component against a simulator, a fake clock and a harness that plays the
 * host. SetUp writes the settings and registers the host's answers; a test then calls
 * start_component, which wires the component to them and runs init and start. Teardown goes the
 * other way, component first, simulator last. The shared memory block is named once per test
 * process and removed after the last test.
 */
#include "tests/host/detector/detector_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/config/settings_catalogue.h"
#include "common/platform/shared_memory.h"
#include "common/stat/stat_record.h"

namespace detector_test {
namespace {

class Peer_Block_Cleanup : public ::testing::Environment {
 public:
  // Shared memory outlives the processes that used it until it is unlinked, and its lock is a
  // separate file, so both are removed.
  void TearDown() override {
    shm_unlink(peer_block_name().c_str());
    std::remove(bo::platform::Shared_Memory::default_lock_path(peer_block_name()).c_str());
  }
};

// Registered during static initialization, before the tests run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const g_cleanup =
    ::testing::AddGlobalTestEnvironment(new Peer_Block_Cleanup);

}  // namespace

// The process id keeps test programs running side by side apart. A started Aro has another id, so
// it must get the name from the settings.
const std::string& peer_block_name() {
  static const std::string name = "/aro-detector-test-" + std::to_string(::getpid());
  return name;
}

void Detector_Fixture::SetUp() {
  sim().reset();
  write_detector_settings();
  // The records an earlier test's stop kept would go with this one's first
  // report.
  std::filesystem::remove(mev::svc::detector::Log_Manager::kept_records_file());
  host.answer("internal.svc-list", [](const aro::test::Recorded_Message& m) {
    auto* out = reinterpret_cast<Memory_Buffer*>(m.p2);
    const std::string text =
        m.p3 == 1 ? std::string(module_list)
                  : std::string("<svc-list><svc id='101' name='detector'/></svc-list>");
    out->append(text.data(), static_cast<uint32_t>(text.size()));
    return 0;
  });
  // Here p3 points to the flag, while for the module list it is the number itself. A first call
  // with flag 16 adds "2.0.1.1200", 1 and 16, separated by tabs.
  host.answer("service-name.broadcast.collect-stat", [this](const aro::test::Recorded_Message& m) {
    auto* records = reinterpret_cast<Memory_Buffer*>(m.p2);
    const int flag = *reinterpret_cast<int*>(m.p3);
    bo::common::append_stat_record(
        records, "mev-test",
        "2.0.1.1200\t" + std::to_string(++collect_calls) + "\t" + std::to_string(flag));
    return -1;
  });
}

void Detector_Fixture::TearDown() {
  stop_component();
  Sitesim_Fixture::TearDown();
}

// An entry in extra replaces the default of the same name. The old config is destroyed, and a
// component keeps a plain pointer to it, so call this only while none is running.
void Detector_Fixture::write_detector_settings(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> values = {
      {std::string(bo::config::settings::peer_block_name.name), peer_block_name()}};
  for (const auto& [k, v] : extra) values[k] = v;
  write_settings(values);
  config = std::make_unique<mev::svc::detector::Config>();
}

void Detector_Fixture::start_component(const std::string& text, int log_output,
                                       const std::string& log_path) {
  component = std::make_unique<mev::svc::detector::Log_Manager>();
  // The lambda holds its own share of the clock, so the counter lives as long as the component may
  // ask for the time.
  auto clock = clock_ms;
  component->attach(config.get(), &log, [clock] { return clock->load(); });
  component->set_host_entry(host.host_entry());
  component->add_class_flags(Module_Descriptor::FLAG_CALLBACK);
  component->set_report_timeouts(5000, 2000);
  // The options come first, so that log_output and a non-empty log_path override what the text
  // says.
  config->load_options(text);
  config->log_output = log_output;
  if (!log_path.empty()) config->log_path = log_path;
  static char program[] = "Aro";
  static char* argv[] = {program, nullptr};
  ASSERT_EQ(component->init(1, argv, text), 0);
  ASSERT_EQ(component->start(), 0);
}

void Detector_Fixture::stop_component() {
  // Does nothing without a component, so a test may stop it early and TearDown can still call
  // this.
  if (!component) return;
  component->stop(0);
  component->fini();
  component.reset();
}

std::vector<sitesim::product_reports::Stat_Record> records_named(
    const sitesim::product_reports::Log_Report& report, const std::string& name) {
  std::vector<sitesim::product_reports::Stat_Record> out;
  for (const auto& r : report.records)
    if (r.name == name) out.push_back(r);
  return out;
}

}  // namespace detector_test
