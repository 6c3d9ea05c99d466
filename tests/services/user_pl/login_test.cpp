// Own-account logins: the token answer and what it makes of the record,
// the user information, repeated logins, refusals, failures in transport,
// slow servers, the logout and an expired token.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/services/user_pl/user_service_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace user_pl_test {
namespace {

using sitesim::Peer;
using namespace std::chrono_literals;

constexpr char TOKEN[] = "/v2/oauth2/token.json";
constexpr char MY_INFO[] = "/v2/users/myinfo.json";

class Login : public User_Service {
 protected:
  // The token route answers body; "<token>" becomes a token of alice's that
  // the simulator accepts.
  void answer_token_with(const std::string& body) {
    sim().add_route(Peer::site1, "POST", TOKEN,
                    [body, &s = sim()](const httplib::Request&, httplib::Response& res) {
                      std::string text = body;
                      const auto at = text.find("<token>");
                      if (at != std::string::npos)
                        text.replace(at, 7, sitesim::site1::issue_token(s, "alice"));
                      res.set_content(text, "application/json");
                    });
  }
  void set_route_fault(const std::string& path, const std::string& fault) {
    sim().set_value("site1_fault:" + path, fault);
  }
};

TEST_F(Login, TokenAnswersMakeTheRecord) {
  const std::string vesto =
      R"("vesto":{"access_token":"<token>","expires_in":3600,"refresh_token":"r1","token_type":"bearer"})";
  struct Case {
    const char* what;
    std::string body;   // the token answer, or
    const char* fault;  // a simulator fault of the route
    int state;
    int user_type;
    const char* user_id;
    const char* plid;
    const char* vpid;
    int token_error;
    bool info_asked;
  };
  const Case cases[] = {
      {"first-site account", R"({"group":{"id":100,"plid":0,"vpid":0},)" + vesto + "}", "", 1, 3,
       "100", "0", "0", 0, true},
      {"second-site account", R"({"group":{"id":0,"plid":200,"vpid":0}})", "", 1, 1, "0", "200",
       "0", 0, false},
      {"joint account", R"({"group":{"vpid":300,"plid":0,"id":5},)" + vesto + "}", "", 1, 5, "5",
       "300", "300", 0, true},
      {"accounts of both sites", R"({"group":{"id":7,"plid":8,"vpid":0}})", "", 1, 1, "7", "8", "0",
       0, false},
      {"ids above 2^31, as numbers and texts",
       R"({"group":{"id":"3000000001","plid":4294967297,"vpid":0}})", "", 1, 1, "3000000001",
       "4294967297", "0", 0, false},
      {"second-site id from pallo", R"({"group":{"id":0,"plid":0,"vpid":0},"pallo":{"plid":15}})",
       "", 1, 1, "0", "15", "0", 0, false},
      {"API refusal 1002", "", "error_1002", 0, 0, "", "", "", 101004002, false},
      {"API code below 100", "", "error_below_100", 0, 0, "", "", "", 101003042, false},
      {"API code of 100000 and more",
       R"({"error":{"code":1234567,"type":"server","description":"x"}})", "", 0, 0, "", "", "",
       101037567, false},
      {"group only in the error text", "", "group_in_error", 0, 0, "", "", "", 101013001, false},
      {"group only as a text", R"({"message":"group","id":1})", "", 0, 0, "", "", "", 101002000,
       false},
      {"group of the wrong kind",
       R"({"group":"alice","error":{"code":13001,"type":"auth","description":"no"}})", "", 0, 0, "",
       "", "", 101016001, false},
      {"neither account nor refusal", "{}", "", 0, 0, "", "", "", 101002000, false},
      {"HTML page with status 200", "", "html", 0, 0, "", "", "", 101002000, false},
      {"cut JSON", R"({"group":{"id":1)", "", 0, 0, "", "", "", 101002000, false},
      {"empty body", "", "empty", 0, 0, "", "", "", 101000998, false},
      {"huge body", "", "huge", 0, 0, "", "", "", 101001023, false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++row;
    // The last row's binding query is over; then the routes start afresh.
    drain_pump();
    sim().reset();
    set_route_fault(TOKEN, c.fault);
    if (!c.body.empty()) answer_token_with(c.body);
    const std::size_t info_before = requests(MY_INFO);
    // Another name each time: the same name would count as a repeat.
    const Login_Info info = login("user" + std::to_string(row), "pw");
    EXPECT_EQ(info.login_state, c.state);
    EXPECT_EQ(info.user_type, c.user_type);
    EXPECT_EQ(info.user_id, c.user_id);
    EXPECT_EQ(info.plid, c.plid);
    EXPECT_EQ(info.vpid, c.vpid);
    EXPECT_EQ(info.token_error, c.token_error);
    EXPECT_EQ(requests(MY_INFO) > info_before, c.info_asked);
    if (c.user_type == 5 || c.user_type == 3) {
      EXPECT_FALSE(info.access_token.empty());
      EXPECT_EQ(info.refresh_token, "r1");
      EXPECT_EQ(info.token_type, "bearer");
      EXPECT_EQ(info.name, "Alice A.");
    } else {
      EXPECT_TRUE(info.access_token.empty());
    }
    if (c.state == 1) {
      EXPECT_EQ(info.nick, "user" + std::to_string(row));
    }
  }
}

TEST_F(Login, AccountsOfTheSite) {
  struct Case {
    const char* name;
    const char* password;
    int state;
    int user_type;
    int token_error;
    const char* display_name;
  };
  const Case cases[] = {
      {"alice", "alice-pw", 1, 3, 0, "Alice A."},
      {"bob", "bob-pw", 1, 1, 0, ""},
      // An empty display name falls back to the login name.
      {"carol", "carol-pw", 1, 5, 0, "carol"},
      // Blank, "&", "=" and non-ASCII in name and password reach the site intact.
      {"Zo\xc3\xab & Co", "p\xc3\xa4ss w\xc3\xb6rd&=", 1, 1, 0, ""},
      {"alice", "wrong", 0, 0, 101013001, ""},
      {"nobody", "pw", 0, 0, 101013002, ""},
      {"heidi", "heidi-pw", 0, 0, 101013011, ""},
      // An empty password is sent as an empty value.
      {"dave", "", 0, 0, 101013001, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Login_Info info = login(c.name, c.password);
    EXPECT_EQ(info.login_state, c.state);
    EXPECT_EQ(info.user_type, c.user_type);
    EXPECT_EQ(info.token_error, c.token_error);
    EXPECT_EQ(info.name, c.display_name);
    EXPECT_EQ(info.user_name, c.name);
    EXPECT_EQ(info.password, c.password);
    const std::size_t n = requests(TOKEN) - 1;
    EXPECT_EQ(form_field(TOKEN, n, "username"), c.name);
    EXPECT_EQ(form_field(TOKEN, n, "password"), sitesim::site1::md5_hex(c.password));
    EXPECT_TRUE(form_has(TOKEN, n, "password"));
    EXPECT_EQ(form_field(TOKEN, n, "grant_type"), "multiplatform");
  }
  // Every request went over HTTPS.
  for (const auto& e : journal().entries()) EXPECT_TRUE(e.https) << e.path;
}

TEST_F(Login, SameAccountAgainAsksNothingOnlyWithTheSamePassword) {
  ASSERT_EQ(login("alice", "alice-pw").login_state, 1);
  const Login_Info again = login("alice", "alice-pw");
  EXPECT_EQ(again.login_state, 1);
  EXPECT_EQ(again.user_type, 3);
  EXPECT_EQ(requests(TOKEN), 1u);

  const Login_Info wrong = login("alice", "not-alice-pw");
  EXPECT_EQ(wrong.login_state, 0);
  EXPECT_EQ(wrong.token_error, 101013001);
  EXPECT_EQ(requests(TOKEN), 2u);
}

TEST_F(Login, OverlongPasswordIsRefusedBeforeAnyRequest) {
  const Login_Info info = login("alice", std::string(8192, 'x'));
  EXPECT_EQ(info.login_state, 0);
  EXPECT_EQ(info.token_error, 101000999);
  EXPECT_EQ(journal().size(), 0u);

  EXPECT_EQ(login("alice", "alice-pw").login_state, 1);
}

TEST_F(Login, UserInformationAnswers) {
  struct Case {
    const char* what;
    const char* fault;
    int info_error;
    const char* name;
  };
  const Case cases[] = {
      {"answered", "", 0, "Alice A."},
      // An error whose text holds "id" is no user information.
      {"error text with id", "id_in_error", 101104003, ""},
      {"HTML page", "html", 101102000, ""},
      {"empty body", "empty", 101100998, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim().set_value(std::string("site1_fault:") + MY_INFO, c.fault);
    // A failed user information does not end the login.
    const Login_Info info = login("alice", "alice-pw");
    EXPECT_EQ(info.login_state, 1);
    EXPECT_EQ(info.info_error, c.info_error);
    EXPECT_EQ(info.name, c.name);
    ASSERT_EQ(request("user_pl.logout", L"{}"), 0);
  }
}

TEST_F(Login, TransportFailureKeepsTheLibcurlCode) {
  start_plugin({{"secret_store", "memory"},
                {"site1_api_base",
                 "https://127.0.0.1:" + std::to_string(aro::test::refused_loopback_port())}});
  const Login_Info info = login("alice", "alice-pw");
  EXPECT_EQ(info.login_state, 0);
  EXPECT_EQ(info.token_error, 101001000 + 7);
}

TEST_F(Login, PeerIsVerified) {
  // Without the simulator's CA the site is an unknown peer: nothing is sent.
  start_plugin({{"secret_store", "memory"}, {"ca_file", ""}});
  const Login_Info info = login("alice", "alice-pw");
  EXPECT_EQ(info.login_state, 0);
  EXPECT_EQ(info.token_error, 101001000 + 60);
  EXPECT_EQ(requests(TOKEN), 0u);
}

// The server answers only after the caller's 10 s time-out: getters answer
// at once meanwhile, and the login fails with the time-out's code.
TEST_F(Login, GettersAnswerWhileTheServerIsSlow) {
  set_fault(Peer::site1, TOKEN, sitesim::Fault{11000});
  send_login("alice", "alice-pw");
  ASSERT_TRUE(journal().wait_count(Peer::site1, TOKEN, 1, 5s));
  for (const char* target : {"user_pl.is-login", "user_pl.get-nickname", "user_pl.get-userid",
                             "user_pl.get_user_type"}) {
    const auto start = std::chrono::steady_clock::now();
    const std::wstring reply = reply_of(target);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms) << target;
    EXPECT_FALSE(reply.empty()) << target;
  }
  const Login_Info info = broadcast(1, 20s);
  EXPECT_EQ(info.login_state, 0);
  EXPECT_EQ(info.token_error, 101001000 + 28);
}

// A logout from another thread while a login waits for a slow server: the
// login is called off at once and the logout's state stays.
TEST_F(Login, LogoutDuringASlowLogin) {
  set_fault(Peer::site1, TOKEN, sitesim::Fault{10000, 0, sitesim::Fault_Kind::none, 1});
  send_login("alice", "alice-pw");
  ASSERT_TRUE(journal().wait_count(Peer::site1, TOKEN, 1, 5s));
  std::future<std::chrono::milliseconds> getters = std::async(std::launch::async, [this] {
    std::chrono::milliseconds slowest{0};
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      reply_of("user_pl.get-nickname");
      slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start));
    }
    return slowest;
  });
  std::thread other([this] { EXPECT_EQ(request("user_pl.logout", L"{}"), 0); });
  other.join();
  EXPECT_LT(getters.get(), 50ms);
  EXPECT_EQ(broadcast(1).login_state, 3);

