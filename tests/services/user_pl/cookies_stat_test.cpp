// The login cookie file, the sign-in statistics, the subscription questions
// and the video check.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "common/user/login_cookie_file.h"
#include "tests/services/user_pl/user_service_fixture.h"
#include "tests/support/test_env.h"

namespace user_pl_test {
namespace {

using sitesim::Peer;

// Drives the user service through harness messages and checks what it leaves behind: the cookie
// file on disk, the statistics stream, the subscription replies and the message sent after a video
// check. The cookie file is read back as name=value pairs, and the collected statistics are
// compared with bytes that record() builds. The simulated site's journal and an injected fault
// show whether a request went out and how a broken answer is taken.
class Login_Cookies : public User_Service {
 protected:
  std::string cookie_file() { return aro::test::read_file(bo::user::login_cookie_file_path()); }
  // The cookie lines: "name=value" for the given domain.
  std::vector<std::string> cookies(const std::string& domain) {
    std::vector<std::string> out;
    const std::string text = cookie_file();
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      // A last line without a line end still counts; pos then becomes size() + 1, which ends the
      // loop.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.empty() || line[0] == '#') continue;
      // These are the fields before the name in a Netscape cookie line, separated by tabs. rfind
      // from position 0 can match only at the start, so a cookie for another domain fails the
      // test.
      const std::string head = domain + "\tTRUE\t/\tFALSE\t0\t";
      EXPECT_EQ(line.rfind(head, 0), 0u) << line;
      std::string rest = line.substr(head.size());
      const auto tab = rest.find('\t');
      out.push_back(rest.substr(0, tab) + "=" +
                    (tab == std::string::npos ? "" : rest.substr(tab + 1)));
    }
    return out;
  }
};

TEST_F(Login_Cookies, WrittenAfterLoginAndClearedAtLogout) {
  start_plugin({{"secret_store", "memory"}, {"site2_cookie_domain", ".pallo.test"}});
  struct Case {
    const char* name;
    const char* password;
    const char* u_nick;
    const char* u_id;
  };
  // The file must hold the nickname percent-encoded byte by byte: the two UTF-8 bytes C3 AB become
  // %C3%AB, the space %20 and the ampersand %26.
  const Case cases[] = {
      {"Zo\xc3\xab & Co", "p\xc3\xa4ss w\xc3\xb6rd&=", "Zo%C3%AB%20%26%20Co", "17"},
      {"alice", "alice-pw", "alice", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.u_nick);
    ASSERT_EQ(login(c.name, c.password).login_state, 1);
    const std::vector<std::string> expected = {std::string("u_nick=") + c.u_nick,
                                               "u_user=",
                                               std::string("u_id=") + c.u_id,
                                               "u_l=",
                                               "u_key=",
                                               "u_login="};
    EXPECT_EQ(cookies(".pallo.test"), expected);
    struct stat st {};
    ASSERT_EQ(stat(bo::user::login_cookie_file_path().c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(request("user_pl.logout", L"{}"), 0);
    // Logout removes the cookies but keeps the file and its heading, which cookies() skips as a #
    // line.
    EXPECT_TRUE(cookies(".pallo.test").empty()) << cookie_file();
    EXPECT_EQ(cookie_file().rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  }
}

TEST_F(Login_Cookies, LeftOverCookiesGoAtStart) {
  // The service is ended first so that the stale cookie is on disk before the next start, which
  // has to clear it.
  harness_.send("internal.fini");
  aro::test::write_file(bo::user::login_cookie_file_path(),
                        ".pallo.com\tTRUE\t/\tFALSE\t0\tu_id\t99\n");
  start_plugin();
  EXPECT_TRUE(cookies(".pallo.com").empty()) << cookie_file();
}

class Sign_In_Statistics : public User_Service {
 protected:
  // Collecting also clears: a second call with no login in between returns an empty string.
  std::string collect() {
    Memory_Buffer stream(nullptr, 16, 1);
    EXPECT_EQ(harness_.send("internal.collect-stat", 0, reinterpret_cast<std::intptr_t>(&stream)),
              0);
    return stream.str();
  }
};

// Builds the expected bytes of one record. Lengths are four bytes, highest first, so the 15
// characters of mev-user-signin are announced as 00 00 00 0F before the name.
std::string record(const std::string& name, const std::string& line) {
  auto be32 = [](std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
  };
  return "KL" + be32(static_cast<std::uint32_t>(name.size())) + name + be32(1) +
         be32(static_cast<std::uint32_t>(line.size())) + line;
}

TEST_F(Sign_In_Statistics, OneFailedLoginThenNothing) {
  ASSERT_EQ(login("alice", "wrong").login_state, 0);
  EXPECT_EQ(collect(), record("mev-user-signin", "2.0.1.1200\t1\t0\t0\t0\t0\t1\t0") +
                           record("mev-user-signin-detail", "2.0.1.1200\t101013001\t-\t-\t-\t-"));
  EXPECT_EQ(collect(), "");
}

TEST_F(Sign_In_Statistics, SuccessCarriesTheIdsButNeverTheName) {
  ASSERT_EQ(login("carol", "carol-pw").login_state, 1);
  // The whole stream is compared, so a name anywhere in it would fail.
  EXPECT_EQ(collect(),
            record("mev-user-signin", "2.0.1.1200\t1\t1\t0\t1\t0\t0\t0") +
                record("mev-user-signin-detail", "2.0.1.1200\t0\t-\t6000000003\t6000000003\t5"));
}

class Subscriptions : public User_Service {
 protected:
  // The account is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  std::wstring ask(const char* target, const std::string& account) {
    return json_value(reply_of(target, bo::common::to_wide("{\"user_id\":\"" + account + "\"}")),
                      L"subscribed");
  }
};

TEST_F(Subscriptions, AskAndSubscribe) {
  ASSERT_EQ(login("alice", "alice-pw").login_state, 1);
  EXPECT_EQ(ask("user_pl.check_subscribe", "bob"), L"0");
  EXPECT_EQ(ask("user_pl.subscribe", "bob"), L"1");
  EXPECT_EQ(ask("user_pl.check_subscribe", "bob"), L"1");
  EXPECT_EQ(ask("user_pl.subscribe", "nobody"), L"0");
  EXPECT_EQ(ask("user_pl.check_subscribe", "nobody"), L"0");
  // bob was reported as subscribed just before; an unreadable answer from the site must give 0
  // rather than repeat the earlier 1.
  set_fault(Peer::site1, "/v2/users/show.json",
            sitesim::Fault{0, 0, sitesim::Fault_Kind::garbage_json});
  EXPECT_EQ(ask("user_pl.check_subscribe", "bob"), L"0");
}

class Video_Check : public User_Service {};

TEST_F(Video_Check, FetchesOnlyTheOpenApi) {
  const std::string api = base_https(Peer::site1);
  const std::string other_port = base_https(Peer::product);
  struct Case {
    std::string address;
    bool fetched;
  };
  const Case cases[] = {
      {api + "/v2/videos/check.json?ids=1", true},
      {base(Peer::site1) + "/v2/videos/check.json", false},
      {other_port + "/v2/videos/check.json", false},
      {"https://user:pw@" + api.substr(8) + "/v2/videos/check.json", false},
      {"file:///etc/passwd", false},
      {"not an address", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    journal().clear();
    // Counted before the request so that the wait is for this case's message, which is sent for
    // refused addresses too, with empty bytes.
    const std::size_t before = harness_.count("service-find.mev-json.check_vesto_video");
    ASSERT_EQ(request("user_pl.checkvideos", bo::common::to_wide(c.address)), 0);
    aro::test::Recorded_Message sent;
    ASSERT_TRUE(harness_.wait_for_message("service-find.mev-json.check_vesto_video",
                                          std::chrono::seconds(10), &sent, before + 1));
    EXPECT_EQ(sent.target, "gui.check_vesto_video");
    EXPECT_EQ(journal().size(), c.fetched ? 1u : 0u);
    // The simulator has no such route: its answer is handed on as it came.
    EXPECT_EQ(sent.bytes, c.fetched ? "no such route\n" : "");
  }
}

}  // namespace
}  // namespace user_pl_test
