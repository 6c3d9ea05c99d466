// The basic module's own messages: the internet-status announcements, the
// host requests it answers, the client-information query, and the
// messages that do nothing without their parameters.

#include <gtest/gtest.h>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "host/basic/basic.h"
#include "host/basic/client_info.h"
#include "host/basic/online_config.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using mev::svc::basic::Basic;

// Adds nothing to the fixture but the name under which these tests are grouped and filtered.
class BasicModule : public Basic_Fixture {};

// Pulses until the message arrived (the pulse is what delivers it).
bool pulse_until(Basic_Module& module, Basic_Host& host, const std::string& name,
                 std::size_t times) {
  // Each attempt sends a pulse first and counts afterwards, so a message delivered by that pulse
  // is seen in the same attempt. The comparison is "at least": a test that wants exactly one
  // message has to check the count itself afterwards.
  return wait_for([&] {
    module.send("internal.pulse");
    return host.count(name) >= times;
  });
}

// A loss is broadcast from within the monitor's notification, before any pulse. A gain waits for
// the delay, and the status is then read again: in the third case the monitor reported UP, was
// DOWN when the delay ran out, and 3 is announced instead of 1.
TEST_F(BasicModule, NetworkLossIsAnnouncedAtOnceAndAGainLaterWithTheStatusOfThatMoment) {
  const struct {
    const char* label;
    int status_at_change;
    int status_when_due;  // 0: nothing changes during the delay
    bool immediate;
    int announced;
  } cases[] = {
      {"loss", bo::common::Address_Monitor::DOWN, 0, true, 3},
      {"gain", bo::common::Address_Monitor::UP, 0, false, 1},
      {"gain lost again during the delay", bo::common::Address_Monitor::UP,
       bo::common::Address_Monitor::DOWN, false, 3},
  };
  for (const auto& c : cases) {
    // The host is shared by the three cases, so its record is emptied to let the counts start from
    // zero.
    host_.clear();
    Basic_Module module(host_);
    ASSERT_EQ(module.begin(), 0) << c.label;
    // 50 ms keeps the test short, yet leaves room for the first pulse below to arrive before the
    // delay is over.
    Basic::instance().set_internet_delay_ms(50);
    // Chosen to need more than 32 bits: the announcement carries 0x23456789, without the leading
    // 1.
    module.monitor().set_server_time(0x1'2345'6789LL);
    module.monitor().set_status(c.status_at_change);
    module.monitor().fire();
    if (!c.immediate) {
      module.send("internal.pulse");
      EXPECT_EQ(host_.count("service-name.broadcast.internet-status"), 0u) << c.label;
      // Changes the status without firing the notification, so the module can learn of it just by
      // asking the monitor when the announcement is due.
      if (c.status_when_due) module.monitor().set_status(c.status_when_due);
      ASSERT_TRUE(pulse_until(module, host_, "service-name.broadcast.internet-status", 1))
          << c.label;
    }
    const auto status = host_.messages("service-name.broadcast.internet-status");
    ASSERT_EQ(status.size(), 1u) << c.label;
    EXPECT_EQ(status[0].p3, c.announced) << c.label;
    EXPECT_EQ(status[0].p4, 0x2345'6789) << c.label << ": the low 32 bits of the server time";
    const auto webui = host_.messages("service-name.gui.call-webui");
    ASSERT_EQ(webui.size(), 1u) << c.label;
    EXPECT_EQ(webui[0].target, "main.internet-status");
    EXPECT_EQ(webui[0].payload, L"{\"status\":\"" + std::to_wstring(c.announced) + L"\"}");
    // Announced once: later pulses find nothing due.
    module.send("internal.pulse");
    EXPECT_EQ(host_.count("service-name.broadcast.internet-status"), 1u) << c.label;
  }
}

TEST_F(BasicModule, HandledMessagesWithoutTheirParametersDoNothing) {
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  // Clears what the start may have sent, so that the check for no messages covers the table's
  // messages alone.
  host_.clear();
  // The fourth parameter is 0 in each of these calls, so a row with a nonzero p3 gives one half of
  // a pair without the other. An unknown message also gives 0; the shutdown message is the one row
  // that answers -1.
  const struct {
    const char* message;
    std::intptr_t p3;
    int result;
  } cases[] = {
      {"internal.put-config", 5, 0},
      {"internal.get-config", 0, 0},
      {"basic.get-info", 0, 0},
      {"internal.upgrade-command", 0, 0},
      {"internal.upgrade-command", 9, 0},
      {"internal.servertime", 77, 0},
      {"internal.logm", 0, 0},
      {"internal.json", 0, 0},
      {"internal.no-such-thing", 1, 0},
      {"internal.machine-shutdown", 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(module.send(c.message, 0, 0, c.p3, 0), c.result) << c.message;
  EXPECT_TRUE(host_.harness().messages().empty());
  // The value 77 was sent without a date text and must not have replaced the starting time.
  EXPECT_EQ(module.monitor().server_time(), 1700000000) << "no time without its text";
  // A second init while running is refused.
  EXPECT_EQ(module.init({"Aro"}), -1);
}

// The date text stands for 1700000000, but the monitor ends up with the number from the third
// parameter. The text has to be present for the message to be handled, and it does not supply the
// value.
TEST_F(BasicModule, ServerTimeIsSignExtendedIntoTheMonitor) {
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  const char* date = "Tue, 14 Nov 2023 22:13:20 GMT";
  module.send("internal.servertime", 0, 0, static_cast<std::intptr_t>(0x7FFFFFFF),
              reinterpret_cast<std::intptr_t>(date));
  EXPECT_EQ(module.monitor().server_time(), 0x7FFFFFFF);
  // As a 64-bit parameter this is 4294967295. The monitor has to hold -1, so the low 32 bits are
  // taken as a signed number and then widened.
  module.send("internal.servertime", 0, 0, static_cast<std::intptr_t>(0xFFFFFFFFu),
              reinterpret_cast<std::intptr_t>(date));
  EXPECT_EQ(module.monitor().server_time(), -1);
}

TEST_F(BasicModule, GetInfoNamesVersionQueryAndStatus) {
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  Memory_Buffer reply(nullptr, 4096, 1);
  EXPECT_EQ(module.send("basic.get-info", 0, reinterpret_cast<std::intptr_t>(&reply)), 0);
  // The reply is wide text whose length is counted in bytes, hence the division. Building the
  // string from a pointer and a count does not depend on a terminator in the buffer.
  const std::wstring text(reinterpret_cast<const wchar_t*>(reply.begin),
                          reply.length() / sizeof(wchar_t));
  EXPECT_NE(text.find(L"\"version\": \"2.0.1.1200\""), std::wstring::npos) << text;
  // The peer id depends on whether an install ran before in this process.
  EXPECT_NE(text.find(L"\"version-all\": \"?location=unknown&asn=unknown&peerid="),
            std::wstring::npos)
      << text;
  EXPECT_NE(text.find(L"&os=linux_"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"&Aro=2.0.1.1200&basic=2.0.1.1200&mev_gui=2.0.1.1200\""), std::wstring::npos)
      << text;
  EXPECT_NE(text.find(L"\"internet_status\": \"1\""), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"\"internet_time\": \"1700000000\""), std::wstring::npos) << text;
}

// While the modules before the basic service stop (the window's teardown
// takes seconds on a busy machine), the window may still ask for the
// effect pack or an upgrade check: once the stop has begun nothing new is
// fetched, and the configuration fetch under way ends at once instead of
// holding the stop until the server answers.
TEST_F(BasicModule, OnceTheStopBeganNothingNewIsFetchedAndTheFetchUnderWayEnds) {
  sitesim::Fault silent;
  // A minute of silence from the server: if the fetch ends sooner, it was the stop that ended it
  // and not an answer.
  silent.delay_ms = 60000;
  sim().set_fault(sitesim::Peer::product, "/mev/config.php", silent);
  mev::svc::basic::Online_Config::Timings at_once;
  at_once.first_delay_ms = 0;
  mev::svc::basic::Online_Config& online = mev::svc::basic::Online_Config::instance();
  // Has to come before the module starts, as the fetch is meant to begin at once and not after the
  // usual first delay.
  online.set_timings(at_once);
  // The object is shared by the whole process and its counter may already have moved, so the test
  // compares with this value and not with zero.
  const int fetched_before = online.fetches();
  Basic_Module module(host_);
  ASSERT_EQ(module.begin(), 0);
  // Waits until the request has reached the server. If the stop were announced earlier, there
  // might be no fetch under way to end.
  ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, "/mev/config.php", 1));

  module.send("internal.pre-stop");
  // The counter goes up when a fetch has finished, so one more than before means that the silent
  // request has been given up.
  EXPECT_TRUE(wait_for([&] { return online.fetches() == fetched_before + 1; }))
      << "the fetch under way was not ended by the beginning of the stop";
  module.send("internal.download-effect");
  module.send("internal.unzip-effect");
  module.send("internal.upgrade-command", 0, 0, 1, 1);
  module.end();

  // Still one request after the complete stop: the fetch that was ended has not been tried again.
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/mev/config.php"), 1u);
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/onlineconfig/aroeffect"), 0u);
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/mev/update/upgrade.php"), 0u);
  EXPECT_EQ(host_.count("service-name.gui.download_effect_result"), 0u);
}

