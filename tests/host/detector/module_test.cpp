// The detector as the host sees it: its descriptor and the messages of its
// callback, in this process (without the crash handler).

#include <gtest/gtest.h>

#include <memory>

#include "host/detector/detector_config.h"
#include "host/detector/detector_module.h"
#include "host/detector/log_manager.h"
#include "tests/host/detector/detector_test_support.h"
#include "tests/support/test_env.h"

namespace {

using detector_test::Detector_Fixture;
using mev::svc::detector::Config;
using mev::svc::detector::Log_Manager;

TEST(DetectorModule, Descriptor) {
  // A null descriptor or a non-zero second argument is refused.
  EXPECT_EQ(mev::svc::detector::startup(nullptr, 0), -1);
  Module_Descriptor d{};
  EXPECT_EQ(mev::svc::detector::startup(&d, 1), -1);
  // 0x31 is 0x20, 0x10 and 0x01 together; only 0x10 comes back below. The callback is given only
  // to a host that asks for it in the flags, so the descriptor without flags gets null.
  d.flags = 0x31;
  ASSERT_EQ(mev::svc::detector::startup(&d, 0), 0);
  EXPECT_EQ(d.version.to_string(), "2.0.1.1200");
  EXPECT_EQ(d.id, 101);
  EXPECT_STREQ(d.family, "mev");
  EXPECT_STREQ(d.name, "detector");
  EXPECT_STREQ(d.nick, "detector");
  EXPECT_EQ(d.order, 100);
  EXPECT_EQ(d.flags, 0x10);
  EXPECT_EQ(d.callback, &mev::svc::detector::module_callback);
  Module_Descriptor without{};
  ASSERT_EQ(mev::svc::detector::startup(&without, 0), 0);
  EXPECT_EQ(without.callback, nullptr);
}

// Talks to the detector through its callback alone, as the host does. Behind it are process-wide
// instances, so what one test leaves running would reach the next.
class DetectorMessages : public Detector_Fixture {
 protected:
  void SetUp() override {
    Detector_Fixture::SetUp();
    // Switched off before the detector is started, and on again in TearDown for whatever runs
    // later in the process.
    mev::svc::detector::set_crash_handler_enabled(false);
    Module_Descriptor d{};
    d.flags = Module_Descriptor::FLAG_CALLBACK;
    d.host_entry = host.host_entry();
    ASSERT_EQ(mev::svc::detector::startup(&d, 0), 0);
    callback_ = d.callback;
  }
  void TearDown() override {
    // Sent while the fixture's host and simulator still exist, and skipped when no init was made
    // or the test has already sent it.
    if (initialised_) send("internal.fini");
    mev::svc::detector::set_crash_handler_enabled(true);
    Detector_Fixture::TearDown();
  }
  // The callback takes plain integers, so pointers are cast to intptr_t; an argument left out
  // arrives as 0, meaning null.
  int send(const char* message, std::intptr_t p1 = 0, std::intptr_t p2 = 0, std::intptr_t p3 = 0,
           std::intptr_t p4 = 0) {
    return callback_(message, p1, p2, p3, p4);
  }
  int init(const std::string& text) {
    // Emptied first, so that a second init replaces the command line instead of adding to it.
    command_.release();
    command_.append(text.data(), static_cast<uint32_t>(text.size()));
    const int result =
        send("internal.init", reinterpret_cast<std::intptr_t>(&command_), 0,
             reinterpret_cast<std::intptr_t>(&argc_), reinterpret_cast<std::intptr_t>(argv_));
    // Set whatever the result, so that a failed init is also followed by fini in TearDown.
    initialised_ = true;
    return result;
  }

