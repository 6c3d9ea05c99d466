// The bounded name look-up: answers come as before, and a caller that
// gives up (its time is up, or a stop) gets its thread back at once, the
// look-up ended with it. And the tests' name guard, in the test and in the
// programs it starts, whichever call of the C library or of c-ares looks a
// name up.

#include "common/net/name_lookup.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <ares.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/name_lookups.h"
#include "tests/support/started_name_lookups.h"
#include "tests/support/test_env.h"

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

using Addresses = std::vector<std::string>;

TEST(NameLookup, NamesAndAddressesResolve) {
  int error = -1;
  EXPECT_EQ(resolve_addresses("127.0.0.1", 1000, {}, &error), Addresses{"127.0.0.1"});
  EXPECT_EQ(error, 0);
  EXPECT_EQ(resolve_addresses("::1", 1000, {}, &error), Addresses{"::1"});
  EXPECT_EQ(error, 0);
  EXPECT_EQ(resolve_addresses("localhost", 10000, {}, &error), Addresses{"127.0.0.1"});
  EXPECT_EQ(error, 0);
  EXPECT_EQ(resolve_addresses("", 1000, {}, &error), Addresses{});
  EXPECT_EQ(error, EAI_NONAME);
}

// A server may be known by IPv6 only, or by both families: every address
// is found, in the order given.
TEST(NameLookup, EveryAddressOfEitherFamilyIsFound) {
  const Addresses cases[] = {
      {"::1"},
      {"::1", "127.0.0.1"},
      {"127.0.0.1", "::1"},
      {"127.0.0.1", "127.0.0.2"},
  };
  for (const Addresses& addresses : cases) {
    const aro::test::Private_Name name("server.aro.test", addresses);
    int error = -1;
    EXPECT_EQ(resolve_addresses("server.aro.test", 10000, {}, &error), addresses);
    EXPECT_EQ(error, 0);
  }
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
      EXPECT_EQ(resolve_addresses(
                    c.host, c.timeout_ms, [&] { return c.stop; }, &error),
                Addresses{});
      EXPECT_EQ(error, c.error);
      EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    }
  }
  // Look-ups go on working afterwards.
  EXPECT_EQ(resolve_addresses("localhost", 10000), Addresses{"127.0.0.1"});
}

