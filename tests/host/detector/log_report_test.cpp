// The log report against the simulator's log report server: timing on a
// fake clock, the records each report carries, resending what a failed
// delivery kept, and the explicit reports.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/stat/stat_record.h"
#include "tests/host/detector/detector_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using aro::test::wait_for;
using detector_test::Detector_Fixture;
using detector_test::fields;
using detector_test::records_named;
using mev::svc::detector::Log_Manager;
using sitesim::product_reports::Log_Report_Fault;
using namespace std::chrono_literals;

// Adds nothing to the fixture; it only gives these tests their group name.
class LogReport : public Detector_Fixture {};

TEST_F(LogReport, TheFirstGoesOutFiveSecondsAfterStartWithTheModuleListAndTrigger) {
  // Only the "|start|" part of this command line is the trigger; the test finds it alone in field
  // 6.
  start_component("Aro://|start| --x");
  const int64_t start = now();
  // One millisecond short of the 5000 at which the first report is due, so this pulse must leave
  // the flag untouched.
  advance(4999);
  component->pulse();
  EXPECT_EQ(component->report_flag(), Log_Manager::first_report_flag) << "not due yet";

  advance(1);
  component->pulse();
  ASSERT_TRUE(wait_reports(1));
  auto first = reports()[0];
  EXPECT_EQ(first.flag, 9000000u);
  EXPECT_EQ(first.host, "127.0.0.1");
  EXPECT_EQ(first.peerid, std::string(40, '0'));
  ASSERT_EQ(records_named(first, "peer").size(), 1u);
  auto online = records_named(first, "user-online");
  ASSERT_EQ(online.size(), 1u);
  // The fields checked here are, from 1 on: program, version, seconds since the last delivered
  // report, seconds since the start, module list and trigger. A "-" stands for a field with
  // nothing to say.
  auto f = fields(online[0].line);
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[1], "Aro");
  EXPECT_EQ(f[2], "2.0.1.1200");
  EXPECT_EQ(f[3], "5") << "seconds since the last delivered report (the start)";
  EXPECT_EQ(f[4], "5");
  EXPECT_EQ(f[5], detector_test::module_list);
  EXPECT_EQ(f[6], "|start|");
  EXPECT_EQ(f[7], "-");
  EXPECT_TRUE(records_named(first, "mev-test").empty()) << "the first asks no module";
  EXPECT_EQ(host.count("service-name.broadcast.collect-stat"), 0u);
  // The time is noted once the delivery is over, which may be a little after the server has the
  // report, hence the wait.
  EXPECT_TRUE(wait_for([&] { return component->last_report_ms() == start + 5000; }));

  // The next one a whole interval later, with the modules' statistics.
  EXPECT_EQ(component->next_report_ms(), start + 5000 + 600000);
  // The pulse one millisecond early must send nothing. Had it sent the report, the seconds since
  // the last one would be 599 and not the 600 checked below.
  advance(600000 - 1);
  component->pulse();
  advance(1);
  component->pulse();
  ASSERT_TRUE(wait_reports(2));
  auto second = reports()[1];
  EXPECT_EQ(second.flag, 9000001u);
  ASSERT_EQ(records_named(second, "mev-test").size(), 1u);
  // The modules' statistics carry the flag of the report that asked for them, which lets other
  // tests tell when a record was collected.
  EXPECT_EQ(fields(records_named(second, "mev-test")[0].line)[2], "9000001");
  online = records_named(second, "user-online");
  ASSERT_EQ(online.size(), 1u) << "600 s since the last one: more than half the interval";
  EXPECT_EQ(fields(online[0].line)[3], "600");
  // 5 seconds up to the first report and 600 more.
  EXPECT_EQ(fields(online[0].line)[4], "605");
  // The module list and the trigger went with the first report and are not repeated.
  EXPECT_EQ(fields(online[0].line)[5], "-");
  EXPECT_EQ(fields(online[0].line)[6], "-");
  EXPECT_TRUE(sitesim::product_reports::log_report_problems(sim()).empty());
}

TEST_F(LogReport, AnExplicitReportCarriesUserOnlineOnlyAfterMoreThanHalfTheInterval) {
  start_component();
  advance(5000);
  component->pulse();
  ASSERT_TRUE(wait_reports(1));
  // The loop below starts from the delivery time, so it must be settled before it is read.
  ASSERT_TRUE(wait_for([&] { return component->last_report_ms() == now(); }));
  // Half the interval of 600 s is 300 s, and the comparison is in whole seconds: 300999 ms count
  // as 300 and are not more than half, 301000 ms count as 301 and are.
  const struct {
    int64_t after_ms;
    bool online;
  } cases[] = {{100000, false}, {300000, false}, {300999, false}, {301000, true}, {400000, true}};
  std::size_t expected = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_ms);
    // Read anew in each pass, since every delivery moves it: if the first pass starts at D, the
    // second starts at D + 100000. The reports are made synchronously, so the value is up to date
    // by then.
    const int64_t delivered = component->last_report_ms();
    set_clock(delivered + c.after_ms);
    ASSERT_EQ(component->report_logs(L"{\"logs\":[{\"key\":\"k\",\"data\":\"d\"}]}", false), 0);
    ASSERT_TRUE(wait_reports(++expected));
    const auto report = reports().back();
    EXPECT_EQ(records_named(report, "user-online").size(), c.online ? 1u : 0u);
    EXPECT_EQ(records_named(report, "k").size(), 1u);
    // Each delivered report restarts the count.
    set_clock(delivered);
  }
}

