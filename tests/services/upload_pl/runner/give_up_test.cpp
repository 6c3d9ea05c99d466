// Every wait of a run ends at the give-up time, counted from the first
// failure, whatever the line or the gateway does: a line that stops for
// good in the middle of the pieces, a gateway that takes every call and
// never answers. The time-out of a single exchange (ten minutes here) is
// no part of it: the run fails long before one would end.

#include <gtest/gtest.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/flapping_relay.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

const char* const k_calls[] = {"upreq", "progress", "md5query", "piece", "finish", "isfinish"};

class GiveUp : public Upload_Fixture {
 protected:
  void SetUp() override {
    Upload_Fixture::SetUp();
    use_settings({{"upload_retry_pause_ms", "50"},
                  {"upload_give_up_ms", "1500"},
                  {"upload_io_timeout_ms", "600000"}});
  }
  bool ever_waited(int id) {
    for (const auto& m : sent("service-name.gui.uploading-update")) {
      for (const Entry& e : entries_of(m.payload)) {
        if (e.at("id") == std::to_string(id) && e.at("waiting") == "1") return true;
      }
    }
    return false;
  }
};

TEST_F(GiveUp, ALineThatStopsForGoodInTheMiddleOfThePiecesFailsAtTheGiveUpTime) {
  Flapping_Relay line(gateway_port());
  ASSERT_NE(line.port(), 0);
  use_line(line.port());
  sim().set_value("site2.piece_size", "65536");
  sim().set_value("site2.fault.piece", "kind=delay;delay=100");
  const int id = add(make_file("stopped_line.mp4", 40 * 65536, 95));
  ASSERT_TRUE(pulse_while_not([&] { return gateway_requests("/upload").size() >= 3; }));
  line.set_silent(true);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(60)));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"].substr(0, 3), "302") << e["error_code"];
  EXPECT_TRUE(ever_waited(id));
  line.set_silent(false);
}

TEST_F(GiveUp, AGatewayThatTakesEveryCallAndNeverAnswersFailsAtTheGiveUpTime) {
  for (const char* call : k_calls) sim().set_value(std::string("site2.fault.") + call, "kind=hold");
  const auto first = std::chrono::steady_clock::now();
  const int id = add(make_file("never_answered.mp4", 2 * 262144, 96));
  ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(60)));
  EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(1500));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_NE(e["error_code"], "0");
  sim().set_value("site2.release", "1");
}

// An answer that begins and never ends: the row says the task waits (not
// 0 B/s for the whole time-out) until the time-out ends it, and the task
// then fails saying the answer did not end, not that the server could not
// be reached.
TEST_F(GiveUp, APieceAnswerThatNeverEndsShowsAWaitAndFailsSayingSo) {
  use_settings({{"upload_io_timeout_ms", "4000"}});
  sim().set_value("site2.fault.piece", "kind=trickle;delay=100");
  const int id = add(make_file("endless.mp4", 2 * 262144, 97));
  ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(60)));
  EXPECT_TRUE(ever_waited(id));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303049000");
}

}  // namespace
}  // namespace aro::test::upl
