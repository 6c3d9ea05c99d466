// The plug-in in the host's own state machine and router: it is loaded,
// answers a window-layer request, and the token-expiry logout that any
// module's web API caller sends reaches it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/io/memory_buffer.h"
#include "host/sm/sm.h"
#include "tests/host/host_test_support.h"
#include "tests/services/user_pl/user_service_fixture.h"

namespace user_pl_test {
namespace {

TEST(UserServiceInTheHost, LoadsAndAnswersThroughTheRouter) {
  aro::test::Module_Folder folder;
  folder.copy(ARO_USER_PL_PLUGIN, "mev_user_pl.so");
  folder.add("mev_gui", {{"name", "gui"}, {"id", "20200"}, {"order", "20200"}});
  auto sm = aro::test::make_host(folder);
  ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0);
  const auto names = aro::test::table_names(*sm);
  EXPECT_NE(std::find(names.begin(), names.end(), "user_pl"), names.end());

  Memory_Buffer reply(nullptr, 1024, 1);
  const std::wstring payload = L"{}";
  EXPECT_EQ(mev::sm::host_entry("service-find.mev-json", 0, reinterpret_cast<std::intptr_t>(&reply),
                                reinterpret_cast<std::intptr_t>("user_pl.is-login"),
                                reinterpret_cast<std::intptr_t>(payload.c_str())),
            0);
  const std::wstring text(reinterpret_cast<const wchar_t*>(reply.begin),
                          reply.length() / sizeof(wchar_t));
  EXPECT_EQ(json_value(text, L"login_state"), L"0");

  EXPECT_EQ(mev::sm::host_entry("service-name.user_pl.logout", 0, 0, 0, 0), 0);
  EXPECT_EQ(folder.sequence({"internal.login-state"}),
            std::vector<std::string>{"gui internal.login-state"});
  sm->stop(0);
  sm->fini();
}

}  // namespace
}  // namespace user_pl_test
