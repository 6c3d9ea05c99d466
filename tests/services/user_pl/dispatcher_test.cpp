// The plug-in's entry, its module callback and the dispatcher of the named
// requests.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"
#include "common/text/text_convert.h"
#include "tests/services/user_pl/user_service_fixture.h"
#include "tests/support/test_env.h"

namespace user_pl_test {
namespace {

using sitesim::Peer;
namespace fs = std::filesystem;

// Exercises the plug-in from the host's side: its descriptor and entry point, the init, stop and
// fini messages, configuration, and the JSON requests. A JSON request carries a target name, a
// wide-character payload and a Memory_Buffer for the reply, all passed as integers, while a
// login's outcome arrives later by broadcast. The return code and the reply are separate answers,
// and several tests need both to tell the cases apart. Fini is final, while a stopped service
// comes back with the next request.
class Dispatcher : public User_Service {};

TEST_F(Dispatcher, DescriptorAsTheHostExpects) {
  struct Case {
    int flags_in;
    int flags_out;
    bool callback;
  };
  // Only bit 0x10 of the host's flags is taken over: 0xff & 0x10 gives 0x10, while 0x0f gives 0,
  // and without that bit the descriptor offers no callback.
  for (const Case& c : {Case{0x10, 0x10, true}, Case{0xff, 0x10, true}, Case{0x0f, 0, false}}) {
    SCOPED_TRACE(c.flags_in);
    start_plugin({{"secret_store", "memory"}}, c.flags_in);
    const Module_Descriptor& d = harness_.descriptor();
    EXPECT_EQ(d.version, Version(2, 0, 1, 1200));
    EXPECT_EQ(d.id, 20100);
    EXPECT_EQ(d.order, 20100);
    EXPECT_STREQ(d.family, "MEV");
    EXPECT_STREQ(d.name, "user_pl");
    EXPECT_STREQ(d.nick, "mev_user_pl");
    EXPECT_EQ(d.reserved[0], 0);
    EXPECT_EQ(d.flags, c.flags_out);
    EXPECT_EQ(d.callback != nullptr, c.callback);
  }
}

TEST_F(Dispatcher, StartupAnswersOnlyIndexZero) {
  void* handle = dlopen(ARO_USER_PL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  auto startup = reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup"));
  ASSERT_NE(startup, nullptr);
  // Zeroed so that the id check at the end can show that the refused call with index 1 did not
  // fill it in.
  Module_Descriptor d{};
  EXPECT_EQ(startup(&d, 1), -1);
  EXPECT_EQ(startup(nullptr, 0), -1);
  EXPECT_EQ(d.id, 0);
}

TEST_F(Dispatcher, RequestsAndTheirReplies) {
  struct Case {
    const char* target;
    std::wstring payload;
    int result;
    std::wstring reply_key;  // empty: no reply at all
    std::wstring reply_value;
  };
  // A result of 0 does not mean that the target was known: an unknown one also gives 0 and is told
  // apart by its empty reply. user_plx begins with the service's name but has no dot after it, so
  // it is not taken for this service.
  const Case cases[] = {
      {"user_pl.is-login", L"{}", 0, L"login_state", L"0"},
      {"user_pl.get-userid", L"{}", 0, L"user_id", L""},
      {"user_pl.get-user-pic", L"{}", 0, L"user_pic", L""},
      {"user_pl.get-nickname", L"{}", 0, L"user_nick", L""},
      {"user_pl.get_user_type", L"{}", 0, L"user_type", L"0"},
      // A binding for an account kind that has none: refused without a reply.
      {"user_pl.check_and_band", L"{\"user_type\":\"5\"}", -1, L"", L""},
      {"user_pl.check_and_band", L"not json", -1, L"", L""},
      // Not a command, and not for this service.
      {"user_pl.nothing", L"{}", 0, L"", L""},
      {"user_plx", L"{}", 0, L"", L""},
      {"gui.bind.login_bind_prompt", L"{}", 0, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::wstring reply;
    EXPECT_EQ(request(c.target, c.payload, &reply), c.result);
    if (c.reply_key.empty()) {
      EXPECT_TRUE(reply.empty()) << narrow(reply);
    } else {
      EXPECT_TRUE(json_has(reply, c.reply_key)) << narrow(reply);
      EXPECT_EQ(json_value(reply, c.reply_key), c.reply_value);
    }
  }
  // These questions are put while nobody is logged in, and must be answered without asking the
  // site for a token.
  EXPECT_EQ(requests("/v2/oauth2/token.json"), 0u);
}

TEST_F(Dispatcher, ReplyEndsWithAWideNulNotCounted) {
  Memory_Buffer reply(nullptr, 16, 1);  // too small: the reply grows it
  const std::wstring payload = L"{}";
  ASSERT_EQ(harness_.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
                          reinterpret_cast<std::intptr_t>("user_pl.is-login"),
                          reinterpret_cast<std::intptr_t>(payload.c_str())),
            0);
  ASSERT_GT(reply.length(), 0u);
  ASSERT_EQ(reply.length() % sizeof(wchar_t), 0u);
  const auto* text = reinterpret_cast<const wchar_t*>(reply.begin);
  // length() leaves out the terminator, so index chars is the first character past it; the
  // capacity must cover that one too, which lets a caller read the reply as a C string.
  const std::size_t chars = reply.length() / sizeof(wchar_t);
  EXPECT_NE(text[chars - 1], L'\0');
  EXPECT_EQ(text[chars], L'\0');
  EXPECT_GE(reply.capacity, reply.length() + sizeof(wchar_t));
}

TEST_F(Dispatcher, IncompleteJsonMessagesAreIgnored) {
  const std::wstring payload = L"{}";
  Memory_Buffer reply(nullptr, 64, 1);
  const auto w = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
  // Each of the three calls leaves out one pointer: the buffer, the target, then the payload. The
  // result is 0 each time and the buffer stays empty.
  EXPECT_EQ(harness_.send("internal.json", 0, 0, w("user_pl.is-login"), w(payload.c_str())), 0);
  EXPECT_EQ(harness_.send("internal.json", 0, w(&reply), 0, w(payload.c_str())), 0);
  EXPECT_EQ(harness_.send("internal.json", 0, w(&reply), w("user_pl.is-login"), 0), 0);
  EXPECT_EQ(reply.length(), 0u);
  for (const char* message : {"internal.servertime", "internal.run-test", "internal.other"})
    EXPECT_EQ(harness_.send(message, 0, 0, w("a"), w("b")), 0) << message;
}

TEST_F(Dispatcher, LoginReturnsBeforeAnyRequest) {
  set_fault(Peer::site1, "/v2/oauth2/token.json", sitesim::Fault{300});
  const auto start = std::chrono::steady_clock::now();
  send_login("alice", "alice-pw");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(200));
  // No broadcast may exist yet on return: the login goes on after the request has come back, and
  // broadcast(1) waits for its outcome.
  EXPECT_EQ(broadcast_count(), 0u);
  const Login_Info info = broadcast(1);
  EXPECT_EQ(info.login_state, 1);
  EXPECT_EQ(requests("/v2/oauth2/token.json"), 1u);
}

TEST_F(Dispatcher, NothingIsServedAfterFini) {
  ASSERT_EQ(harness_.send("internal.fini"), 0);
  std::wstring reply;
  // The result is still 0, so only the empty reply shows that the request was not served.
  EXPECT_EQ(request("user_pl.is-login", L"{}", &reply), 0);
  EXPECT_TRUE(reply.empty());
  send_login("alice", "alice-pw");
  // A later start-up does not bring it back either.
  EXPECT_EQ(harness_.send("internal.init"), 0);
  EXPECT_TRUE(reply_of("user_pl.is-login").empty());
  // An absence can only be shown by waiting; the 300 ms give a login that was wrongly accepted
  // time to be announced.
  EXPECT_FALSE(harness_.wait_for_message("service-name.broadcast.login-state",
                                         std::chrono::milliseconds(300)));
  EXPECT_EQ(journal().size(), 0u);
}

TEST_F(Dispatcher, StopThenARequestStartsTheServiceAgain) {
  // Unlike fini, stop leaves the service able to start: the login that follows needs no init
  // message.
  ASSERT_EQ(harness_.send("internal.stop"), 0);
  EXPECT_EQ(login("alice", "alice-pw").login_state, 1);
  EXPECT_EQ(json_value(reply_of("user_pl.is-login"), L"login_state"), L"1");
}

TEST_F(Dispatcher, ConfigurationTakesAndAnswersOnlyItsOwnKeys) {
  const auto w = [](const std::wstring& s) { return reinterpret_cast<std::intptr_t>(s.c_str()); };
  // autorun is not one of this service's keys: it must be passed over without failing the message,
  // and be missing from the answer below.
  const std::wstring put =
      L"{\"user_auto_login\": \"false\", \"autorun\": \"true\", "
      L"\"user_name\": \"alice\"}";
  ASSERT_EQ(harness_.send("internal.put-config", 0, 0, 0, w(put)), 0);

  const std::wstring ask =
      L"{\"user_name\": \"\", \"user_auto_login\": \"\", \"autorun\": \"\", "
      L"\"user_pwd\": \"\"}";
  Memory_Buffer reply(nullptr, 64, 1);
  ASSERT_EQ(
      harness_.send("internal.get-config", 0, reinterpret_cast<std::intptr_t>(&reply), 0, w(ask)),
      0);
  const std::wstring answer(reinterpret_cast<const wchar_t*>(reply.begin),
                            reply.length() / sizeof(wchar_t));
  EXPECT_EQ(json_value(answer, L"user_name"), L"alice");
  EXPECT_EQ(json_value(answer, L"user_auto_login"), L"false");
  // user_pwd was not set here and reads as empty, autorun is left out although asked for, and
  // user_save_pwd is not added because nobody asked for it.
  EXPECT_EQ(json_value(answer, L"user_pwd"), L"");
  EXPECT_FALSE(json_has(answer, L"autorun"));
  EXPECT_FALSE(json_has(answer, L"user_save_pwd"));

  // Text that is not JSON fails the message, whereas a foreign key does not.
  const std::wstring bad = L"not json";
  EXPECT_EQ(
      harness_.send("internal.get-config", 0, reinterpret_cast<std::intptr_t>(&reply), 0, w(bad)),
      -1);
}

TEST_F(Dispatcher, DeletedDataFolderIsMadeAgain) {
  const auto w = [](const std::wstring& s) { return reinterpret_cast<std::intptr_t>(s.c_str()); };
  // Asks the service each time, with a new buffer, so the path is its present setting and not one
  // kept by the test.
  auto data_path = [&] {
    Memory_Buffer reply(nullptr, 64, 1);
    const std::wstring ask = L"{\"user_data_path\": \"\"}";
    harness_.send("internal.get-config", 0, reinterpret_cast<std::intptr_t>(&reply), 0, w(ask));
    return narrow(json_value(std::wstring(reinterpret_cast<const wchar_t*>(reply.begin),
                                          reply.length() / sizeof(wchar_t)),
                             L"user_data_path"));
  };
  const std::string default_path = data_path();
  ASSERT_FALSE(default_path.empty());
  EXPECT_TRUE(fs::is_directory(default_path));

  const fs::path other = aro::test::make_temp_subdir("user-data");
  const std::wstring put =
      L"{\"user_data_path\": \"" + bo::common::to_wide(other.string()) + L"\"}";
  harness_.send("internal.put-config", 0, 0, 0, w(put));
  EXPECT_EQ(data_path(), other.string());

  // With both folders gone, a message that does not mention the path is enough for the service to
  // go back to the default folder and make it again; the folder chosen above is dropped as the
  // setting.
  fs::remove_all(other);
  fs::remove_all(default_path);
  const std::wstring unrelated = L"{\"autorun\": \"true\"}";
  harness_.send("internal.put-config", 0, 0, 0, w(unrelated));
  EXPECT_EQ(data_path(), default_path);
  EXPECT_TRUE(fs::is_directory(default_path));
}

}  // namespace
}  // namespace user_pl_test
