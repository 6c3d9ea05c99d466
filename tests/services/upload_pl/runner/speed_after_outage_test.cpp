// The speed a task reports after its gateway failed and came back: taken
// from the pieces the gateway took since the new attempt began, when it
// took them, whenever the pulse comes.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

constexpr uint64_t k_piece = 16384;

class SpeedAfterOutage : public Upload_Fixture {
 protected:
  std::size_t posts() { return gateway_requests("/upload").size(); }
  std::size_t taken() {
    std::size_t n = 0;
    for (const auto& e : gateway_requests("/upload"))
      if (e.status == 200) ++n;
    return n;
  }
};

TEST_F(SpeedAfterOutage, CountsThePiecesWhenTheGatewayTookThemNotWhenThePulseCame) {
  using Clock = std::chrono::steady_clock;
  use_settings({{"upload_retry_pause_ms", "50"}});
  sim().set_value("site2.piece_size", std::to_string(k_piece));
  // Each piece is answered a second after its body: the three connections
  // finish a round of pieces about every second.
  const std::string slow = "kind=delay;delay=1000";
  sim().set_value("site2.fault.piece", slow);
  const int id = add(make_file("speed.mp4", 40 * k_piece, 67));
  ASSERT_TRUE(pulse_while_not([&] { return taken() >= 3; }));

  // The gateway drops every piece for a while: the attempt fails.
  sim().set_value("site2.fault.piece", "kind=drop");
  ASSERT_TRUE(pulse_until(id, [](const Entry& e) { return e.at("waiting") == "1"; }));
  const std::size_t posts_before = posts();
  const std::size_t taken_before = taken();
  sim().set_value("site2.fault.piece", slow);

  // No pulse from here on until the figure is read: the new attempt's
  // first piece, then two rounds of pieces taken.
  ASSERT_TRUE(wait_for([&] { return posts() > posts_before; }, std::chrono::seconds(20)));
  const auto began = Clock::now();
  ASSERT_TRUE(wait_for([&] { return taken() >= taken_before + 6; }, std::chrono::seconds(20)));
  // The pulse comes half a second later (half a round); a piece taken
  // meanwhile counts, and when it was taken.
  auto last_taken = Clock::now();
  std::size_t pieces = taken() - taken_before;
  while (Clock::now() - last_taken < std::chrono::milliseconds(500)) {
    const std::size_t now_taken = taken() - taken_before;
    if (now_taken != pieces) {
      pieces = now_taken;
      last_taken = Clock::now();
    }
  }
  pulse();
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  ASSERT_EQ(e.at("state"), "1");

  const double seconds = std::chrono::duration<double>(last_taken - began).count();
  const double taken_rate = static_cast<double>(pieces * k_piece) / seconds;
  // Counted at the pulse, the figure would spread the pieces over the
  // half round of waiting for it too (a sixth low, and more on a line
  // whose pulse comes late).
  EXPECT_NEAR(std::stod(e.at("speed")), taken_rate, taken_rate * 0.1)
      << pieces << " pieces in " << seconds << " s";
}

}  // namespace
}  // namespace aro::test::upl
