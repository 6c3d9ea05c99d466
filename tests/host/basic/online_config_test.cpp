// The online configuration: which sections apply to which module, what an
// allow-list lets through, the server's clock, and a fetch schedule that
// retries sooner after a failure.

#include <gtest/gtest.h>

#include <map>

#include "common/fs/data_folders.h"
#include "host/basic/config.h"
#include "host/basic/online_config.h"
#include "host/basic/online_config_text.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using mev::svc::basic::Config;
using mev::svc::basic::Online_Config;

// The modules are all at version 2.0.1.1200, which the range rows rely on. The default allow-list
// opens every key of basic to its wildcard but only two keys of gui; tests that need other rules
// call allow() again.
class OnlineConfig : public Basic_Fixture {
 protected:
  void SetUp() override {
    Basic_Fixture::SetUp();
    host_.set_modules({{"Aro", "Aro", Version(2, 0, 1, 1200)},
                       {"basic", "basic", Version(2, 0, 1, 1200)},
                       {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
    allow("basic:*;gui:close_for_exit,skin");
  }
  void TearDown() override {
    // Online_Config is shared by the whole process. Its schedule is stopped before the base
    // fixture is taken down, so that no fetch runs on into the next test.
    Online_Config::instance().stop(0);
    Basic_Fixture::TearDown();
  }
  void allow(const std::string& list) { write_basic_settings({{"online_config_allow", list}}); }

  // The text "(none)" keeps a missing key apart from one with an empty value: in the table below
  // user_name exists and is empty, while feedback-url does not exist.
  static std::wstring item(const std::wstring& key) {
    std::wstring text;
    return Config::instance().item_text(key, text) ? text : L"(none)";
  }
  // Keeps the order of sending, so comparing with the expected list also catches extra, missing or
  // swapped messages.
  std::vector<std::pair<std::string, std::wstring>> put_configs() {
    std::vector<std::pair<std::string, std::wstring>> sent;
    for (const auto& m : host_.harness().messages())
      if (m.name.find(".put-config") != std::string::npos) sent.emplace_back(m.name, m.payload);
    return sent;
  }
};

// A section for basic is merged but not sent, while one for another module is merged and also sent
// to it as put-config. The payload is the filtered one: keys that the allow-list drops do not
// reach the module either.
TEST_F(OnlineConfig, SectionsApplyByModuleVersionRangeAndAllowList) {
  using Sent = std::vector<std::pair<std::string, std::wstring>>;
  const struct {
    const char* label;
    std::string text;
    std::map<std::wstring, std::wstring> items;  // "(none)": no such key
    Sent sent;
    // Counts sections, not keys: a section with six keys of which one is allowed counts 1, and a
    // section with none left counts 0.
    int merged;
    // Lines logged as errors: a section that was not merged for a fault
    // of its own; a section meant for another module or version, or
    // merged, is none.
    std::size_t errors = 0;
  } cases[] = {
      {"own section, any version: merged, not sent",
       "[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"1\"}",
       {{L"marker", L"1"}},
       {},
       1},
      {"the maximum is exclusive",
       "[gui 2.0.1.1200 2.0.1.1200]\r\n{\"skin\":\"red\"}",
       {{L"skin", L"(none)"}},
       {},
       0},
      {"within the range: merged and sent",
       "[gui 2.0.1.1200 2.0.1.1201]\r\n{\"skin\":\"red\"}",
       {{L"skin", L"red"}},
       {{"service-name.gui.put-config", L"{\"skin\":\"red\"}"}},
       1},
      {"a module named by its nick",
       "[mev_gui  2.0.0.0   0.0.0.0]\r\n{\"skin\":\"blue\"}",
       {{L"skin", L"blue"}},
       {{"service-name.gui.put-config", L"{\"skin\":\"blue\"}"}},
       1},
      {"a module that does not exist",
       "[detector 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"2\"}",
       {{L"marker", L"(none)"}},
       {},
       0},
      {"two header pieces",
       "[basic 0.0.0.0]\r\n{\"marker\":\"3\"}",
       {{L"marker", L"(none)"}},
       {},
       0},
      {"a body with an array is cut at its bracket",
       "[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":[1,2]}\r\n",
       {{L"marker", L"(none)"}},
       {},
       0,
       1},
      {"no header end",
       "[basic 0.0.0.0 0.0.0.0]{\"marker\":\"4\"}",
       {{L"marker", L"(none)"}},
       {},
       0},
      {"text before the first section and two sections",
       "preface\r\n[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"5\"}\r\n[gui 0.0.0.0 "
       "0.0.0.0]\r\n{\"close_for_exit\":\"true\"}",
       {{L"marker", L"5"}, {L"close_for_exit", L"true"}},
       {{"service-name.gui.put-config", L"{\"close_for_exit\":\"true\"}"}},
       2},
      {"keys outside the allow-list and keys never taken",
       "[gui 0.0.0.0 0.0.0.0]\r\n{\"close_for_exit\":\"true\",\"works_delete_file\":\"true\","
       "\"autorun\":\"true\",\"user_name\":\"mallory\",\"path_user_file_select\":\"/\","
       "\"feedback-url\":\"http://elsewhere\"}",
       {{L"close_for_exit", L"true"},
        {L"works_delete_file", L"false"},
        {L"autorun", L"false"},
        {L"user_name", L""},
        {L"feedback-url", L"(none)"}},
       {{"service-name.gui.put-config", L"{\"close_for_exit\":\"true\"}"}},
       1},
      {"a wildcard still never takes those keys",
       "[basic 0.0.0.0 0.0.0.0]\r\n{\"first_time_run\":\"false\",\"stat-address\":\"10.0.0.1\","
       "\"user_pwd\":\"x\"}",
       {{L"first_time_run", L"true"}, {L"stat-address", L"(none)"}, {L"user_pwd", L""}},
       {},
       0},
  };
  for (const auto& c : cases) {
    host_.clear();
    // Removed before open(), which would otherwise read back what the row before had merged, and a
    // marker expected to be missing would be found.
    std::filesystem::remove(std::filesystem::path(bo::utils::config_folder_utf8()) / "cf.dat");
    Config::instance().open();
    // Begins after open(), so the error lines counted are those of dispatch() alone.
    aro::test::Log_Capture log(true);
    EXPECT_EQ(Online_Config::instance().dispatch(c.text), c.merged) << c.label;
    EXPECT_EQ(log.lines_with("[erro]"), c.errors) << c.label << "\n" << log.text();
    for (const auto& [key, value] : c.items) EXPECT_EQ(item(key), value) << c.label;
    EXPECT_EQ(put_configs(), c.sent) << c.label;
    // The file was removed above and open() does not create it, so its presence shows that
    // dispatch() saved. When nothing was merged, nothing is written.
    EXPECT_EQ(
        std::filesystem::exists(std::filesystem::path(bo::utils::config_folder_utf8()) / "cf.dat"),
        c.merged > 0)
        << c.label << ": written once after a merge";
  }
}

// An empty list shuts out basic's own section too, so there is no module whose keys are taken by
// default.
TEST_F(OnlineConfig, NothingIsTakenWithoutAnAllowList) {
  allow("");
  Config::instance().open();
  EXPECT_EQ(Online_Config::instance().dispatch("[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"1\"}"
                                               "[gui 0.0.0.0 0.0.0.0]\r\n{\"skin\":\"x\"}"),
            0);
  EXPECT_EQ(item(L"marker"), L"(none)");
  EXPECT_TRUE(put_configs().empty());
}

TEST_F(OnlineConfig, HostileTextsAreReadInBoundedSteps) {
  Config::instance().open();
  std::string many;
  while (many.size() < (1 << 20)) many += "[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"1\"}";
  // One section is 39 bytes long, so 1 MiB holds about 26,900 of them. Reading stops at the cap,
  // and the number of module lookups is held to the same bound.
  EXPECT_EQ(Online_Config::instance().dispatch(many),
            static_cast<int>(mev::svc::basic::k_max_sections));
  EXPECT_LE(host_.count("internal.find"), mev::svc::basic::k_max_sections);
  host_.clear();
  // Neither text holds a complete header, so both end without a single module lookup.
  EXPECT_EQ(Online_Config::instance().dispatch(std::string(1 << 20, '[')), 0);
  EXPECT_EQ(Online_Config::instance().dispatch("[" + std::string(1 << 20, ' ') + "]\r\n"), 0);
  EXPECT_EQ(host_.count("internal.find"), 0u);

  // A section nested deeper than the reader takes is refused; the next one
  // is still read.
  allow("basic:marker");
  std::string deep = "[basic 0.0.0.0 0.0.0.0]\r\n";
  for (int i = 0; i < 1100; ++i) deep += "{\"a\":";
  deep += "1" + std::string(1100, '}');
  // The result is 1 because the deep section is refused on its own and does not end the reading.
  // The next section starts right after a closing brace, so a header need not stand on a new line.
  EXPECT_EQ(
      Online_Config::instance().dispatch(deep + "[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"7\"}"),
      1);
  EXPECT_EQ(item(L"marker"), L"7");
}

// The first request gets a 503 and the next one succeeds. The pause after a failure is 20 ms and
// the one after a success an hour, so the second fetch follows quickly and a third cannot fall
// within the test.
TEST_F(OnlineConfig, FetchBringsTheServerClockAndRetriesSoonerAfterAFailure) {
  Config::instance().open();
  sim().set_value("online_config.text", "[basic 0.0.0.0 0.0.0.0]\r\n{\"marker\":\"net\"}");
  sim().set_value("online_config.date", "Tue, 14 Nov 2023 22:13:20 GMT");
  set_fault(sitesim::Peer::product, "/mev/config.php", {0, 503, sitesim::Fault_Kind::none, 1});
  Online_Config::Timings timings;
  timings.first_delay_ms = 0;
  timings.failure_period_ms = 20;
  timings.success_period_ms = 3600000;
  Online_Config::instance().set_timings(timings);
  // The count goes on from earlier tests of the process.
  const int before = Online_Config::instance().fetches();
  Online_Config::instance().start();
  ASSERT_TRUE(wait_for([before] { return Online_Config::instance().fetches() >= before + 2; }));
  Online_Config::instance().stop(0);

  // Exactly two: one failure and one success. A third request would mean that the short failure
  // pause was still used after the success.
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/mev/config.php"), 2u);
  for (const auto& entry : journal().find(sitesim::Peer::product, "/mev/config.php"))
    EXPECT_TRUE(entry.status == 200 || entry.status == 503) << entry.status;
  const auto time = host_.messages("service-name.broadcast.servertime");
  ASSERT_EQ(time.size(), 1u) << "only the answered fetch has a date";
  // The Date header turned into seconds since 1970 in UTC: 14 November 2023, 22:13:20 is
  // 1700000000. The message carries the header's own text beside the number.
  EXPECT_EQ(time[0].p3, 1700000000);
  EXPECT_EQ(time[0].bytes, "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(item(L"marker"), L"net");
}

// Calls fetch() directly, without the schedule. A reply without a date or a body still counts as a
// success; it only sends no server time.
TEST_F(OnlineConfig, NoDateNoServerTime) {
  Config::instance().open();
  sim().set_value("online_config.date", "none");
  std::string body;
  ASSERT_EQ(Online_Config::instance().fetch(body), 0);
  EXPECT_EQ(body, "");
  EXPECT_EQ(host_.count("service-name.broadcast.servertime"), 0u);
}

TEST(OnlineAllowList, ReadsModulesAndKeys) {
  // Semicolons separate modules, a colon comes before the keys and commas separate them; the
  // blanks around each part are dropped. "broken" has no colon and so allows nothing.
  const mev::svc::basic::Online_Allow_List list(" gui : skin , close_for_exit ;detector:*; broken");
  EXPECT_TRUE(list.allows("gui", "skin"));
  EXPECT_TRUE(list.allows("gui", "close_for_exit"));
  EXPECT_FALSE(list.allows("gui", "works_delete_file"));
  EXPECT_TRUE(list.allows("detector", "log-level"));
  // The wildcard lets log-level through but not crash-url: some keys stay refused whatever the
  // list says.
  EXPECT_FALSE(list.allows("detector", "crash-url"));
  EXPECT_FALSE(list.allows("broken", "x"));
  EXPECT_FALSE(list.allows("basic", "skin"));
}

}  // namespace
}  // namespace aro::test
