/*
 * Sends effect reports to a simulated product server and checks what arrives there.
 * send_effect_report turns an Effect_Usage into one POST; the fixture's journal records the
 * request, and entries_of() unpacks its JSON for comparison with the expected entries. Further
 * tests cover a project with nothing to report, a port that refuses connections, and the
 * simulator's own strictness, on which the first test relies when it takes status 200 as proof of
 * a well-formed report.
 */
#include "services/multimedia/stat/effect_report.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/webapi/vesto_api_caller.h"
#include "tests/support/sitesim_fixture.h"

namespace mev::svc::multimedia {
namespace {

using boost::property_tree::ptree;
using sitesim::Peer;

// Forty upper-case hexadecimal digits.
constexpr char PEER_ID[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// The defaulted comparison lets whole vectors of entries be compared, order included. A field that
// is absent and one that is present but empty both read as "".
struct Entry {
  std::string uuid;
  std::string count;   // "" when absent
  std::string module;  // "" when absent
  bool operator==(const Entry&) const = default;
};

struct Report_Case {
  const char* name;
  Effect_Usage usage;
  std::string peer_id;
  std::vector<Entry> entries;
};

// Array elements have empty keys in a property tree, so only the values matter. The tree keeps
// numbers and strings alike as text, so a count of 1 and "1" look the same here; the route's
// status is what tells them apart. A missing list makes get_child throw, which fails the test.
std::vector<Entry> entries_of(const ptree& body) {
  std::vector<Entry> out;
  for (const auto& [key, e] : body.get_child("effect_operation_list")) {
    EXPECT_EQ(e.get<std::string>("operation", ""), "application");
    for (const auto& [k, v] : e) {
      EXPECT_TRUE(k == "uuid" || k == "operation" || k == "count" || k == "module") << k;
    }
    out.push_back({e.get<std::string>("uuid", ""), e.get<std::string>("count", ""),
                   e.get<std::string>("module", "")});
  }
  return out;
}

class EffectReportTest : public aro::test::Sitesim_Fixture {
 protected:
  static std::string url() { return base(Peer::product) + EFFECT_REPORT_PATH; }
};

// Theme, colour and border come first and carry no count; overlays follow in their given order
// with count "1" and a module chosen from their number, such as 510 for subtitle. 560 has no
// module name, so that entry reads as "".
TEST_F(EffectReportTest, SimulatorReceivesTheProjectsEffects) {
  Effect_Usage everything;
  everything.theme_uuid = L"theme-1";
  everything.color_uuid = L"color-2";
  everything.border_uuid = L"border-3";
  everything.overlays = {
      {L"sub-4", 510}, {L"anim-5", 520}, {L"snd-6", 530}, {L"deco-7", 550}, {L"other-8", 560}};
  Effect_Usage border_only;
  border_only.border_uuid = L"border-3";
  Effect_Usage wide_uuid;
  // The wide text must arrive as UTF-8: U+6548 becomes the three bytes E6 95 88, and U+00E9
  // becomes C3 A9.
  wide_uuid.theme_uuid = L"\u6548\u679c-\u00e9";

  const Report_Case cases[] = {
      {"only a border", border_only, PEER_ID, {{"border-3", "", "border"}}},
      {"every kind, peer unknown",
       everything,
       "",
       {{"theme-1", "", "theme"},
        {"color-2", "", "color"},
        {"border-3", "", "border"},
        {"sub-4", "1", "subtitle"},
        {"anim-5", "1", "animation"},
        {"snd-6", "1", "sound"},
        {"deco-7", "1", "decoration"},
        {"other-8", "1", ""}}},
      {"non-ASCII uuid", wide_uuid, PEER_ID, {{"\xE6\x95\x88\xE6\x9E\x9C-\xC3\xA9", "", "theme"}}},
  };
  for (const Report_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without clearing, requests from earlier cases would still be found and the count of exactly
    // one would fail.
    journal().clear();
    EXPECT_EQ(send_effect_report(c.usage, c.peer_id), 0);
    auto received = journal().find(Peer::product, EFFECT_REPORT_PATH);
    ASSERT_EQ(received.size(), 1u);
    // The route checks method, type and every field strictly.
    EXPECT_EQ(received[0].status, 200) << received[0].body;
    EXPECT_EQ(received[0].method, "POST");

    ptree body;
    std::istringstream text(received[0].body);
    ASSERT_NO_THROW(boost::property_tree::read_json(text, body));
    EXPECT_EQ(body.get<std::string>("version", ""), "2.0.1.1200");
    EXPECT_EQ(body.get<std::string>("peer_id", "?"), c.peer_id);
    EXPECT_EQ(entries_of(body), c.entries);
  }
}

// The result 1 sets "nothing to report" apart from 0 for a report that was sent and -1 for one
// that failed. The empty journal shows that no request went out at all.
TEST_F(EffectReportTest, NothingIsSentForAProjectWithoutEffects) {
  Effect_Usage none;
  none.overlays.clear();
  EXPECT_EQ(send_effect_report(none, PEER_ID), 1);
  EXPECT_EQ(journal().size(), 0u);
}

TEST_F(EffectReportTest, AnUnreachableServerEndsTheReportQuietly) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is 0, so the system picks a free one, and getsockname then tells which it
  // was.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);  // bound, never listened: connections are refused
  write_settings({{"product_base", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}});
  // The pause is a default shared by all callers in the process. It is cut to 1 ms so that retries
  // against the refused port do not slow the test, and put back at the end for the tests that
  // follow.
  VesTo_Api_Caller::set_default_retry_pause_ms(1);

  Effect_Usage usage;
  usage.border_uuid = L"border-3";
  EXPECT_EQ(send_effect_report(usage, PEER_ID), -1);
  VesTo_Api_Caller::set_default_retry_pause_ms(VesTo_Api_Caller::DEFAULT_RETRY_PAUSE_MS);
}

struct Route_Case {
  const char* name;
  const char* method;
  std::string content_type;  // "" for what the web caller sends
  std::string body;
  long status;
};

// Most bad bodies differ from the good report in one respect, so a 400 can be traced to that
// change. An unquoted count of 1 is refused, while the quoted "1" passes in the first test.
TEST_F(EffectReportTest, RouteRefusesWhatARealServerWould) {
  const std::string good = R"({"version":"2.0.1.1200","peer_id":"","effect_operation_list":)"
                           R"([{"uuid":"u","operation":"application","module":"border"}]})";
  const Route_Case cases[] = {
      {"good report", "POST", "", good, 200},
      {"typed as JSON", "POST", "application/json", good, 200},
      {"GET", "GET", "", "", 405},
      {"plain text", "POST", "text/plain", good, 415},
      {"not JSON", "POST", "", "uuid=u&module=border", 400},
      {"number value", "POST", "",
       R"({"version":"2.0.1.1200","peer_id":"","effect_operation_list":)"
       R"([{"uuid":"u","operation":"application","count":1,"module":"sound"}]})",
       400},
      {"unknown operation", "POST", "",
       std::string(good).replace(good.find("application"), 11, "removal"), 400},
      {"lower-case peer id", "POST", "",
       std::string(good).replace(good.find("\"\","), 2,
                                 "\"0123456789abcdef0123456789abcdef01234567\","),
       400},
      {"empty list", "POST", "",
       R"({"version":"2.0.1.1200","peer_id":"","effect_operation_list":[]})", 400},
      {"trailing garbage", "POST", "", good + "}", 400},
  };
  for (const Route_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new caller for each case keeps a Content-Type set for one case from reaching the next.
    VesTo_Api_Caller caller;
    if (!c.content_type.empty()) caller.set_headers("Content-Type: " + c.content_type);
    if (std::string(c.method) == "GET") {
      caller.get(url());
    } else {
      caller.post_with_auth(url(), "", "", c.body);
    }
    EXPECT_EQ(caller.response_code(), c.status) << caller.response_text();
  }
}

}  // namespace
}  // namespace mev::svc::multimedia