TEST_F(LogReport, ExplicitReportsTakeTheirCountersAndDropEmptyElements) {
  start_component();
  // Of the five elements only "a" and "c" have both a key and data. "b" has empty data, the next
  // an empty key, and the one after that no key at all.
  ASSERT_EQ(
      component->report_logs(
          L"{\"logs\":[{\"key\":\"a\",\"data\":\"x\\u00e9\"},{\"key\":\"b\",\"data\":\"\"},"
          L"{\"key\":\"\",\"data\":\"y\"},{\"data\":\"z\"},{\"key\":\"c\",\"data\":\"1\\t2\"}]}",
          false),
      0);
  // Input that is not JSON or has no "logs" is refused and uses up no number: the next accepted
  // report below is 9300001, right after 9300000.
  EXPECT_EQ(component->report_logs(L"not json", false), -1);
  EXPECT_EQ(component->report_logs(L"{\"other\":1}", false), -1);
  ASSERT_EQ(component->report_logs(L"{\"logs\":[]}", false), 0)
      << "nothing of its own, but the peer record still goes";

  Memory_Buffer ready;
  bo::common::append_stat_record(&ready, "mev-ready", "2.0.1.1200\t7");
  ASSERT_EQ(component->report_initiative(&ready, false), 0);
  ASSERT_EQ(component->report_initiative(&ready, false), 0);

  ASSERT_TRUE(wait_reports(4));
  const auto all = reports();
  EXPECT_EQ(all[0].flag, 9300000u);
  ASSERT_EQ(all[0].records.size(), 3u);  // peer, a, c
  EXPECT_EQ(all[0].records[1].name, "a");
  EXPECT_EQ(all[0].records[1].line, "x\xc3\xa9");
  EXPECT_EQ(all[0].records[2].name, "c");
  EXPECT_EQ(all[1].flag, 9300001u);
  EXPECT_EQ(all[1].records.size(), 1u);
  // Initiative reports count from 9600000, apart from the 9300000 of the explicit log reports.
  EXPECT_EQ(all[2].flag, 9600000u);
  EXPECT_EQ(records_named(all[2], "mev-ready").size(), 1u);
  EXPECT_EQ(all[3].flag, 9600001u);
  // None of the four asked the modules for statistics; they carry just what the caller gave and
  // the peer record.
  EXPECT_EQ(host.count("service-name.broadcast.collect-stat"), 0u);
}

// The records a report carries go into the log as what they are,
// information: its errors stay for what failed.
TEST_F(LogReport, TheRecordsOfAReportAreLoggedAsInformationNotAsErrors) {
  // The capture is set up before the component starts, so that it sees the log from the beginning.
  aro::test::Log_Capture captured(true);
  const auto path = aro::test::make_temp_subdir("log-records") / "Aro.log";
  start_component("Aro://|start|", mev::svc::detector::Config::default_log_output, path.string());
  Memory_Buffer ready;
  bo::common::append_stat_record(&ready, "mev-ready", "2.0.1.1200\t7");
  ASSERT_EQ(component->report_initiative(&ready, false), 0);
  ASSERT_TRUE(wait_reports(1));
  std::size_t records = 0;
  std::istringstream lines(captured.text());
  for (std::string line; std::getline(lines, line);) {
    // "\t<name, right-aligned> <fields>"
    if (line.find("] \t") == std::string::npos) continue;
    ++records;
    // A record line is recognised by the tab after its level tag, whatever the level, and only
    // then is the level checked; a record logged as an error would thus be found and fail here.
    EXPECT_EQ(line.rfind("[info] ", 0), 0u) << line;
  }
  EXPECT_EQ(records, 2u) << "the peer record and mev-ready\n" << captured.text();
  EXPECT_EQ(captured.lines_with(" mev-ready 2.0.1.1200\t7"), 1u) << captured.text();
  EXPECT_EQ(captured.lines_with("[erro]"), 0u) << captured.text();
}

