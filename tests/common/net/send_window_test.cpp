// The sends a line carries at once: every sender until the line cuts a
// send, then one at a time in the order the senders came, and one more
// each time the line has held for a while again.

#include "common/net/send_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace bo::net {
namespace {

using Clock = Send_Window::Clock;
using std::chrono::seconds;

// A stop test that lets the sender wait for a few looks, then gives up.
std::function<bool()> gives_up_after_waiting() {
  auto looks = std::make_shared<int>(0);
  return [looks] { return ++*looks > 2; };
}

TEST(SendWindow, ALineThatNeverDroppedHoldsNoSenderBack) {
  Send_Window window(4);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(window.enter({}));
  // Beyond the most, a sender waits, and gives up when told to.
  EXPECT_FALSE(window.enter(gives_up_after_waiting()));
  window.leave();
  EXPECT_TRUE(window.enter({}));
}

TEST(SendWindow, AfterACutTheSendsGoOneAtATime) {
  Send_Window window(4);
  window.cut();
  EXPECT_EQ(window.limit(), 1u);
  ASSERT_TRUE(window.enter({}));
  EXPECT_FALSE(window.enter(gives_up_after_waiting()));
  window.leave();
  EXPECT_TRUE(window.enter({}));
  window.leave();
  // A new session starts from a line that holds.
  window.reset();
  EXPECT_EQ(window.limit(), 4u);
}

TEST(SendWindow, SendersGetTheirPlaceInTheOrderTheyCame) {
  Send_Window window(3);
  window.cut();
  ASSERT_TRUE(window.enter({}));
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> waiting{0};
  auto sender = [&](int n) {
    bool counted = false;
    const bool in = window.enter([&] {
      if (!counted) ++waiting;
      counted = true;
      return false;
    });
    if (!in) return;
    {
      std::lock_guard<std::mutex> guard(lock);
      order.push_back(n);
    }
    window.leave();
  };
  std::thread first(sender, 1);
  ASSERT_TRUE(aro::test::wait_for([&] { return waiting.load() == 1; }));
  std::thread second(sender, 2);
  ASSERT_TRUE(aro::test::wait_for([&] { return waiting.load() == 2; }));
  window.leave();
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SendWindow, OneMoreGoesEachTimeTheLineHeldForAWhile) {
  Send_Window window(3);
  const Clock::time_point start = Clock::now();
  window.cut(start);
  // Many sends arrive soon after the cut, the line back at once: still one
  // at a time.
  window.arrived(start);
  for (unsigned i = 0; i < 2 * Send_Window::GROW_AFTER; ++i) window.arrived(start + seconds(1));
  EXPECT_EQ(window.limit(), 1u);
  // The line held long enough, and sends kept arriving.
  window.arrived(start + Send_Window::HOLD);
  EXPECT_EQ(window.limit(), 2u);
  // The next step needs as long again, and as many sends.
  window.arrived(start + Send_Window::HOLD + seconds(1));
  EXPECT_EQ(window.limit(), 2u);
  for (unsigned i = 0; i < Send_Window::GROW_AFTER; ++i) {
    window.arrived(start + 2 * Send_Window::HOLD);
  }
  EXPECT_EQ(window.limit(), 3u);
  // Never beyond the most.
  for (unsigned i = 0; i < Send_Window::GROW_AFTER; ++i) {
    window.arrived(start + 4 * Send_Window::HOLD);
  }
  EXPECT_EQ(window.limit(), 3u);
  window.cut(start + 4 * Send_Window::HOLD);
  EXPECT_EQ(window.limit(), 1u);
}

TEST(SendWindow, ALineDownForLongAfterACutHoldsFromWhenItIsBack) {
  // Down as long as it is then up: the sends of the up time go one at a
  // time, so the next drop cuts one off.
  Send_Window window(3);
  const Clock::time_point start = Clock::now();
  window.cut(start);
  const Clock::time_point back = start + Send_Window::HOLD;
  for (unsigned i = 0; i < 2 * Send_Window::GROW_AFTER; ++i) {
    window.arrived(back + i * (Send_Window::HOLD - seconds(1)) / (2 * Send_Window::GROW_AFTER));
  }
  EXPECT_EQ(window.limit(), 1u);
  window.arrived(back + Send_Window::HOLD);
  EXPECT_EQ(window.limit(), 2u);
  // Cut again, and back at once: the hold runs from the return.
  window.cut(back + Send_Window::HOLD + seconds(1));
  window.arrived(back + Send_Window::HOLD + seconds(2));
  for (unsigned i = 0; i < Send_Window::GROW_AFTER; ++i) {
    window.arrived(back + 2 * Send_Window::HOLD + seconds(1));
  }
  EXPECT_EQ(window.limit(), 1u);
  window.arrived(back + 2 * Send_Window::HOLD + seconds(2));
  EXPECT_EQ(window.limit(), 2u);
}

}  // namespace
}  // namespace bo::net