  Module_Callback callback_ = nullptr;
  Memory_Buffer command_;
  int argc_ = 1;
  char program_[64] = "/opt/aro/Aro";
  // Ends with a null pointer, as the argv of main does.
  char* argv_[2] = {program_, nullptr};
  bool initialised_ = false;
};

TEST_F(DetectorMessages, LifeCycleAndHandOverOfTheLog) {
  Config::instance().log_path = "untouched";
  // No command line is passed here, which makes init fail before it reads any setting or hands
  // over the log.
  EXPECT_EQ(send("internal.init", 0, 0, 0, reinterpret_cast<std::intptr_t>(argv_)), -1);
  EXPECT_EQ(Config::instance().log_path, "untouched") << "a refused init reads no option";
  EXPECT_EQ(host.count("internal.logm"), 0u);

  ASSERT_EQ(init("--enable-log=0"), 0);
  EXPECT_EQ(Log_Manager::instance().state(), bo::common::Module::STARTED);
  EXPECT_EQ(host.count("internal.logm"), 1u);
  EXPECT_EQ(host.count("service-name.broadcast.logm"), 1u);
  EXPECT_EQ(host.count("internal.config"), 1u);
  EXPECT_EQ(init("--enable-log=0"), -1) << "a second init fails";

  // These messages give -1 even when they are handled, just as an unknown one does, so the tests
  // judge them by their effects.
  EXPECT_EQ(send("internal.pulse"), -1);
  EXPECT_EQ(send("internal.unknown"), -1);
  EXPECT_EQ(send("internal.initiative-report"), -1);
  EXPECT_EQ(send("internal.stop"), -1);
  EXPECT_TRUE(sitesim::product_reports::wait_log_reports(sim(), 1));
  // The stop message sends the last report, recognisable by its flag.
  EXPECT_EQ(sitesim::product_reports::log_reports(sim())[0].flag, 10000000u);
  EXPECT_EQ(send("internal.fini"), 0);
  initialised_ = false;
  EXPECT_EQ(Log_Manager::instance().state(), bo::common::Module::FINISHED);
  const auto sent = host.messages();
  ASSERT_FALSE(sent.empty());
  // The log is withdrawn by the same message that handed it over, with a null third argument, as
  // the last thing sent.
  EXPECT_EQ(sent.back().name, "internal.logm");
  EXPECT_EQ(sent.back().p3, 0) << "the host forgets the log";

  ASSERT_EQ(init("--enable-log=0"), 0) << "a new life cycle after fini";
}

TEST_F(DetectorMessages, PutConfigRaisesTheReportInterval) {
  ASSERT_EQ(init("--enable-log=0"), 0);
  EXPECT_EQ(send("internal.put-config", 0, 0, 0,
                 reinterpret_cast<std::intptr_t>(L"{\"report-log-timeval\":\"60\"}")),
            -1);
  // The 60 s asked for are raised to 600, the shortest interval accepted.
  EXPECT_EQ(Config::instance().servers().report_interval_s, 600u);
  EXPECT_EQ(send("internal.put-config"), -1) << "no payload, nothing done";
}

TEST_F(DetectorMessages, JsonTargets) {
  ASSERT_EQ(init("--enable-log=0"), 0);
  const std::wstring no_body = L"{\"other\":\"x\"}";
  const auto payload = reinterpret_cast<std::intptr_t>(no_body.c_str());
  EXPECT_EQ(send("internal.json", 0, 0, 0, payload), -1) << "no target";
  // Must match the whole name: with a prefix comparison this would count as "detector.feedback"
  // and send a report. The 0 says nothing about that, since an unknown target gives it too.
  EXPECT_EQ(
      send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>("detector.feedbackx"), payload),
      0);
  EXPECT_EQ(
      send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>("detector.unknown"), payload), 0);
  // A one-character target was once taken for wide text and read past its
  // end; a wide target cannot be told from it, so neither names a command.
  const std::unique_ptr<char[]> one(new char[2]{'d', '\0'});
  EXPECT_EQ(send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>(one.get()), payload), 0);
  // Read as bytes, the wide text is "d" followed by a zero, the same as the one-character target
  // above.
  EXPECT_EQ(
      send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>(L"detector.feedback"), payload),
      0);
  // Without "body" the feedback goes out empty.
  EXPECT_EQ(
      send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>("detector.feedback"), payload),
      0);
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/pcclient/log/upload.php", 1));
  // One query for all the calls so far, so only the exact narrow name led to a report.
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/pcclient/log/stat.php"), 1u)
      << "the longer target did nothing";
  EXPECT_EQ(journal().find(sitesim::Peer::product, "/pcclient/log/stat.php")[0].body, "");

  const std::wstring logs = L"{\"logs\":[{\"key\":\"k\",\"data\":\"v\"}]}";
  EXPECT_EQ(send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>("detector.reportlog"),
                 reinterpret_cast<std::intptr_t>(logs.c_str())),
            0);
  ASSERT_TRUE(sitesim::product_reports::wait_log_reports(sim(), 1));
  // The counter of these requests runs for the whole process.
  const uint32_t flag = sitesim::product_reports::log_reports(sim())[0].flag;
  // Earlier tests in the process may have used up numbers, so only the range of these reports,
  // 9300000 to 9599999, can be checked.
  EXPECT_GE(flag, 9300000u);
  EXPECT_LT(flag, 9600000u);

  EXPECT_EQ(send("internal.upgrade-feedback", 0, 0, reinterpret_cast<std::intptr_t>("result=1")),
            -1);
  // The second query is the upgrade report's; the first was the feedback's.
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/pcclient/log/stat.php", 2));
}

TEST_F(DetectorMessages, ACrashReportRunEndsTheInit) {
  // The -1 is the intended end here: the process was started only to report the crash, and the
  // host must not carry on with it.
  EXPECT_EQ(init("--utils --crash-report --pid=Aro --crashinfo=runstate=2&code=C0000005"), -1);
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/pcclient/log/stat.php"), 0u)
      << "no crash record, nothing asked";
  // The pump has already finished when init returns, so the run leaves no work behind.
  EXPECT_EQ(Log_Manager::instance().pump().state(), bo::common::Module::FINISHED);
}

}  // namespace