TEST_F(LogReport, AFailedDeliveryKeepsItsStatisticsForTheNextReport) {
  const struct {
    const char* label;
    Log_Report_Fault fault;
  } cases[] = {{"500", Log_Report_Fault::status_500},
               {"reset", Log_Report_Fault::reset},
               {"no answer", Log_Report_Fault::no_answer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim().reset();
    collect_calls = 0;
    start_component();
    // Short time-outs, so that the row whose server never answers fails after a fraction of a
    // second.
    component->set_report_timeouts(300, 300);
    // The 1 limits the fault to one delivery: the first report fails and the second gets through.
    sitesim::product_reports::set_log_report_fault(sim(), c.fault, 1);
    const int64_t before = component->last_report_ms();
    Memory_Buffer none;
    EXPECT_EQ(component->report(9000001, 1, &none, false), -1) << "a failure is reported";
    // A failed delivery does not count as a report, so the time from which "user-online" is
    // reckoned stays.
    EXPECT_EQ(component->last_report_ms(), before);
    EXPECT_GT(component->kept_record_bytes(), 0u);

    EXPECT_EQ(component->report(9000002, 1, &none, false), 0);
    ASSERT_TRUE(wait_reports(1));
    const auto report = reports()[0];
    EXPECT_EQ(report.flag, 9000002u);
    const auto stats = records_named(report, "mev-test");
    // One record is from the failed report and one from this report's own collecting. The flags
    // show the order: 9000001 before 9000002.
    ASSERT_EQ(stats.size(), 2u) << "the kept records come first";
    EXPECT_EQ(fields(stats[0].line)[2], "9000001");
    EXPECT_EQ(fields(stats[1].line)[2], "9000002");
    // The peer record is made afresh for each report and not kept with the statistics; otherwise
    // there would be two here.
    EXPECT_EQ(records_named(report, "peer").size(), 1u) << "no stale peer record";
    EXPECT_EQ(component->kept_record_bytes(), 0u);
    // Stopping sends a last report of its own, which the reset at the top of the next row clears
    // away, so reports()[0] is again the row's own.
    stop_component();
  }
}

TEST_F(LogReport, TheLastReportAtStopCollectsAndCarriesTheTrigger) {
  start_component();
  // No pulse follows, so the first report is never sent and the one at the stop is the only one.
  // It carries "user-online" although 61 s are far below the 301 s an explicit report needs.
  advance(61000);
  component->stop(0);
  ASSERT_TRUE(wait_reports(1));
  const auto report = reports()[0];
  EXPECT_EQ(report.flag, 10000000u);
  EXPECT_EQ(component->report_flag(), Log_Manager::stop_report_flag);
  EXPECT_EQ(records_named(report, "mev-test").size(), 1u);
  const auto online = records_named(report, "user-online");
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(fields(online[0].line)[4], "61");
  EXPECT_EQ(fields(online[0].line)[5], "-");
  EXPECT_EQ(fields(online[0].line)[6], "|user|");
  // A second stop succeeds but sends nothing, as the unchanged count below shows.
  EXPECT_EQ(component->stop(0), 0) << "only once";
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(LogReport, AStopEndsInTimeWhateverTheServerDoes) {
  // A server that takes the report and never answers once held the stop for
  // the whole time-out of the report in flight (30 s).
  start_component();
  component->set_report_timeouts(Log_Manager::report_timeout_ms,
                                 Log_Manager::stop_report_timeout_ms);
  // Without a count the fault stays, so neither the report in flight nor the last one is answered.
  sitesim::product_reports::set_log_report_fault(sim(), Log_Report_Fault::no_answer);
  Memory_Buffer none;
  ASSERT_EQ(component->report(9000001, 1, &none, true), 0);
  // The stop must meet a report that the server already has; before that there would be no request
  // under way to cut off.
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/ebo/log/acc", 1));
  // Measured on the real clock: the fixture's fake one moves only when told and would show no
  // delay.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(component->stop(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3500ms);
  // The cut-off report's records went to the last report, which the server
  // did not answer either: they are kept.
  EXPECT_GT(component->kept_record_bytes(), 0u);
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/ebo/log/acc", 2));
  EXPECT_NE(journal().find(sitesim::Peer::product, "/ebo/log/acc")[1].query.find("flag=10000000"),
            std::string::npos);
}

// The modules that stop before the detector use up the last report's
// time, counted from the beginning of the program's stop: what they leave
// is all the report may wait, and when they leave nothing it is not sent
// (its records are kept for the next run) rather than lengthen the stop.
TEST_F(LogReport, TheLastReportHasWhatIsLeftOfTheStopsTime) {
  // The limit itself counts as used up: with 1000 ms left the report is sent, with 0 left it is
  // not, nor when the modules took ten times the allowance.
  const struct {
    int64_t taken_ms;  // by the modules stopping first
    bool sent;
  } cases[] = {{0, true},
               {Log_Manager::stop_report_timeout_ms - 1000, true},
               {Log_Manager::stop_report_timeout_ms, false},
               {Log_Manager::stop_report_timeout_ms * 10, false}};
  // Counts across the rows, because the simulator is not reset between them. The final check on
  // the journal then proves that the last two rows sent no request at all.
  std::size_t delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken_ms);
    start_component();
    component->set_report_timeouts(Log_Manager::report_timeout_ms,
                                   Log_Manager::stop_report_timeout_ms);
    // The allowance runs from here and not from stop(), so the clock is advanced between the two.
    component->begin_stop();
    advance(c.taken_ms);
    EXPECT_EQ(component->stop(0), 0);
    if (c.sent) {
      ASSERT_TRUE(wait_reports(++delivered));
      EXPECT_EQ(reports().back().flag, 10000000u);
      EXPECT_EQ(component->kept_record_bytes(), 0u);
    } else {
      EXPECT_GT(component->kept_record_bytes(), 0u);
    }
    stop_component();
  }
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/ebo/log/acc"), delivered);
}

