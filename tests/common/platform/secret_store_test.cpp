// The secret store: the in-process store the setting selects, and the
// desktop's secret service failing in bounded time when there is none or
// when it never answers.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config/deployment_settings.h"
#include "common/platform/secret_store.h"
#include "tests/support/test_env.h"

namespace {

using bo::platform::Secret_Result;
using namespace std::chrono_literals;

void write_deployment(const std::string& json) {
  aro::test::write_file(bo::config::deployment_settings_path(), json);
  bo::config::reload_deployment_settings();
}

TEST(SecretStore, MemoryStoreKeepsOnePasswordPerName) {
  bo::platform::Secret_Store& store = bo::platform::memory_secret_store();
  std::string password = "untouched";
  std::string why = "untouched";
  EXPECT_EQ(store.lookup("nobody", &password, &why), Secret_Result::not_found);
  EXPECT_EQ(password, "untouched");
  EXPECT_EQ(store.store("ann", "first", &why), Secret_Result::ok);
  EXPECT_EQ(store.store("ann", "second \xc3\xa4", &why), Secret_Result::ok);
  EXPECT_EQ(store.store("ben", "other", &why), Secret_Result::ok);
  EXPECT_EQ(store.lookup("ann", &password, &why), Secret_Result::ok);
  EXPECT_EQ(password, "second \xc3\xa4");
  EXPECT_EQ(store.remove("ann", &why), Secret_Result::ok);
  EXPECT_EQ(store.remove("ann", &why), Secret_Result::ok);
  EXPECT_EQ(store.lookup("ann", &password, &why), Secret_Result::not_found);
  EXPECT_EQ(store.lookup("ben", &password, &why), Secret_Result::ok);
  EXPECT_EQ(password, "other");
  store.remove("ben", nullptr);
}

TEST(SecretStore, SettingSelectsTheStore) {
  const aro::test::Env_Override no_bus("DBUS_SESSION_BUS_ADDRESS",
                                       "unix:path=" + (aro::test::temp_dir() / "no-bus").string());
  write_deployment(R"({"secret_store": "memory"})");
  EXPECT_EQ(&bo::platform::secret_store(), &bo::platform::memory_secret_store());
  write_deployment(R"({})");
  EXPECT_NE(&bo::platform::secret_store(), &bo::platform::memory_secret_store());
  EXPECT_EQ(bo::platform::secret_store().store("ann", "pw", nullptr), Secret_Result::failed);
}

// No session bus at all: every call fails at once and says why.
TEST(SecretStore, WithoutASecretServiceEveryCallFailsWithAReason) {
  const aro::test::Env_Override no_bus("DBUS_SESSION_BUS_ADDRESS",
                                       "unix:path=" + (aro::test::temp_dir() / "no-bus").string());
  auto store = bo::platform::make_desktop_secret_store(5000);
  std::string why;
  std::string password;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store->store("ann", "pw", &why), Secret_Result::failed);
  EXPECT_FALSE(why.empty());
  why.clear();
  EXPECT_EQ(store->lookup("ann", &password, &why), Secret_Result::failed);
  EXPECT_FALSE(why.empty());
  why.clear();
  EXPECT_EQ(store->remove("ann", &why), Secret_Result::failed);
  EXPECT_FALSE(why.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A bus that takes the connection and never answers: each call gives up
// after its time-out (plus the wait for the cancelled call). The session
// bus connection is the process's: after an earlier test in the same
// process a call may also fail at once for a reason of its own.
TEST(SecretStore, ServiceThatNeverAnswersIsBounded) {
  const std::string path = (aro::test::make_temp_subdir("bus") / "silent").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  {
    const aro::test::Env_Override silent_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    auto store = bo::platform::make_desktop_secret_store(300);
    std::string why;
    std::string password;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store->lookup("ann", &password, &why), Secret_Result::failed);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(store->store("ann", "pw", &why), Secret_Result::failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  }
  // Closing the listener ends the connection attempts left behind.
  ::close(listener);
}

}  // namespace
