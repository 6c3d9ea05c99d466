// The remembered password: kept in the secret store, never in the
// configuration store, used by the automatic login when the network comes
// back; an older Base64 value moves into the store once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/codec/base64.h"
#include "common/platform/secret_store.h"
#include "common/text/text_convert.h"
#include "tests/services/user_pl/user_service_fixture.h"
#include "tests/support/test_env.h"

namespace user_pl_test {
namespace {

using bo::platform::Secret_Result;
using namespace std::chrono_literals;

constexpr char TOKEN[] = "/v2/oauth2/token.json";

// Sets an environment variable for the test's duration.

class Saved_Password : public User_Service {
 protected:
  // The put-config that follows a successful login.
  std::wstring login_config() {
    for (const std::wstring& payload : put_configs())
      if (json_value(payload, L"user_logined") == L"true") return payload;
    return std::wstring();
  }
  std::string kept_password(const std::string& name) {
    std::string password;
    if (bo::platform::memory_secret_store().lookup(name, &password, nullptr) != Secret_Result::ok)
      return "(none)";
    return password;
  }
  void network(int status) {
    ASSERT_EQ(harness_.send("internal.internet-status", 0, 0, status), 0);
  }
};

TEST_F(Saved_Password, KeptInTheStoreAndUsedWhenTheNetworkReturns) {
  ASSERT_EQ(login("alice", "alice-pw", true, true).login_state, 1);
  const std::wstring config = login_config();
  EXPECT_EQ(json_value(config, L"user_name"), L"alice");
  ASSERT_TRUE(json_has(config, L"user_pwd"));
  EXPECT_EQ(json_value(config, L"user_pwd"), L"");
  EXPECT_EQ(json_value(config, L"user_save_pwd"), L"true");
  EXPECT_EQ(json_value(config, L"user_auto_login"), L"true");
  EXPECT_EQ(harness_.count("service-name.basic.save-config-file"), 1u);
  drain_pump();
  EXPECT_EQ(kept_password("alice"), "alice-pw");

  network(3);
  EXPECT_EQ(broadcast(2).login_state, 3);
  network(1);
  const Login_Info again = broadcast(3);
  EXPECT_EQ(again.login_state, 1);
  EXPECT_EQ(again.user_name, "alice");
  EXPECT_EQ(requests(TOKEN), 2u);
}

TEST_F(Saved_Password, NotSavedMeansNoAutomaticLogin) {
  bo::platform::memory_secret_store().store("alice", "alice-pw", nullptr);
  ASSERT_EQ(login("alice", "alice-pw", false, true).login_state, 1);
  const std::wstring config = login_config();
  EXPECT_EQ(json_value(config, L"user_name"), L"");
  EXPECT_EQ(json_value(config, L"user_pwd"), L"");
  EXPECT_EQ(json_value(config, L"user_save_pwd"), L"false");
  // Not remembering also forgets what was remembered.
  drain_pump();
  EXPECT_EQ(kept_password("alice"), "(none)");

  network(3);
  network(1);
  drain_pump();
  EXPECT_EQ(requests(TOKEN), 1u);
  EXPECT_EQ(broadcast_count(), 2u);
}

TEST_F(Saved_Password, AutomaticLoginNeedsItsSetting) {
  ASSERT_EQ(login("alice", "alice-pw", true, false).login_state, 1);
  network(3);
  network(1);
  drain_pump();
  EXPECT_EQ(requests(TOKEN), 1u);
}

TEST_F(Saved_Password, OlderBase64ValueMovesIntoTheStore) {
  const std::wstring old = L"{\"user_name\": \"alice\", \"user_pwd\": \"" +
                           bo::common::to_wide(bo::utils::base64_encode(std::string("alice-pw"))) +
                           L"\"}";
  ASSERT_EQ(
      harness_.send("internal.put-config", 0, 0, 0, reinterpret_cast<std::intptr_t>(old.c_str())),
      0);
  drain_pump();
  EXPECT_EQ(kept_password("alice"), "alice-pw");
  const auto configs = put_configs();
  ASSERT_EQ(configs.size(), 1u);
  ASSERT_TRUE(json_has(configs[0], L"user_pwd"));
  EXPECT_EQ(json_value(configs[0], L"user_pwd"), L"");
  EXPECT_EQ(harness_.count("service-name.basic.save-config-file"), 1u);

  network(1);
  EXPECT_EQ(broadcast(1).login_state, 1);
}

// The basic service hands its configuration round while it starts, before
// this module's init: the password moves once the module has its pump, and
// the early configuration is no error.
TEST_F(Saved_Password, AnOlderValueHandedOverBeforeInitMovesAtInit) {
  load_plugin();
  const std::wstring old = L"{\"user_name\": \"alice\", \"user_pwd\": \"" +
                           bo::common::to_wide(bo::utils::base64_encode(std::string("alice-pw"))) +
                           L"\"}";
  ASSERT_EQ(
      harness_.send("internal.put-config", 0, 0, 0, reinterpret_cast<std::intptr_t>(old.c_str())),
      0);
  ASSERT_EQ(harness_.send("internal.init"), 0);
  drain_pump();
  EXPECT_EQ(kept_password("alice"), "alice-pw");
  EXPECT_EQ(log_text().find("Mpm::dispatch"), std::string::npos) << log_text();
}

// Without a secret service the password is not kept, the log says why, and
// no automatic login follows.
TEST_F(Saved_Password, WithoutASecretServiceNothingIsKept) {
  const aro::test::Env_Override no_bus("DBUS_SESSION_BUS_ADDRESS",
                                       "unix:path=" + (aro::test::temp_dir() / "no-bus").string());
  start_plugin({{"secret_store", ""}});

  ASSERT_EQ(login("alice", "alice-pw", true, true).login_state, 1);
  EXPECT_EQ(json_value(login_config(), L"user_name"), L"alice");
  EXPECT_EQ(json_value(login_config(), L"user_pwd"), L"");
  network(3);
  network(1);
  drain_pump();
  EXPECT_EQ(requests(TOKEN), 1u);

  const std::string log = log_text();
  auto count = [&log](const std::string& what) {
    std::size_t n = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("CLogin::login: the password is not remembered: "), 1u) << log;
  EXPECT_EQ(count("CLogin::auto_login: no automatic login: "), 1u) << log;
}

}  // namespace
}  // namespace user_pl_test