// The look-up asks its name servers itself; the tests' guard against names
// outside this machine catches it there too, and answers at once.
TEST(NameLookup, NamesOutsideThisMachineNeverReachDns) {
  aro::test::forget_name_lookups();
  struct Case {
    const char* name;
    bool remembered;  // else a name that never resolves, on purpose
  } cases[] = {{"outside.aro-test.example", true}, {"nowhere.invalid", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_EQ(resolve_addresses(c.name, 60000, {}, &error), Addresses{});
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

// Runs the probe's command line; what it printed, and whether it ended
// well.
bool run_probe(const std::string& command, std::string& printed) {
  FILE* probe = ::popen(command.c_str(), "r");
  if (!probe) return false;
  char line[256];
  while (std::fgets(line, sizeof line, probe)) printed += line;
  return ::pclose(probe) == 0;
}

// Every call of the C library that looks a name up (or an address, in
// reverse) is guarded in a program the test starts: a name outside this
// machine reaches the test, while loopback names and addresses are
// answered.
TEST(NameLookup, EveryLookUpCallOfAStartedProgramIsGuarded) {
  aro::test::forget_started_programs_name_lookups();
  struct Case {
    const char* call;
    const char* local;  // answered; none for the resolver's calls, which ask DNS whatever the name
    std::string outside;
  };
  std::vector<Case> cases;
  for (const char* call :
       {"getaddrinfo", "getaddrinfo_a", "gethostbyname", "gethostbyname2", "gethostbyname_r",
        "gethostbyname2_r", "ares_getaddrinfo", "resolve_addresses"}) {
    cases.push_back({call, "localhost", std::string(call) + ".aro-test.example"});
  }
  for (const char* call : {"res_query", "res_search", "res_querydomain", "res_send", "res_nquery",
                           "res_nsearch", "res_nquerydomain", "res_nsend"}) {
    cases.push_back({call, nullptr, std::string(call) + ".aro-test.example"});
  }
  int n = 0;
  for (const char* call : {"gethostbyaddr", "gethostbyaddr_r", "getnameinfo"}) {
    cases.push_back({call, "127.0.0.1", "192.0.2." + std::to_string(++n)});
  }
  std::string expected;
  std::set<std::string> names;
  for (const Case& c : cases) names.insert(c.outside);
  for (const std::string& name : names) expected += "  " + name + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string command = std::string(ARO_NAME_LOOKUP_PROBE) + " --call=" + c.call + " " +
                                c.outside + (c.local ? std::string(" ") + c.local : "");
    std::string printed;
    ASSERT_TRUE(run_probe(command, printed));
    EXPECT_NE(printed.find(c.outside + ": not found\n"), std::string::npos) << printed;
    if (c.local) {
      EXPECT_NE(printed.find(std::string(c.local) + ": found\n"), std::string::npos) << printed;
    }
  }
  EXPECT_EQ(aro::test::started_programs_name_lookups(), expected);
  // Looked up on purpose: not a fault of this program.
  aro::test::forget_started_programs_name_lookups();
}

// A name in the hosts file is found there, of both families, with no
// question to a name server (a hosts file of the test's own, named as
// c-ares takes it); a name not in it is asked for as ever.
TEST(NameLookup, ANameOfTheHostsFileIsFoundThere) {
  aro::test::forget_started_programs_name_lookups();
  const auto hosts = aro::test::make_temp_subdir("hosts") / "hosts";
  std::ofstream(hosts) << "# a machine's own names\n"
                          "127.0.0.5   hosts-file.aro.test other-name\n"
                          "::1         hosts-file.aro.test\n";
  const std::string command = "CARES_HOSTS=" + hosts.string() + " " + ARO_NAME_LOOKUP_PROBE +
                              " --call=resolve_addresses hosts-file.aro.test localhost" +
                              " not-in-hosts.aro-test.example";
  std::string printed;
  ASSERT_TRUE(run_probe(command, printed));
  EXPECT_NE(printed.find("hosts-file.aro.test: found\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  127.0.0.5\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  ::1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("localhost: found\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("not-in-hosts.aro-test.example: not found\n"), std::string::npos)
      << printed;
  EXPECT_EQ(aro::test::started_programs_name_lookups(), "  not-in-hosts.aro-test.example\n");
  // Looked up on purpose: not a fault of this program.
  aro::test::forget_started_programs_name_lookups();
}

// c-ares asks the guard's name server whatever servers a channel is given:
// a name is answered although the server named refuses everything.
TEST(NameLookup, AChannelToldOfOtherNameServersStillAsksOnlyTheGuards) {
  ares_channel channel = nullptr;
  ASSERT_EQ(::ares_library_init(ARES_LIB_INIT_ALL), ARES_SUCCESS);
  ASSERT_EQ(::ares_init(&channel), ARES_SUCCESS);
  EXPECT_EQ(::ares_set_servers_ports_csv(channel, "127.0.0.1:1"), ARES_SUCCESS);
  int status = -1;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_INET;
  ::ares_getaddrinfo(
      channel, "localhost", nullptr, &hints,
      [](void* arg, int got, int, ares_addrinfo* result) {
        *static_cast<int*>(arg) = got;
        if (result) ::ares_freeaddrinfo(result);
      },
      &status);
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (status == -1 && Clock::now() < end) {
    fd_set read{};
    fd_set write{};
    FD_ZERO(&read);
    FD_ZERO(&write);
    const int most = ::ares_fds(channel, &read, &write);
    timeval slice{0, 50000};
    ::select(most, &read, &write, nullptr, &slice);
    ::ares_process(channel, &read, &write);
  }
  ::ares_destroy(channel);
  EXPECT_EQ(status, ARES_SUCCESS);
}

// The test process is guarded the same way, and its private names are
// answered by every call.
TEST(NameLookup, TheTestsOwnLookUpCallsAreGuardedAndFindItsPrivateNames) {
  aro::test::forget_name_lookups();
  EXPECT_EQ(::gethostbyname("by-name.aro-test.example"), nullptr);
  hostent entry{};
  hostent* found = nullptr;
  char buffer[1024];
  int error = 0;
  EXPECT_EQ(::gethostbyname2_r("by-name-r.aro-test.example", AF_INET6, &entry, buffer,
                               sizeof buffer, &found, &error),
            0);
  EXPECT_EQ(found, nullptr);
  unsigned char answer[512];
  EXPECT_EQ(::res_query("query.aro-test.example", ns_c_in, ns_t_a, answer, sizeof answer), -1);
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.9", &outside.sin_addr), 1);
  char host[NI_MAXHOST];
  EXPECT_EQ(::getnameinfo(reinterpret_cast<sockaddr*>(&outside), sizeof outside, host, sizeof host,
                          nullptr, 0, NI_NAMEREQD),
            EAI_NONAME);
  EXPECT_EQ(aro::test::names_looked_up(),
            (std::set<std::string>{"by-name.aro-test.example", "by-name-r.aro-test.example",
                                   "query.aro-test.example", "192.0.2.9"}));
  // Looked up on purpose: not a fault of this program.
  aro::test::forget_name_lookups();

  const aro::test::Private_Name name("both.aro.test", {"::1", "127.0.0.1", "127.0.0.2"});
  const auto addresses = [](const hostent* e) {
    std::vector<std::string> texts;
    for (char** a = e ? e->h_addr_list : nullptr; a && *a; ++a) {
      char text[INET6_ADDRSTRLEN];
      texts.push_back(::inet_ntop(e->h_addrtype, *a, text, sizeof text));
    }
    return texts;
  };
  EXPECT_EQ(addresses(::gethostbyname("both.aro.test")), (Addresses{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(addresses(::gethostbyname2("both.aro.test", AF_INET6)), Addresses{"::1"});
  ASSERT_EQ(::gethostbyname_r("both.aro.test", &entry, buffer, sizeof buffer, &found, &error), 0);
  EXPECT_EQ(addresses(found), (Addresses{"127.0.0.1", "127.0.0.2"}));
  // Too small a buffer is said so, as by the C library.
  EXPECT_EQ(::gethostbyname_r("both.aro.test", &entry, buffer, 8, &found, &error), ERANGE);
  EXPECT_TRUE(aro::test::names_looked_up().empty());
}

}  // namespace
}  // namespace bo::net
