// The bounded name look-up: answers come as before, and a caller that
// gives up (its time is up, or a stop) gets its thread back at once while
// the C library's look-up is cancelled or left to end on its own.

#include "common/net/name_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/name_lookups.h"
#include "tests/support/started_name_lookups.h"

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
  // A name server that never answers holds nobody either.
  const std::string unanswered = aro::test::never_answered_name("lookup");
  struct Case {
    const char* name;
    std::string host;
    int timeout_ms;
    bool stop;
    int error;
  } cases[] = {
      {"stopped", "localhost", 60000, true, ECANCELED},
      {"out of time", "localhost", 0, false, ETIMEDOUT},
      {"stopped, never answered", unanswered, 60000, true, ECANCELED},
      {"out of time, never answered", unanswered, 50, false, ETIMEDOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Many in a row: the look-ups given up are all let go of.
    for (int i = 0; i < 50; ++i) {
      int error = 0;
      const auto started = Clock::now();
      EXPECT_EQ(resolve_ipv4(
                    c.host, c.timeout_ms, [&] { return c.stop; }, &error),
                "");
      EXPECT_EQ(error, c.error);
      EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    }
  }
  // Look-ups go on working afterwards.
  EXPECT_EQ(resolve_ipv4("localhost", 10000), "127.0.0.1");
}

// The look-up runs on the C library's own thread; the tests' guard against
// names outside this machine catches it there too, and answers at once.
TEST(NameLookup, NamesOutsideThisMachineNeverReachDns) {
  aro::test::forget_name_lookups();
  struct Case {
    const char* name;
    bool remembered;  // else a name that never resolves, on purpose
  } cases[] = {{"outside.aro-test.example", true}, {"nowhere.invalid", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_EQ(resolve_ipv4(c.name, 60000, {}, &error), "");
    EXPECT_EQ(error, EAI_NONAME);
  }
  EXPECT_EQ(aro::test::names_looked_up(), std::set<std::string>{"outside.aro-test.example"});
  // Looked up on purpose: not a fault of this program.
  aro::test::forget_name_lookups();
}

// A program the test starts refuses names outside this machine too, and
// the test process learns which.
TEST(NameLookup, NamesAStartedProgramLooksUpOutsideThisMachineReachTheTest) {
  aro::test::forget_started_programs_name_lookups();
  const std::string command = std::string(ARO_NAME_LOOKUP_PROBE) +
                              " child.aro-test.example nowhere.invalid localhost > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(aro::test::started_programs_name_lookups(), "  child.aro-test.example\n");
  // Looked up on purpose: not a fault of this program.
  aro::test::forget_started_programs_name_lookups();
  EXPECT_EQ(aro::test::started_programs_name_lookups(), "");
}

}  // namespace
}  // namespace bo::net
