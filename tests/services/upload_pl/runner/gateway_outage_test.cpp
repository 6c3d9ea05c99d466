// A gateway that goes away in the middle of an upload and comes back: the
// task waits, tries again after pauses that grow, says that it waits, and
// goes on by itself once the gateway answers; when the wait lasts too long
// it fails with the reason, and a start resumes it.

#include <gtest/gtest.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/flapping_relay.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

// Every call the gateway serves, each closing the connection unanswered.
const char* const k_calls[] = {"upreq", "progress", "md5query", "piece", "finish", "isfinish"};

class GatewayOutage : public Upload_Fixture {
 protected:
  void go_away(const std::vector<std::string>& calls) {
    for (const auto& call : calls) sim().set_value("site2.fault." + call, "kind=drop");
  }
  void come_back() {
    for (const char* call : k_calls) sim().set_value(std::string("site2.fault.") + call, "");
  }
  bool ever_reported(int id, const std::string& state) {
    for (const auto& m : sent("service-name.gui.uploading-update")) {
      for (const Entry& e : entries_of(m.payload)) {
        if (e.at("id") == std::to_string(id) && e.at("state") == state) return true;
      }
    }
    return false;
  }
  std::size_t posts() { return gateway_requests("/upload").size(); }
};

TEST_F(GatewayOutage, TheTaskWaitsWhileTheGatewayIsGoneAndGoesOnWhenItIsBack) {
  use_settings({{"upload_retry_pause_ms", "50"}});
  sim().set_value("site2.piece_size", "65536");
  const auto file = make_file("outage.mp4", 6 * 65536 - 7, 61);
  // The first three pieces are on their way when the gateway goes away for
  // every call; they get through, the rest not.
  sim().set_value("site2.fault.piece", "kind=delay;delay=1500");
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return posts() >= 3; }));
  go_away({"progress", "md5query", "piece", "finish", "isfinish"});

  // It says that it waits, and why, and keeps trying.
  ASSERT_TRUE(pulse_until(id, [](const Entry& e) {
    return e.at("state") == "1" && e.at("waiting") == "1" && e.at("wait_error") != "0";
  }));
  const std::size_t tried = posts() + gateway_requests("/progress").size();
  ASSERT_TRUE(
      pulse_while_not([&] { return posts() + gateway_requests("/progress").size() >= tried + 3; }));

  come_back();
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  EXPECT_FALSE(ever_reported(id, "3"));
}

// A line that freezes for a few seconds (it carries nothing either way and
// cuts nothing): the row says the task waits, and the wait it tells is
// seconds, not the minute an exchange may stand still before its time-out
// ends it; the pieces go on when the line moves again.
TEST_F(GatewayOutage, AFrozenLineShowsAWaitOfSecondsAndTheUploadGoesOnAfterIt) {
  use_settings({{"upload_io_timeout_ms", "60000"}});
  Flapping_Relay line(gateway_port());
  ASSERT_NE(line.port(), 0);
  use_line(line.port());
  sim().set_value("site2.piece_size", "65536");
  line.set_rate(262144);
  const auto file = make_file("frozen.mp4", 24 * 65536 - 3, 63);
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return posts() >= 4; }));
  line.set_silent(true);
  int longest_wait_s = -1;
  const auto watch = [&] {
    Entry e;
    if (latest_update(id, &e) && e["waiting"] == "1") {
      longest_wait_s = std::max(longest_wait_s, std::stoi(e["retry_in"]));
    }
  };
  // Frozen for longer than a quiet exchange takes to show as a wait.
  ASSERT_TRUE(pulse_until(id, [](const Entry& e) { return e.at("waiting") == "1"; }));
  const auto shown = std::chrono::steady_clock::now();
  pulse_while_not([&] {
    watch();
    return std::chrono::steady_clock::now() - shown > std::chrono::seconds(2);
  });
  line.set_silent(false);
  const std::size_t before = posts();
  ASSERT_TRUE(pulse_while_not([&] {
    watch();
    return posts() > before;
  }));
  EXPECT_GE(longest_wait_s, 0);
  EXPECT_LE(longest_wait_s, 2);
  ASSERT_TRUE(pulse_until_state(id, 2, std::chrono::seconds(60)));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

