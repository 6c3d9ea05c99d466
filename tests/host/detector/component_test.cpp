// The detector's configuration and its main component's life cycle: the
// defaults from the deployment, the command-line options, the start
// trigger, and how the common log is set up and handed over.

#include <gtest/gtest.h>

#include "common/config/settings_catalogue.h"
#include "tests/host/detector/detector_test_support.h"
#include "tests/support/test_env.h"

namespace {

using detector_test::Detector_Fixture;
using mev::svc::detector::Config;
using mev::svc::detector::Log_Manager;

// The tests read the configuration the fixture prepared, change it through the deployment
// settings, JSON or the command line, and compare the resulting fields.
class DetectorConfig : public Detector_Fixture {};

TEST_F(DetectorConfig, ServerAddressesComeFromTheDeployment) {
  EXPECT_EQ(config->feedback_query_url,
            base(sitesim::Peer::product) + "/pcclient/log/stat.php?product=mev&");
  EXPECT_EQ(config->feedback_upload_url,
            base(sitesim::Peer::product) + "/pcclient/log/upload.php?product=mev&");
  EXPECT_EQ(config->stat_address, "127.0.0.1");
  EXPECT_EQ(config->stat_port, sim().raw_port("log_report"));
  EXPECT_EQ(config->report_interval_s, 600u);

  // New settings must replace the values derived before. The trailing slash of the base must not
  // be doubled in the paths, and the empty report host falls back on the product's.
  write_detector_settings({{"product_base", "https://stat.example.org:8443/"},
                           {"log_report_host", ""},
                           {"log_report_port", "80"}});
  EXPECT_EQ(config->feedback_query_url,
            "https://stat.example.org:8443/pcclient/log/stat.php?product=mev&");
  EXPECT_EQ(config->stat_address, "stat.example.org") << "the product's host, port 80";
  // The port comes from its own setting; the 8443 in the product address does not carry over.
  EXPECT_EQ(config->stat_port, 80);
}

// Shorter intervals are raised to 600 seconds and longer ones kept: 60 and 0 become 600, while 601
// stays 601.
TEST_F(DetectorConfig, TheReportIntervalIsNeverBelowTenMinutes) {
  const struct {
    const wchar_t* json;
    unsigned expected;
  } cases[] = {{L"{\"report-log-timeval\":\"60\"}", 600},
               {L"{\"report-log-timeval\":\"0\"}", 600},
               {L"{\"report-log-timeval\":\"601\"}", 601},
               {L"{\"report-log-timeval\":\"3600\"}", 3600}};
  for (const auto& c : cases) {
    config->put(c.json, false);
    EXPECT_EQ(config->servers().report_interval_s, c.expected);
  }
  // An unknown key does not make put() fail, and the known key beside it still takes effect.
  EXPECT_EQ(config->put(L"{\"stat-port\":\"8081\",\"unknown\":\"x\"}", false), 0);
  EXPECT_EQ(config->servers().stat_port, 8081);
  std::wstring text;
  config->get(text);
  EXPECT_EQ(text.find(L"unknown"), std::wstring::npos) << "unknown keys are not kept";
}

// A value may follow "=" or a blank, an option without a value counts as 0, and text before the
// first option is skipped.
TEST_F(DetectorConfig, CommandLineOptions) {
  const struct {
    const char* text;
    int shell;
    int log;
    // Rows that leave the level out expect the default, so only the last two have to name it.
    int level = Config::default_log_level;
  } cases[] = {{"", 0, 11},
               {"--enable-log=0", 0, 0},
               {"--enable-log 3 --enable-shell=2", 2, 3},
               {"Aro://|user| --enable-shell=3", 3, 11},
               {"--enable-log", 0, 0},
               {"--log-level=3", 0, 11, 3},
               {"--enable-log=1 --log-level 0", 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new Config for every row, because options loaded for one would otherwise remain set for
    // the next.
    Config fresh;
    EXPECT_EQ(fresh.load_options(c.text), 0);
    EXPECT_EQ(fresh.shell_level, c.shell);
    EXPECT_EQ(fresh.log_output, c.log);
    EXPECT_EQ(fresh.log_level, c.level);
    EXPECT_EQ(fresh.log_path, Config::default_log_folder() + "/Aro.log");
  }
}

// Only the host is left: scheme, port and path are cut off, as are the brackets around an IPv6
// address. An address without a scheme works too, and an empty one gives an empty host.
TEST(DetectorUrl, HostOfAnAddress) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {{"http://stat.aro.example", "stat.aro.example"},
               {"http://127.0.0.1:8080/x", "127.0.0.1"},
               {"https://[::1]:443/", "::1"},
               {"stat.example.org/path", "stat.example.org"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(mev::svc::detector::url_host(c.url), c.host) << c.url;
}

class DetectorComponent : public Detector_Fixture {};

TEST_F(DetectorComponent, StartTrigger) {
  const struct {
    const char* text;
    const char* trigger;
  } cases[] = {
      {"", "|user|"},
      {"Aro://|start|", "|start|"},
      {"Aro://|start| --enable-log=0", "|start|"},
      {"--enable-log=0", "|user|"},
      {"Aro://nobars", ""},
      {"Aro://one|bar", ""},
      {"Aro://x|a|b|c|", "|a|"},
      {"aro://|start|", "|user|"},
      {"--utils Aro://|start|", ""},
      // Cut to the 31 characters the field holds.
      {"Aro://|0123456789012345678901234567890123456789|", "|012345678901234567890123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    start_component(c.text);
    EXPECT_EQ(component->start_trigger(), c.trigger);
    stop_component();
  }
}

// The debug lines (a position per picture, the codec libraries' chatter)
// come only at log level 3 and above.
TEST_F(DetectorComponent, TheLogLevelDecidesWhichLevelsPass) {
  // Each higher level lets one more kind of line pass by adding the next lower bit: 0x8, 0xC, 0xE,
  // 0xF. Without an option the mask is 0xE, one step short of debug lines.
  const struct {
    const char* text;
    int mask;
  } cases[] = {{"", 0xE}, {"--log-level=0", 0x8}, {"--log-level=1", 0xC}, {"--log-level=3", 0xF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The configuration outlives the component, so the level of the previous row must be put back
    // before the next start.
    config->log_level = Config::default_log_level;
    const auto path = aro::test::make_temp_subdir("log-level") / "Aro.log";
    start_component(c.text, Config::default_log_output, path.string());
    EXPECT_EQ(log.mask(), c.mask);
    stop_component();
  }
}

// Follows the common log through a whole life: set up and started with the component, announced to
// the host, then stopped and finished with it.
TEST_F(DetectorComponent, ConfiguresTheCommonLogAndHandsItOver) {
  const auto path = aro::test::make_temp_subdir("log") / "Aro.log";
  start_component("", Config::default_log_output, path.string());
  EXPECT_EQ(log.sinks(), 0x97);
  // Errors, warnings and information; no debug lines by default.
  EXPECT_EQ(log.mask(), 0xE);
  EXPECT_EQ(log.options(), 3);
  EXPECT_EQ(log.state(), bo::common::Module::STARTED);
  EXPECT_EQ(component->pump().state(), bo::common::Module::STARTED);
  log.log(bo::common::LM_INFO, "through the pump\n");
  // The pump writes the line in its own time, so the file is polled rather than read once.
  EXPECT_TRUE(aro::test::wait_for(
      [&] { return aro::test::read_file(path).find("through the pump") != std::string::npos; }));

  const auto sent = host.messages();
  // Later messages are allowed, but the first three must come in this order: the log internally,
  // then the broadcast, then the configuration.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].name, "internal.logm");
  // The message carries the address of the log itself, so receivers share this object.
  EXPECT_EQ(sent[0].p3, reinterpret_cast<std::intptr_t>(&log));
  EXPECT_EQ(sent[1].name, "service-name.broadcast.logm");
  EXPECT_EQ(sent[1].p3, reinterpret_cast<std::intptr_t>(&log));
  EXPECT_EQ(sent[2].name, "internal.config");
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[2].p3), "--lock-sm=0");

  component->stop(0);
  EXPECT_EQ(log.sinks() & bo::common::ASYNC, 0) << "the last lines go on the stopping thread";
  EXPECT_EQ(log.state(), bo::common::Module::STOPPED);
  component->fini();
  // The log belongs to the fixture and outlives the component, so its final state can still be
  // read.
  component.reset();
  EXPECT_EQ(log.state(), bo::common::Module::FINISHED);
  EXPECT_EQ(log.duplicate_file_descriptor(), -1) << "the file is closed";
}

TEST_F(DetectorComponent, WithTheLogOffAndNoReportsNothingIsPrepared) {
  // A manager of its own, without the component, so that init() can be called directly and its
  // parts examined.
  Log_Manager quiet;
  quiet.attach(config.get(), &log);
  quiet.set_host_entry(host.host_entry());  // the host's flag (16) is missing
  config->load_options("--enable-log=0");
  // Writable arrays, because argv takes char* and not string literals; the list ends with a null
  // pointer as for main().
  static char program[] = "Aro";
  static char* argv[] = {program, nullptr};
  ASSERT_EQ(quiet.init(1, argv, "--enable-log=0"), 0);
  EXPECT_EQ(quiet.report_flags(), 0);
  EXPECT_EQ(quiet.pump().state(), bo::common::Module::FINISHED) << "no log pump";
  EXPECT_EQ(log.sinks(), 0) << "the common log is left alone";
  EXPECT_EQ(log.state(), bo::common::Module::FINISHED);
  // The first init() counts as done even though it prepared nothing, so the second is refused and
  // fini() still succeeds.
  EXPECT_EQ(quiet.init(1, argv, ""), -1) << "a second init fails";
  EXPECT_EQ(quiet.fini(), 0);
}

// The manager is attached but never initialised: start() must refuse with -1, stop() has nothing
// to do and returns 0, and the state stays FINISHED, which is also the state before any init().
TEST_F(DetectorComponent, StartWithoutInitFails) {
  Log_Manager idle;
  idle.attach(config.get(), &log);
  EXPECT_EQ(idle.start(), -1);
  EXPECT_EQ(idle.stop(0), 0);
  EXPECT_EQ(idle.state(), bo::common::Module::FINISHED);
}

}  // namespace
