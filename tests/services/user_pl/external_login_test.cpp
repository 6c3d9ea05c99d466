// Logins with an account of another web service, and the binding of the
// two sites' accounts after an own-account login and on the window layer's
// request.

#include <gtest/gtest.h>

#include <string>

#include "common/io/memory_buffer.h"
#include "common/stat/stat_record.h"
#include "common/text/text_convert.h"
#include "tests/services/user_pl/user_service_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace user_pl_test {
namespace {

// Checks the steps that involve a second account: a login from a page's JSON for an external
// account, and the binding of two accounts after a login or on request. The tests compare the
// reply or broadcast with the forms the simulated site received and the messages sent to the
// window layer. Counts are read before a step because broadcasts, requests and window messages
// pile up over a test. An external login goes through THIRD_LOGIN without asking GET_BAND; an
// own-account login may ask GET_BAND and go on to CHECK_AND_BAND.
constexpr char THIRD_LOGIN[] = "/v2/thirdparts/login.json";
constexpr char CORRESPOND[] = "/v2/schemas/user/correspond.json";
constexpr char GET_BAND[] = "/v2/p/passport/get_band.json";
constexpr char CHECK_AND_BAND[] = "/v2/p/passport/check_and_band.json";

// The login page's JSON for an external account.
std::wstring login_page(const std::string& tuid, const std::string& token, const std::string& name,
                        const std::string& appid, const std::string& isbind,
                        const std::string& uid) {
  // The values are pasted in unescaped, so they must need no JSON escaping. The refresh token is
  // the same on each page, which is why a successful login is expected to report rt-1.
  const std::string text =
      R"({"data":{"trdInfo":{"uid":")" + tuid + R"(","name":")" + name +
      R"(","icon":"https://qq.example/icon.png"},"vsInfo":{"tlsite":"qq","appid":")" + appid +
      R"(","isbind":")" + isbind + R"(","uid":")" + uid + R"("},"authInfo":{"access_token":")" +
      token +
      R"(","refresh_token":"rt-1","expire_in":"7776000","r_expire_in":"0","user_grade_type":"1","token_secret":"ts-1"}}})";
  return bo::common::to_wide(text);
}

// Two three-byte UTF-8 characters follow the ASCII part, so the conversions to and from wide text
// have more than plain ASCII to carry.
const std::string QQ_NAME = "QQ \xe7\x94\xa8\xe6\x88\xb7";

class External_Login : public User_Service {
 protected:
  // Returns the broadcast this login causes: after two earlier ones it takes the third. The
  // request gives 0 even when the login fails, so the outcome is found only in the broadcast.
  Login_Info login_3rd(const std::wstring& page) {
    const std::size_t before = broadcast_count();
    EXPECT_EQ(request("user_pl.3rd-login", page), 0);
    return broadcast(before + 1);
  }
};

