// The first site's callers report an expired or revoked login (API codes
// 1008 and 1009) through the registered notification entry, as a logout
// for the user service.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/webapi/vesto_api_caller.h"
#include "common/webapi/vesto_v2api_caller.h"
#include "tests/support/sitesim_fixture.h"
#include "tools/sitesim/routes.h"

namespace {

using sitesim::Peer;

// Guards g_sent. record_entry appends under it and sent() copies under it, so the entry may be
// called from a thread other than the test's.
std::mutex g_lock;
std::vector<std::string> g_sent;

int record_entry(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                 std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A non-zero word adds " with words", so an exact match with the bare message also proves that
  // the four words were zero.
  g_sent.push_back(std::string(message) + (p1 || p2 || p3 || p4 ? " with words" : ""));
  return 0;
}

class NotificationEntry : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    VesTo_Api_Caller::set_default_retry_pause_ms(1);
    // g_sent is a global that outlives the fixture, and the second test expects it to be empty.
    std::lock_guard<std::mutex> guard(g_lock);
    g_sent.clear();
  }
  void TearDown() override {
    // The entry is class-wide state; left set, it would carry over into the next test, which
    // counts on having none.
    VesTo_V2Api_Caller::set_notification_entry(nullptr);
    Sitesim_Fixture::TearDown();
  }
  void answer(const std::string& path, const std::string& body) {
    sim().add_route(Peer::site1, "POST", path,
                    [body](const httplib::Request&, httplib::Response& res) {
                      res.set_content(body, "application/json");
                    });
  }
  int call(const std::string& path, bool check) {
    VesTo_V2Api_Caller caller;
    return caller.get_json(base_https(Peer::site1) + path, "a=1", check);
  }
  std::vector<std::string> sent() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_sent;
  }
};

TEST_F(NotificationEntry, ExpiredOrRevokedLoginEndsTheLogin) {
  VesTo_V2Api_Caller::set_notification_entry(record_entry);
  // The code counts as a number and as a quoted string, but not outside "error": {"id":1008} gives
  // 0 and no logout.
  const struct {
    const char* body;
    bool check;
    int result;
    std::size_t logouts;
  } cases[] = {
      {R"({"error":{"code":1008,"type":"token","description":"expired"}})", true, 1008, 1},
      {R"({"error":{"code":"1009","type":"token","description":"revoked"}})", true, 1009, 1},
      {R"({"error":{"code":1002,"type":"server","description":"busy"}})", true, 1002, 0},
      {R"({"id":1008})", true, 0, 0},
      // Without the check the answer is not looked at.
      {R"({"error":{"code":1008,"type":"token","description":"expired"}})", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answer("/v2/x.json", c.body);
    // g_sent is not cleared between rows, so growth is compared: rows one and two take it from 0
    // to 1 to 2, and the rest leave it at 2.
    const std::size_t before = sent().size();
    EXPECT_EQ(call("/v2/x.json", c.check), c.result);
    const auto now = sent();
    ASSERT_EQ(now.size(), before + c.logouts);
    if (c.logouts) {
      EXPECT_EQ(now.back(), "service-name.user_pl.logout");
    }
  }
}

// A missing entry suppresses the message alone; the caller still gets 1008.
TEST_F(NotificationEntry, NothingIsSentWithoutAnEntry) {
  answer("/v2/x.json", R"({"error":{"code":1008,"type":"token","description":"expired"}})");
  EXPECT_EQ(call("/v2/x.json", true), 1008);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
