/*
 * Writes heartbeats, states, ports and texts into a PeerShareBlock through its setters and checks
 * what the readers derive from them. The block must be mapped first: until open() the setters
 * tried here return -1 and the time checks are false, while endpoint_text maps the block itself.
 * The last tests cover the accelerator's lock file and closing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <ctime>

#include "common/peer/peer_block_layout.h"
#include "common/peer/peer_share_block.h"
#include "tests/common/peer/peer_test_support.h"

namespace {

using bo::common::PeerShareBlock;
using AcceleratorAccess = peer_test::Block_Test;

// A fixed time passed to the checks makes the ages exact; only the endpoint test needs the real
// clock.
constexpr int64_t NOW = 1700000000;

TEST_F(AcceleratorAccess, HeartbeatIsFreshForLessThanFiveSecondsAndNeverFromTheFuture) {
  PeerShareBlock block(name_);
  EXPECT_FALSE(block.is_fresh(NOW)) << "not mapped";
  ASSERT_EQ(block.open(), 1);
  struct Case {
    int64_t heartbeat_age;
    uint32_t state;
    bool fresh;
    bool ready;
  };
  // Fresh means an age from 0 up to but not including 5, so 4 passes while 5 and -1 fail. An age
  // of NOW stores a heartbeat of 0. State 0x10 is fresh but not ready, yet 19 (0x13) has that bit
  // too and is ready, so the bit alone does not decide.
  const Case cases[] = {
      {0, 19, true, true},    {4, 1, true, true}, {5, 19, false, false},   {-1, 19, false, false},
      {4, 0x10, true, false}, {4, 8, true, true}, {NOW, 19, false, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(block.set_heartbeat(NOW - c.heartbeat_age, 0), 0);
    ASSERT_EQ(block.set_state(c.state), 0);
    EXPECT_EQ(block.is_fresh(NOW), c.fresh) << c.heartbeat_age;
    EXPECT_EQ(block.is_ready(NOW), c.ready) << c.heartbeat_age << " state " << c.state;
  }
}

TEST_F(AcceleratorAccess, SecondStampIsRecentOnlyWithinTheWindow) {
  PeerShareBlock block(name_);
  EXPECT_FALSE(block.is_recent(10, NOW));
  ASSERT_EQ(block.open(), 1);
  // The window is half open: with a length of 10, age 9 is recent and age 10 is not, and a stamp
  // from the future is refused.
  const std::pair<int64_t, bool> cases[] = {{0, true}, {9, true}, {10, false}, {-1, false}};
  for (const auto& [age, recent] : cases) {
    ASSERT_EQ(block.set_second_stamp(NOW - age, 1, 2), 0);
    EXPECT_EQ(block.is_recent(10, NOW), recent) << age;
  }
}

TEST_F(AcceleratorAccess, EndpointPrefersTheRemoteEndpointThenTheReadyLocalPort) {
  PeerShareBlock block(name_);
  // The outputs start with other values to show that a null result still clears them.
  unsigned port = 1;
  std::string host = "x";
  std::string endpoint = "y";
  // No accelerator: the block is created afresh and offers nothing.
  EXPECT_EQ(block.endpoint_text(&port, &host, &endpoint), nullptr);
  EXPECT_TRUE(block.is_mapped());
  EXPECT_EQ(port, 0u);
  EXPECT_EQ(host, "");
  EXPECT_EQ(endpoint, "");

  // endpoint_text and local_port take no time argument, so the heartbeat has to be close to the
  // real clock.
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(block.set_heartbeat(now, 0), 0);
  ASSERT_EQ(block.set_state(1), 0);
  ASSERT_EQ(block.set_local_port(1, 0), 0);
  EXPECT_EQ(block.endpoint_text(&port, &host, &endpoint), nullptr)
      << "a local port of 0 is no endpoint";
  EXPECT_EQ(block.local_port(true), 0u);

  ASSERT_EQ(block.set_local_port(1, 9000), 0);
  ASSERT_STREQ(block.endpoint_text(&port, &host, &endpoint), "127.0.0.1:9000");
  EXPECT_EQ(port, 9000u);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(block.local_port(true), 9000u);
  // This state drops readiness and leaves the heartbeat alone. local_port(true) then gives 0,
  // while local_port(false) still gives the stored port.
  ASSERT_EQ(block.set_state(0x10), 0);
  EXPECT_EQ(block.local_port(true), 0u) << "fresh but not ready";
  EXPECT_EQ(block.local_port(false), 9000u);
  EXPECT_EQ(block.endpoint_text(&port, &host, &endpoint), nullptr);

  const uint16_t remote[4] = {10, 1, 2, 3};
  ASSERT_EQ(block.set_remote_endpoint(remote, 0), 0);
  EXPECT_EQ(block.endpoint_text(&port, &host, &endpoint), nullptr)
      << "a remote address without port";
  // The state is still 0x10, so the remote endpoint is offered even when the local port is not.
  ASSERT_EQ(block.set_remote_endpoint(remote, 8080), 0);
  ASSERT_STREQ(block.endpoint_text(&port, &host, &endpoint), "10.1.2.3:8080");
  EXPECT_EQ(host, "10.1.2.3");
  // An empty text instead of null tells that an endpoint was found though no string was passed to
  // hold it; the port is still set.
  EXPECT_STREQ(block.endpoint_text(&port, nullptr, nullptr), "");
  EXPECT_EQ(port, 8080u);
}

TEST_F(AcceleratorAccess, ShortTextsAreCutAtTheSecondBarOrThirtyBytes) {
  PeerShareBlock block(name_);
  std::string out;
  block.short_text(1, &out);
  EXPECT_EQ(out, "-");
  EXPECT_EQ(block.set_short_text(1, "abc"), -1) << "not mapped";
  ASSERT_EQ(block.open(), 1);
  block.short_text(2, &out);
  EXPECT_EQ(out, "-");
  // The text ends after its second bar or at 30 bytes, whichever comes first: a bar text of 2
  // bytes followed by 35 c keeps 2 + 28 of them.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {std::string(30, 'a'), std::string(30, 'a')},
      {std::string(40, 'b'), std::string(30, 'b')},
      {"ab|cd|" + std::string(40, 'e'), "ab|cd|"},
      {"a|" + std::string(35, 'c') + "|d", "a|" + std::string(28, 'c')},
      {"a|b|", "a|b|"},
  };
  for (const auto& [text, kept] : cases) {
    ASSERT_EQ(block.set_short_text(2, text), 0);
    block.short_text(2, &out);
    EXPECT_EQ(out, kept) << text;
    // The cases share one slot, so the 6 bytes of the fourth case land on 30 old b; the two NULs
    // show that the old text does not run on behind the new one.
    std::string raw = peer_test::raw_bytes(name_);
    EXPECT_EQ(raw.substr(bo::common::peer_block::SHORT_TEXT_2 + kept.size(), 2),
              std::string(2, '\0'));
  }
  EXPECT_EQ(block.set_short_text(3, "x"), -1);
}

TEST_F(AcceleratorAccess, AcceleratorRunsWhileItHoldsItsLock) {
  EXPECT_FALSE(PeerShareBlock::accelerator_running());
  std::string path = bo::platform::Shared_Memory::default_lock_path("/eboacc");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(PeerShareBlock::accelerator_running()) << "a lock file alone";
  // A flock lock belongs to the open file description, so a lock held by this same process still
  // conflicts with a separate open of the file. Closing fd releases it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(PeerShareBlock::accelerator_running());
  ::close(fd);
  EXPECT_FALSE(PeerShareBlock::accelerator_running());
  ::unlink(path.c_str());
}

TEST_F(AcceleratorAccess, ClosingUnmapsAndSettersThenFail) {
  PeerShareBlock block(name_);
  ASSERT_EQ(block.open(), 1);
  EXPECT_EQ(block.close(), 0);
  EXPECT_FALSE(block.is_mapped());
  EXPECT_EQ(block.set_state(1), -1);
  EXPECT_EQ(block.read_peer(nullptr, nullptr), -1);
  EXPECT_EQ(block.close(), 0);
  // Reopening finds the block nobody holds and starts it afresh.
  EXPECT_EQ(block.open(), 1);
}

}  // namespace