TEST_F(External_Login, PartnerAccounts) {
  struct Case {
    const char* what;
    std::wstring page;
    const char* correspond_fault;
    int state;
    const char* user_id;
    const char* plid;
    const char* vpid;
    bool uid_sent;
  };
  // The failing rows show how far a login got. A refused partner token leaves the ids empty, while
  // a bad correspondence answer keeps user_id 8000000005, known by then, with no plid or vpid. The
  // plid 3000000010 exceeds 2147483647 and would not fit a signed 32-bit integer.
  const Case cases[] = {
      {"not bound: no uid sent although the page has one",
       login_page("qq-1001", "trd-token-1", QQ_NAME, "101", "0", "8000000005"), "", 1, "7", "9",
       "9", false},
      {"bound: the uid goes along",
       login_page("qq-1001", "trd-token-1", QQ_NAME, "101", "1", "8000000005"), "", 1, "7", "9",
       "9", true},
      {"second-site id above 2^31", login_page("wb-2002", "trd-token-2", "wb user", "102", "0", ""),
       "", 1, "8000000006", "3000000010", "0", false},
      {"partner token refused", login_page("qq-1001", "stolen", QQ_NAME, "101", "0", ""), "", 0, "",
       "", "", false},
      {"empty correspondence answer", login_page("qq-1001", "trd-token-1", QQ_NAME, "101", "0", ""),
       "empty", 0, "8000000005", "", "", false},
      {"correspondence answer not JSON",
       login_page("qq-1001", "trd-token-1", QQ_NAME, "101", "0", ""), "html", 0, "8000000005", "",
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each row so that one row's fault does not reach the next.
    sim().set_value(std::string("site1_fault:") + CORRESPOND, c.correspond_fault);
    const std::size_t n = requests(THIRD_LOGIN);
    const Login_Info info = login_3rd(c.page);
    EXPECT_EQ(info.login_state, c.state);
    EXPECT_EQ(info.user_type, 2);
    EXPECT_EQ(info.token_error, 0);
    EXPECT_EQ(info.user_id, c.user_id);
    EXPECT_EQ(info.plid, c.plid);
    EXPECT_EQ(info.vpid, c.vpid);
    EXPECT_TRUE(info.password.empty());
    // Asserted because the form checks below read request n, counted from 0, which this login must
    // have added.
    ASSERT_EQ(requests(THIRD_LOGIN), n + 1);
    // The uid goes along only when the page's isbind is "1"; the first row's page has a uid with
    // isbind "0", and it must not be sent.
    EXPECT_EQ(form_has(THIRD_LOGIN, n, "uid"), c.uid_sent);
    if (c.uid_sent) {
      EXPECT_EQ(form_field(THIRD_LOGIN, n, "uid"), "8000000005");
    }
    EXPECT_EQ(form_field(THIRD_LOGIN, n, "from"), "vsebo");
    EXPECT_EQ(form_field(THIRD_LOGIN, n, "userinfo"), "1");
    if (c.state == 1) {
      EXPECT_EQ(info.user_name, form_field(THIRD_LOGIN, n, "tunm"));
      EXPECT_EQ(info.nick, info.user_name);
      EXPECT_FALSE(info.access_token.empty());
      EXPECT_EQ(info.refresh_token, "rt-1");
    }
  }
  // An external login never asks about binding.
  EXPECT_EQ(requests(GET_BAND), 0u);
}

TEST_F(External_Login, PageThatIsNotJsonFailsWithoutARequest) {
  const Login_Info info = login_3rd(L"<html>login failed</html>");
  EXPECT_EQ(info.login_state, 0);
  EXPECT_EQ(info.token_error, 101002000);
  EXPECT_EQ(journal().size(), 0u);
  EXPECT_EQ(broadcast_count(), 1u);
  Memory_Buffer stream(nullptr, 256, 1);
  ASSERT_EQ(harness_.send("internal.collect-stat", 0, reinterpret_cast<std::intptr_t>(&stream)), 0);
  std::vector<bo::common::Stat_Record> records;
  ASSERT_TRUE(bo::common::read_stat_records(stream.begin, stream.length(), &records));
  // A page that cannot be read still counts as a failed login: it leaves two records, and the
  // first line is the same as after a wrong password.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].line, "2.0.1.1200\t1\t0\t0\t0\t0\t1\t0");
}

class Binding : public User_Service {
 protected:
  // user_type travels as a JSON string. The request must return 0 even when the binding fails; the
  // outcome stands in the reply's band_result.
  std::wstring band(const std::string& pwd_old, const std::string& pwd_confirm, int user_type) {
    const std::wstring payload =
        bo::common::to_wide(R"({"pwd_old":")" + pwd_old + R"(","pwd_confirm":")" + pwd_confirm +
                            R"(","user_type":")" + std::to_string(user_type) + R"("})");
    std::wstring reply;
    EXPECT_EQ(request("user_pl.check_and_band", payload, &reply), 0);
    return reply;
  }
};

