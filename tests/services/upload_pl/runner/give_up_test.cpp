// Every wait of a run ends at the give-up time, counted from the first
// failure, whatever the line or the gateway does: a line that stops for
// good in the middle of the pieces, a gateway that takes every call and
// never answers. The time-out of a single exchange (ten minutes here) is
// no part of it: the run fails long before one would end.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>
#include <vector>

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

// A pause that ends at the give-up time is waited out whole: no attempt
// begins a hair before it, with a call that fails on its own or that the
// give-up cuts short. Each run's first pause reaches past the give-up
// time, so it ends there; each attempt is one call (a gateway that asks to
// be left alone is asked in no other form). Many runs: an attempt begun
// early is a matter of a millisecond.
TEST_F(GiveUp, APauseThatEndsAtTheGiveUpTimeIsFollowedByNoAttempt) {
  use_settings({{"upload_retry_pause_ms", "1500"}, {"upload_give_up_ms", "500"}});
  sim().set_value("site2.fault.upreq", "kind=status;code=429");
  constexpr std::size_t k_tasks = 24;
  constexpr std::size_t k_runs = 2;
  std::vector<int> ids;
  std::wstring all;
  for (std::size_t i = 0; i < k_tasks; ++i) {
    // Sort places of their own: a start starts one task of each place.
    ids.push_back(add(make_file("paused_" + std::to_string(i) + ".mp4", 262144, 110 + i), L"title",
                      static_cast<int>(i) + 1));
    all += (all.empty() ? L"" : L",") + std::wstring(L"{\"id\":\"") + std::to_wstring(ids.back()) +
           L"\"}";
  }
  for (std::size_t run = 0; run < k_runs; ++run) {
    if (run > 0) command("start", L"{\"taskids\":[" + all + L"]}");
    // Each task asked once in this run, and its run failed.
    ASSERT_TRUE(pulse_while_not(
        [&] { return gateway_requests("/mps3/upreq").size() >= k_tasks * (run + 1); },
        std::chrono::seconds(60)))
        << "run " << run << ": " << gateway_requests("/mps3/upreq").size() << " requests";
    for (const int id : ids) {
      ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(60)));
      Entry e;
      ASSERT_TRUE(latest_update(id, &e));
      EXPECT_EQ(e["error_code"], std::to_string(303011000 + CURLE_HTTP_RETURNED_ERROR));
    }
  }
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), k_tasks * k_runs);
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
