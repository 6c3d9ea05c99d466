// An upload host whose name the resolver never answers: the look-up lasts
// the call's time-out at most, after which the task waits for the gateway
// like one that does not answer (the row says so); a stop, a log-out and the
// module's end never wait for the resolver. A name of either family, or
// both, is reached.

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/name_lookups.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using Clock = std::chrono::steady_clock;

class NameLookup : public Upload_Fixture {
 protected:
  // Pieces go to a host whose name is never answered; the rest of the
  // gateway answers.
  int add_behind_a_silent_resolver(const std::string& label) {
    const std::string gateway = sim().settings().at("site2_gateway");
    sim().set_value("site2.upload_host",
                    never_answered_name(label) + gateway.substr(gateway.find(':')));
    const int id = add(make_file(label + ".mp4", 2 * 262144, 91));
    // The progress query is answered: the piece table's look-up follows.
    EXPECT_TRUE(pulse_while_not([&] { return !gateway_requests("/progress").empty(); }));
    return id;
  }
};

TEST_F(NameLookup, ALookUpThatIsNeverAnsweredEndsWithItsTimeOutAndTheTaskWaits) {
  // The socket GET's time-out, which bounds the look-up: 4 s here.
  use_settings({{"upload_io_timeout_ms", "4000"}, {"upload_retry_pause_ms", "50"}});
  const int id = add_behind_a_silent_resolver("waits");
  ASSERT_TRUE(pulse_until(
      id,
      [](const Entry& e) {
        return e.at("state") == "1" && e.at("waiting") == "1" &&
               e.at("wait_error") == std::to_string(302100000 + EHOSTUNREACH);
      },
      std::chrono::seconds(15)));
  EXPECT_TRUE(gateway_requests("/upload").empty());
}

// While a name goes unanswered the row says that the task waits, long
// before the look-up's time is up: the gateway's own name (asked for by
// every call) and the name of the host that takes the pieces.
class UnansweredName : public NameLookup, public ::testing::WithParamInterface<bool> {};

TEST_P(UnansweredName, ShowsTheWaitWhileTheLookUpLasts) {
  const bool gateway_name = GetParam();
  // Look-ups that would last five seconds and more.
  use_settings({{"upload_io_timeout_ms", "60000"}});
  const int waiting_before = unanswered_lookups();
  int id = 0;
  if (gateway_name) {
    const std::string gateway = sim().settings().at("site2_gateway");
    use_settings(
        {{"site2_gateway", never_answered_name("gateway") + gateway.substr(gateway.find(':'))}});
    id = add(make_file("gateway_name.mp4", 262144, 92));
  } else {
    id = add_behind_a_silent_resolver("upload_host");
  }
  ASSERT_NE(id, 0);
  ASSERT_TRUE(pulse_until(
      id,
      [](const Entry& u) {
        return u.at("state") == "1" && u.at("waiting") == "1" && u.at("wait_error") != "0";
      },
      std::chrono::seconds(4)));
  // The look-up still runs.
  EXPECT_GT(unanswered_lookups(), waiting_before);
  EXPECT_TRUE(gateway_requests("/upload").empty());
}

INSTANTIATE_TEST_SUITE_P(Names, UnansweredName, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "the_gateways_name" : "the_upload_hosts_name");
});

// The gateway and the upload host may be known by IPv6 only, or by both
// families with the first address refusing: the upload reaches them, the
// gateway's calls and the pieces alike.
TEST_F(NameLookup, AGatewayKnownByEitherFamilyIsReachedPastAnAddressThatRefuses) {
  if (const std::string why = ipv6_loopback_missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string gateway = sim().settings().at("site2_gateway");
  const auto port = static_cast<uint16_t>(std::stoi(gateway.substr(gateway.find(':') + 1)));
  unsigned n = 0;
  for (const Known_By known_by : k_every_way_known) {
    SCOPED_TRACE(describe(known_by));
    const Server_Name server("gateway.aro.test", port, known_by);
    ASSERT_TRUE(server.ok());
    const std::string named = "gateway.aro.test:" + std::to_string(server.port());
    use_settings({{"site2_gateway", named}});
    sim().set_value("site2.upload_host", named);
    ++n;
    const auto file = make_file("named" + std::to_string(n) + ".mp4", 3 * 262144 + n, 60 + n);
    const int id = add(file);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(pulse_until_state(id, 2));
    EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
    EXPECT_EQ(server.by_ipv6() > 0, known_by != Known_By::ipv6_refusing_then_ipv4);
  }
}

TEST_F(NameLookup, AStopDuringTheLookUpEndsTheRunAtOnce) {
  // A look-up that would last 10 s.
  use_settings({{"upload_io_timeout_ms", "60000"}});
  const int id = add_behind_a_silent_resolver("stopped");
  const auto start = Clock::now();
  command("stop", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 4, std::chrono::seconds(20)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(NameLookup, TheModuleStopsWithinItsDeadlineWhateverTheResolverDoes) {
  use_settings({{"upload_io_timeout_ms", "60000"}});
  add_behind_a_silent_resolver("ended");
  const auto start = Clock::now();
  h.send("internal.stop");
  h.send("internal.fini");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace aro::test::upl