TEST_F(Binding, AfterAnOwnAccountLogin) {
  struct Case {
    const char* name;
    std::string prompt;  // "band_type/user_type" of a prompt, or
    std::string result;  // "band_result" of a binding made at once
    int user_type_after;
    int info_error;
    bool queried;
  };
  // A login leads to a prompt, to a binding made at once, or to neither. dave's binding succeeds
  // and gives him user type 5, while erin's fails and leaves her at 1. carol has type 5 without
  // any query.
  const Case cases[] = {
      {"alice", "0/3", "", 3, 0, true},      {"bob", "2/1", "", 1, 0, true},
      {"dave", "", "true", 5, 0, true},      {"erin", "", "false", 1, 101233002, true},
      {"frank", "", "", 3, 101223001, true}, {"grace", "", "", 1, 0, true},
      {"carol", "", "", 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t prompts = window_messages("gui.bind.login_bind_prompt").size();
    const std::size_t results = window_messages("gui.bind.login_bind_result").size();
    const std::size_t queries = requests(GET_BAND);
    ASSERT_EQ(login(c.name, std::string(c.name) + "-pw").login_state, 1);
    drain_pump();
    EXPECT_EQ(requests(GET_BAND) > queries, c.queried);
    const auto prompt = window_messages("gui.bind.login_bind_prompt");
    const auto result = window_messages("gui.bind.login_bind_result");
    if (c.prompt.empty()) {
      EXPECT_EQ(prompt.size(), prompts);
    } else {
      // Asserted before back() is used, which is undefined on an empty list and would otherwise
      // show an older account's prompt.
      ASSERT_EQ(prompt.size(), prompts + 1);
      EXPECT_EQ(narrow(json_value(prompt.back(), L"band_type")) + "/" +
                    narrow(json_value(prompt.back(), L"user_type")),
                c.prompt);
    }
    if (c.result.empty()) {
      EXPECT_EQ(result.size(), results);
    } else {
      ASSERT_EQ(result.size(), results + 1);
      EXPECT_EQ(narrow(json_value(result.back(), L"band_result")), c.result);
    }
    EXPECT_EQ(json_value(reply_of("user_pl.get_user_type"), L"user_type"),
              std::to_wstring(c.user_type_after));
    // Logging out lets the next account begin without the user type of the one before.
    ASSERT_EQ(request("user_pl.logout", L"{}"), 0);
  }
  // dave's binding gave a joint id; the binding was made without passwords.
  const auto bindings = journal().find(sitesim::Peer::site1, CHECK_AND_BAND);
  // dave and erin, the two rows with a result, each made one binding, in table order, so index 0
  // is dave's.
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(sitesim::form_value(bindings[0].body, "email"), "dave@example.com");
  EXPECT_EQ(bindings[0].body.find("password"), std::string::npos);
}

TEST_F(Binding, OnTheWindowLayersRequest) {
  ASSERT_EQ(login("alice", "alice-pw").login_state, 1);
  drain_pump();
  struct Case {
    const char* pwd_old;
    const char* band_result;
    const char* band_desc;
  };
  // The order matters: a success gives alice user type 5, so the refused try has to come while she
  // still has type 3.
  for (const Case& c : {Case{"wrong", "false", "密码错误"}, Case{"alice-pallo", "true", ""}}) {
    SCOPED_TRACE(c.pwd_old);
    const std::size_t n = requests(CHECK_AND_BAND);
    const std::wstring reply = band(c.pwd_old, "joint-pw", 3);
    EXPECT_EQ(narrow(json_value(reply, L"band_result")), c.band_result);
    EXPECT_EQ(narrow(json_value(reply, L"band_desc")), c.band_desc);
    ASSERT_EQ(requests(CHECK_AND_BAND), n + 1);
    // A first-site login: its own password is the first-site one.
    EXPECT_EQ(form_field(CHECK_AND_BAND, n, "vs_password"), sitesim::site1::md5_hex("alice-pw"));
    // pwd_old is sent as pl_password and pwd_confirm as vp_password, each as a hex MD5 digest and
    // not as typed.
    EXPECT_EQ(form_field(CHECK_AND_BAND, n, "pl_password"), sitesim::site1::md5_hex(c.pwd_old));
    EXPECT_EQ(form_field(CHECK_AND_BAND, n, "vp_password"), sitesim::site1::md5_hex("joint-pw"));
    EXPECT_EQ(form_field(CHECK_AND_BAND, n, "vsid"), "3000000001");
    EXPECT_FALSE(form_has(CHECK_AND_BAND, n, "plid"));
  }
  EXPECT_EQ(json_value(reply_of("user_pl.get_user_type"), L"user_type"), L"5");
}

TEST_F(Binding, WithoutAnEmailAddressNothingIsSent) {
  for (const char* name : {"frank", "bob"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(login(name, std::string(name) + "-pw").login_state, 1);
    drain_pump();
    // The types match those the accounts have after login, 1 for bob and 3 for frank. band()
    // itself expects result 0, so this refusal comes as a reply, unlike a request with type 5,
    // which gives -1 and no reply.
    const std::wstring reply = band("x", "y", std::string(name) == "bob" ? 1 : 3);
    EXPECT_EQ(narrow(json_value(reply, L"band_result")), "false");
    // The count is not reset between the two accounts, so 0 on the second pass covers both.
    EXPECT_EQ(requests(CHECK_AND_BAND), 0u);
    ASSERT_EQ(request("user_pl.logout", L"{}"), 0);
  }
}

}  // namespace
}  // namespace user_pl_test