  // The next login runs as soon as the called-off one has given up, long
  // before the slow answer would have come.
  const auto start = std::chrono::steady_clock::now();
  const Login_Info next = login("bob", "bob-pw");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_EQ(next.login_state, 1);
  EXPECT_EQ(next.user_name, "bob");
  EXPECT_EQ(broadcast_count(), 2u);
}

TEST_F(Login, LogoutClearsTheRecordAndTellsTheStore) {
  ASSERT_EQ(login("alice", "alice-pw").login_state, 1);
  ASSERT_EQ(request("user_pl.logout", L"{}"), 0);
  const Login_Info out = broadcast(broadcast_count());
  EXPECT_EQ(out.login_state, 3);
  EXPECT_EQ(out.user_type, 0);
  EXPECT_TRUE(out.access_token.empty());
  EXPECT_TRUE(out.password.empty());
  EXPECT_TRUE(out.user_name.empty());
  const auto configs = put_configs();
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(json_value(configs.back(), L"user_logined"), L"false");
  EXPECT_EQ(harness_.count("service-name.basic.save-config-file"), 2u);
  EXPECT_EQ(json_value(reply_of("user_pl.is-login"), L"login_state"), L"0");
}

TEST_F(Login, ExpiredTokenLogsOut) {
  ASSERT_EQ(login("alice", "alice-pw").login_state, 1);
  sim().set_value("site1_tokens_expired", "1");
  EXPECT_EQ(
      json_value(reply_of("user_pl.check_subscribe", L"{\"user_id\":\"bob\"}"), L"subscribed"),
      L"0");
  EXPECT_EQ(harness_.count("service-name.user_pl.logout"), 1u);
  EXPECT_EQ(broadcast(broadcast_count()).login_state, 3);
}

// The window may still send a login while it goes away at the program's
// stop: once the stop has begun nothing more is asked of the site.
TEST_F(Login, OnceTheStopBeganNoLoginStarts) {
  ASSERT_EQ(harness_.send("internal.pre-stop"), 0);
  request("user_pl.login",
          L"{\"user_id\":\"alice\",\"password\":\"alice-pw\",\"user_save_pwd\":\"false\","
          L"\"user_auto_login\":\"true\"}");
  EXPECT_TRUE(aro::test::wait_for([&] {
    return log_text().find("the program stops, nothing more is asked") != std::string::npos;
  }));
  harness_.send("internal.stop");
  EXPECT_EQ(requests(TOKEN), 0u);
  EXPECT_EQ(broadcast_count(), 0u);
}

TEST_F(Login, NetworkUpWhileLoggedInStartsNoLogin) {
  ASSERT_EQ(login("alice", "alice-pw", true).login_state, 1);
  ASSERT_EQ(harness_.send("internal.internet-status", 0, 0, 1), 0);
  harness_.send("internal.stop");  // whatever was posted has run
  EXPECT_EQ(requests(TOKEN), 1u);
  EXPECT_EQ(broadcast_count(), 1u);
}

}  // namespace
}  // namespace user_pl_test
