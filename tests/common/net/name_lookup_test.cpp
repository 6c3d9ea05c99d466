// The bounded name look-up: answers come as before, and a caller that
// gives up (its time is up, or a stop) gets its thread back at once while
// the C library's look-up is cancelled or left to end on its own.

#include "common/net/name_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <chrono>

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

TEST(NameLookup, NamesAndAddressesResolve) {
  int error = -1;
  EXPECT_EQ(resolve_ipv4("127.0.0.1", 1000, {}, &error), "127.0.0.1");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(resolve_ipv4("localhost", 10000, {}, &error), "127.0.0.1");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(resolve_ipv4("", 1000, {}, &error), "");
  EXPECT_EQ(error, EAI_NONAME);
}

TEST(NameLookup, AStopOrTheEndOfItsTimeEndsTheWaitAtOnce) {
  struct Case {
    const char* name;
    int timeout_ms;
    bool stop;
    int error;
  } cases[] = {
      {"stopped", 60000, true, ECANCELED},
      {"out of time", 0, false, ETIMEDOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Many in a row: the look-ups given up are all let go of.
    for (int i = 0; i < 50; ++i) {
      int error = 0;
      const auto started = Clock::now();
      EXPECT_EQ(resolve_ipv4(
                    "localhost", c.timeout_ms, [&] { return c.stop; }, &error),
                "");
      EXPECT_EQ(error, c.error);
      EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    }
  }
  // Look-ups go on working afterwards.
  EXPECT_EQ(resolve_ipv4("localhost", 10000), "127.0.0.1");
}

}  // namespace
}  // namespace bo::net