// Records the last report could not deliver (no time was left of the
// stop's, or the server did not answer) wait on disk for the next start,
// whose first report carries them; a utility run in between leaves them.
TEST_F(LogReport, WhatTheLastReportCouldNotDeliverGoesWithTheNextStartsFirst) {
  start_component();
  component->set_report_timeouts(Log_Manager::report_timeout_ms,
                                 Log_Manager::stop_report_timeout_ms);
  component->begin_stop();
  advance(Log_Manager::stop_report_timeout_ms);
  // The whole allowance is used up, so this stop collects the statistics, sends nothing and leaves
  // them on disk.
  stop_component();
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/ebo/log/acc"), 0u);

  // A utility run must neither send the kept records nor lose them.
  start_component("--utils");
  stop_component();

  start_component();
  advance(Log_Manager::first_report_delay_ms);
  component->pulse();
  ASSERT_TRUE(wait_reports(1));
  const auto first = reports()[0];
  EXPECT_EQ(first.flag, 9000000u);
  const auto kept = records_named(first, "mev-test");
  ASSERT_EQ(kept.size(), 1u) << "the statistics the last run collected at its stop";
  // The flag of the stop's report shows where the record comes from. The first report of a run
  // asks no module, so it cannot have collected this one itself.
  EXPECT_EQ(fields(kept[0].line)[2], "10000000");
  EXPECT_TRUE(wait_for([&] { return component->kept_record_bytes() == 0; }));
  stop_component();
  // This stop's report holds just the statistics it collected itself; had the kept record been
  // sent again, there would be two.
  ASSERT_TRUE(wait_reports(2));
  EXPECT_EQ(records_named(reports()[1], "mev-test").size(), 1u) << "sent once only";
}

TEST_F(LogReport, ReportsAreOffInAUtilityRunAndWithoutTheHostsFlag) {
  start_component("--utils");
  EXPECT_EQ(component->report_flags() & Log_Manager::allow_log_and_crash, 0);
  // Well past the 5000 ms of the first report, which would have gone out with this pulse in a
  // normal run.
  advance(10000);
  component->pulse();
  Memory_Buffer none;
  // Reports being off is no failure: the call gives 0 and sends nothing.
  EXPECT_EQ(component->report(9000001, 1, &none, false), 0);
  stop_component();
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/ebo/log/acc"), 0u);
}

TEST_F(LogReport, APasswordTheServerDoesNotShareIsRefused) {
  write_detector_settings({{"log_report_zip_password", "other"}});
  start_component();
  Memory_Buffer none;
  // The result is -1 both when the server refuses the archive and when the request times out, so
  // it alone does not show the reason.
  EXPECT_EQ(component->report(9000001, 1, &none, false), -1);
  // On a starved machine the request may time out before the server has
  // judged the archive; its verdict is what this test is about.
  ASSERT_TRUE(
      wait_for([&] { return !sitesim::product_reports::log_report_problems(sim()).empty(); }));
  const auto problems = sitesim::product_reports::log_report_problems(sim());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "archive: wrong password");
}

TEST_F(LogReport, AHostNameThatWouldBreakTheHeadIsNeverSent) {
  start_component();
  // The line break in the configured name would end the Host line and add a header of its own to
  // the request. The report fails before a request is made, as the journal count shows.
  config->put(L"{\"stat-address\":\"127.0.0.1\\r\\nX-Evil: 1\"}", false);
  Memory_Buffer none;
  EXPECT_EQ(component->report(9000001, 1, &none, false), -1);
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/ebo/log/acc"), 0u);
  config->put(L"{\"stat-address\":\"127.0.0.1\"}", false);
  // A usable name in the configuration is enough to recover; the component needs no restart.
  EXPECT_EQ(component->report(9000002, 1, &none, false), 0);
}

}  // namespace