// The 20 id bytes run from A0 to B3 and appear as 40 uppercase hex digits. The location is the
// endpoint as a decimal number: 0x100000002 is 4294967298. An endpoint value of 0 or 0xFFFF counts
// as unknown and hides the location too, although the endpoint itself is still set in those cases.
TEST(ClientInfo, UnknownValuesAndTheModuleList) {
  mev::svc::basic::Peer_Facts known;
  for (int i = 0; i < 20; ++i) known.peer_id[i] = static_cast<uint8_t>(0xA0 + i);
  known.endpoint_value = 4134;
  known.endpoint = 0x1'0000'0002ULL;
  mev::svc::basic::Peer_Facts zero_value = known;
  zero_value.endpoint_value = 0;
  mev::svc::basic::Peer_Facts all_ones = known;
  all_ones.endpoint_value = 0xFFFF;
  // A default-made record has to give "unknown" for the peer id as well, not a row of zeros.
  const mev::svc::basic::Peer_Facts nothing;
  const struct {
    const char* label;
    mev::svc::basic::Peer_Facts peer;
    std::string modules;
    std::string expected;
  } cases[] = {
      {"known", known, "",
       "?location=4294967298&asn=4134&peerid=A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3&os=linux_6.1&"
       "pf=64"},
      {"value 0", zero_value, "",
       "?location=unknown&asn=unknown&peerid=A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3&os=linux_6.1&"
       "pf=64"},
      {"value FFFF", all_ones, "",
       "?location=unknown&asn=unknown&peerid=A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3&os=linux_6.1&"
       "pf=64"},
      {"nothing, with modules", nothing, "Aro=2.0.1.1200&basic=2.0.1.1200",
       "?location=unknown&asn=unknown&peerid=unknown&os=linux_6.1&pf=64&Aro=2.0.1.1200&basic=2.0.1."
       "1200"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mev::svc::basic::client_info_text(c.peer, "linux_6.1", "64", c.modules), c.expected)
        << c.label;
  // With no modules the text ends after the last pair, without a trailing "&".
  EXPECT_EQ(mev::svc::basic::client_info_text(nothing, "", "32", ""),
            "?location=unknown&asn=unknown&peerid=unknown&os&pf=32")
      << "an empty value leaves the bare key";
}

}  // namespace
}  // namespace aro::test
