// A slow line to the gateway that is up and down by turns: the task waits
// out each drop with pauses of a second or two at most (the row counts no
// longer down), goes on soon after each return, and sends little twice:
// once the line cut a piece, the pieces go one at a time, so a drop cuts
// one piece off at most.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/flapping_relay.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using Clock = std::chrono::steady_clock;

// Takes the line down once it was up for up_time and up again once it was
// down for down_time, whenever it is looked at; counts the drops.
struct Line_Turns {
  Flapping_Relay& line;
  Clock::duration up_time;
  Clock::duration down_time;
  Clock::time_point switched = Clock::now();
  int drops = 0;

  void follow() {
    const auto now = Clock::now();
    if (now - switched < (line.up() ? up_time : down_time)) return;
    drops += line.up() ? 1 : 0;
    line.set_up(!line.up());
    switched = now;
  }
};

class FlappingLine : public Upload_Fixture {};

TEST_F(FlappingLine, TheWaitsAreShortAndLittleIsSentTwice) {
  const std::string gateway = sim().settings().at("site2_gateway");
  Flapping_Relay line(static_cast<uint16_t>(std::stoi(gateway.substr(gateway.find(':') + 1))));
  ASSERT_NE(line.port(), 0);
  const std::string through_the_line = "127.0.0.1:" + std::to_string(line.port());
  // Pauses of 0.7 s, 1.4 s and then 2.8 s would come within a drop of
  // 2.5 s, were they not capped.
  use_settings({{"upload_retry_pause_ms", "700"},
                {"upload_give_up_ms", "60000"},
                {"site2_gateway", through_the_line}});
  sim().set_value("site2.upload_host", through_the_line);
  constexpr uint64_t piece = 32768;
  constexpr uint64_t size = 96 * piece - 5;
  sim().set_value("site2.piece_size", std::to_string(piece));
  line.set_rate(384 * 1024);
  const auto file = make_file("flapping.mp4", size, 81);
  const int id = add(file);
  ASSERT_NE(id, 0);

  Line_Turns turns{line, std::chrono::milliseconds(2500), std::chrono::milliseconds(2500)};
  int longest_countdown_s = 0;
  const bool finished = pulse_while_not(
      [&] {
        Entry e;
        if (latest_update(id, &e)) {
          if (e["state"] == "2") return true;
          if (e["waiting"] == "1") {
            longest_countdown_s = std::max(longest_countdown_s, std::stoi(e["retry_in"]));
          }
        }
        turns.follow();
        return false;
      },
      std::chrono::seconds(120));
  line.set_up(true);
  ASSERT_TRUE(finished);
  const int drops = turns.drops;
  // The line dropped in the middle of it, cutting pieces off.
  EXPECT_GE(drops, 2);
  EXPECT_GT(line.cut(), 0);
  EXPECT_LE(longest_countdown_s, 2);
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  const uint64_t body_bytes = std::stoull(sim().value("site2.body_bytes." + item, "0"));
  RecordProperty("sent_twice_permille", std::to_string((body_bytes - size) * 1000 / size));
  EXPECT_GE(body_bytes, size);
  EXPECT_LT(body_bytes - size, size / 10) << "sent twice: " << body_bytes - size << " bytes";
  // The first drop cut the three pieces on their way at most; each later
  // one the one piece then on its way.
  EXPECT_LE(std::stoi(sim().value("site2.resent." + item, "0")), drops + 2);
}

TEST_F(FlappingLine, ARelayThatHoldsWholePiecesCostsNoPieceTwice) {
  // The relay takes each piece whole at once and passes the pieces on one
  // after another over a slow line: a piece waits behind the two others of
  // the task (three seconds) longer than the gateway's time-out (2.5 s)
  // after its last byte left, while the gateway answers a piece every
  // second.
  const std::string gateway = sim().settings().at("site2_gateway");
  Flapping_Relay relay(static_cast<uint16_t>(std::stoi(gateway.substr(gateway.find(':') + 1))));
  ASSERT_NE(relay.port(), 0);
  relay.set_holding(true);
  constexpr uint64_t piece = 65536;
  relay.set_rate(piece);
  use_settings({{"upload_io_timeout_ms", "2500"}, {"upload_give_up_ms", "120000"}});
  sim().set_value("site2.upload_host", "127.0.0.1:" + std::to_string(relay.port()));
  sim().set_value("site2.piece_size", std::to_string(piece));
  constexpr uint64_t size = 10 * piece - 7;
  const auto file = make_file("held.mp4", size, 83);
  const int id = add(file);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(pulse_until_state(id, 2, std::chrono::seconds(120)));
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  EXPECT_EQ(sim().value("site2.resent." + item, "0"), "0");
  EXPECT_EQ(sim().value("site2.body_bytes." + item, "0"), std::to_string(size));
}