TEST_F(GatewayOutage, ThePausesBetweenTheAttemptsGrow) {
  use_settings({{"upload_retry_pause_ms", "100"}});
  // The gateway answers, its upload host takes no connection: no attempt
  // makes progress. Each attempt asks for the progress once.
  sim().set_value("site2.upload_host", "127.0.0.1:" + std::to_string(closed_port()));
  auto attempts = [&] { return gateway_requests("/progress").size(); };
  const int id = add(make_file("pauses.mp4", 262144, 62));
  ASSERT_TRUE(pulse_while_not([&] { return attempts() >= 1; }));
  const auto first = std::chrono::steady_clock::now();
  // 100, 200, 400, 800, 1600 ms: five pauses fill three seconds, where
  // pauses that did not grow would make thirty attempts.
  ASSERT_FALSE(pulse_while_not([&] { return attempts() > 8; }, std::chrono::seconds(3)));
  EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::seconds(3));
  EXPECT_GE(attempts(), 3u);
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["state"], "1");
  EXPECT_EQ(e["waiting"], "1");
}

TEST_F(GatewayOutage, AnAttemptTheLineCutOffAfterItMadeProgressIsMadeAgainSoon) {
  // The pause after an attempt that made no progress.
  use_settings({{"upload_retry_pause_ms", "1500"}});
  const auto file = make_file("cut.mp4", 262144, 64);
  // A run stopped with its upload request made and its one piece not
  // taken: the next run begins with nothing of its own got through.
  sim().set_value("site2.fault.piece", "kind=delay;delay=1500;times=1");
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return posts() >= 1; }));
  command("stop", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 4));
  // The line cuts the piece off half-way: the attempt had the gateway's
  // answers and the piece on its way.
  sim().set_value("site2.fault.piece", "kind=drop;times=1");
  command("start", L"{\"all\":\"1\"}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  const auto pieces = gateway_requests("/upload");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].status, -1);
  // Not the pause of an attempt without progress: the next try comes soon
  // after the cut.
  EXPECT_LT(pieces[2].at - pieces[1].at, std::chrono::milliseconds(1500));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

TEST_F(GatewayOutage, AWaitThatLastsTooLongFailsWithTheReasonAndAStartResumes) {
  use_settings({{"upload_retry_pause_ms", "50"}, {"upload_give_up_ms", "800"}});
  go_away({"piece"});
  const auto file = make_file("given_up.mp4", 2 * 262144, 63);
  // Taken before the add: the first failure can only come later, while
  // seeing the first post here may lag behind it.
  const auto first = std::chrono::steady_clock::now();
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return posts() >= 1; }));
  ASSERT_TRUE(pulse_until_state(id, 3));
  EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(800));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  // The piece's connection dropped halfway through its body.
  const int code = std::stoi(e["error_code"]);
  EXPECT_GE(code, 302300000);
  EXPECT_LT(code, 302600000);
  EXPECT_EQ(e["waiting"], "0");

  come_back();
  command("start", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
  // It went on with its token.
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
}

TEST_F(GatewayOutage, AGatewayThatNeverAnswersIsGivenUpInTheMiddleOfARoundOfItsForms) {
  // Each call waits out its time-out; one round of the request's forms
  // (the library form twice, with its own attempts, then the socket form
  // twice) would last far longer than the give-up time, which runs from
  // the start of the first call that failed: the round ends there, before
  // its socket forms.
  use_settings({{"upload_io_timeout_ms", "300"}, {"upload_give_up_ms", "1000"}});
  sim().set_value("site2.fault.upreq", "kind=delay;delay=3000");
  const int id = add(make_file("unanswered.mp4", 262144, 66));
  ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(60)));
  const auto requests = gateway_requests("/mps3/upreq");
  std::size_t socket_form = 0;
  for (const auto& r : requests) socket_form += r.header("Agent").empty() ? 0 : 1;
  EXPECT_EQ(socket_form, 0u);
  EXPECT_GE(requests.size(), 1u);
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], std::to_string(303011000 + 28));
}

TEST_F(GatewayOutage, AFinishThatCannotReachTheGatewayIsAskedAgain) {
  use_settings({{"upload_retry_pause_ms", "50"}});
  go_away({"finish", "isfinish"});
  const auto file = make_file("finish.mp4", 2 * 262144, 64);
  const int id = add(file);
  // Every form of the finish failed twice over: two rounds of the step.
  ASSERT_TRUE(pulse_while_not([&] { return gateway_requests("/mps3/isfinish").size() >= 16; }));
  come_back();
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  EXPECT_FALSE(ever_reported(id, "3"));
}

TEST_F(GatewayOutage, AnUploadRequestThatCannotReachTheGatewayIsAskedAgain) {
  use_settings({{"upload_retry_pause_ms", "50"}});
  go_away({"upreq"});
  const auto file = make_file("request.mp4", 262144, 65);
  const int id = add(file);
  // Every form of the request failed twice over: two rounds of the step.
  ASSERT_TRUE(pulse_while_not([&] { return gateway_requests("/mps3/upreq").size() >= 16; }));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["state"], "1");
  come_back();
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

}  // namespace
}  // namespace aro::test::upl