// A line of 300 kB/s carries a piece of 256 KiB in most of a second, and
// the gateway answers within a fraction of one: two pieces at once keep it
// busy, so once its speed is known no more go at once, and a drop cuts off
// two pieces at most.
constexpr uint64_t k_slow_line_rate = 300000;
constexpr uint64_t k_slow_line_piece = 262144;

TEST_F(FlappingLine, ASlowLineCarriesNoMorePiecesAtOnceThanKeepItBusy) {
  const std::string gateway = sim().settings().at("site2_gateway");
  Flapping_Relay line(static_cast<uint16_t>(std::stoi(gateway.substr(gateway.find(':') + 1))));
  ASSERT_NE(line.port(), 0);
  line.set_rate(k_slow_line_rate);
  use_settings({{"upload_give_up_ms", "120000"}});
  sim().set_value("site2.upload_host", "127.0.0.1:" + std::to_string(line.port()));
  sim().set_value("site2.piece_size", std::to_string(k_slow_line_piece));
  constexpr uint64_t size = 10 * k_slow_line_piece - 3;
  const auto file = make_file("slow.mp4", size, 85);
  const int id = add(file);
  ASSERT_NE(id, 0);
  std::string item;
  int most_at_once = 0;
  int looks = 0;
  const bool finished = pulse_while_not(
      [&] {
        Entry e;
        if (latest_update(id, &e)) {
          if (e["state"] == "2") return true;
          item = e["item_id"];
        }
        if (item.empty()) return false;
        // Posts first: a piece taken between the two looks makes the
        // difference smaller, never larger.
        const int posts = std::stoi(sim().value("site2.posts." + item, "0"));
        const int received = std::stoi(sim().value("site2.received." + item, "0"));
        // The first pieces go before the line's speed is known.
        if (received >= 5) {
          most_at_once = std::max(most_at_once, posts - received);
          ++looks;
        }
        return false;
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(finished);
  EXPECT_GT(looks, 0);
  EXPECT_LE(most_at_once, 2);
  item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  EXPECT_EQ(sim().value("site2.resent." + item, "0"), "0");
}

TEST_F(FlappingLine, TenSecondsDownAndTenUpCostTwoPiecesAtTheFirstDropAndOneAtEachLater) {
  const std::string gateway = sim().settings().at("site2_gateway");
  Flapping_Relay line(static_cast<uint16_t>(std::stoi(gateway.substr(gateway.find(':') + 1))));
  ASSERT_NE(line.port(), 0);
  const std::string through_the_line = "127.0.0.1:" + std::to_string(line.port());
  use_settings({{"upload_give_up_ms", "120000"}, {"site2_gateway", through_the_line}});
  sim().set_value("site2.upload_host", through_the_line);
  sim().set_value("site2.piece_size", std::to_string(k_slow_line_piece));
  line.set_rate(k_slow_line_rate);
  constexpr uint64_t size = 9000000;
  const auto file = make_file("ten.mp4", size, 87);
  const int id = add(file);
  ASSERT_NE(id, 0);

  Line_Turns turns{line, std::chrono::seconds(10), std::chrono::seconds(10)};
  const bool finished = pulse_while_not(
      [&] {
        Entry e;
        if (latest_update(id, &e) && e["state"] == "2") return true;
        turns.follow();
        return false;
      },
      std::chrono::seconds(240));
  line.set_up(true);
  ASSERT_TRUE(finished);
  const int drops = turns.drops;
  EXPECT_GE(drops, 2);
  const std::string item = item_id_of(id);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  const uint64_t body_bytes = std::stoull(sim().value("site2.body_bytes." + item, "0"));
  ASSERT_GE(body_bytes, size);
  RecordProperty("sent_twice_permille", std::to_string((body_bytes - size) * 1000 / size));
  std::printf("sent twice: %.1f %% of the file over %d drops\n",
              static_cast<double>(body_bytes - size) * 100 / static_cast<double>(size), drops);
  // Each drop cuts off the pieces on their way; none that the gateway had
  // whole goes again.
  EXPECT_LE(std::stoi(sim().value("site2.resent." + item, "0")), drops + 1);
  EXPECT_EQ(sim().value("site2.stored_again." + item, "0"), "0");
}

}  // namespace
}  // namespace aro::test::upl
