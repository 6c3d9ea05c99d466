// The module object's ways out (configuration reads and writes) and the
// plug-in's configuration items.

#include <gtest/gtest.h>

#include <cstring>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "services/gui/core/config.h"
#include "services/gui/main/gui_framework.h"
#include "tests/support/plugin_harness.h"

namespace {

// Checks that GUI_Framework turns configuration reads and writes into host messages, and that
// gui::Config takes in its known keys and ignores a foreign one. The GuiFramework tests use host_
// as the singleton's host entry and script its answers. The entry is cleared in TearDown because
// the singleton outlives the fixture and would keep pointing at a destroyed host_.
class GuiFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    // A recorded p4 is a bare number; the reader turns it into payload text that can be parsed
    // later. A zero p4 leaves payload untouched.
    host_.set_reader("service-name.basic.put-config", [](aro::test::Recorded_Message* m) {
      if (m->p4) m->payload = reinterpret_cast<const wchar_t*>(m->p4);
    });
    GUI_Framework::instance().set_host_entry(host_.host_entry());
  }
  void TearDown() override { GUI_Framework::instance().set_host_entry(nullptr); }

  // The basic service's answer to "get-config": wide text with its NUL.
  void answer_config(const std::wstring& text) {
    host_.answer("service-name.basic.get-config", [text](const aro::test::Recorded_Message& m) {
      auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
      // The count is in bytes and includes the NUL: "{}" is (2 + 1) * sizeof(wchar_t).
      reply->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
      return 0;
    });
  }

  aro::test::Plugin_Harness host_;
};

TEST_F(GuiFramework, GetConfigReadsOneKeyAndNeverInventsAFolder) {
  const struct {
    const char* label;
    std::wstring reply;  // empty: the service answers nothing
    int result;
    std::wstring key;
    std::wstring value;
  } cases[] = {
      {"present", L"{\"path_user_file_select\":\"/home/u/Videos\"}", 0, L"path_user_file_select",
       L"/home/u/Videos"},
      {"missing key", L"{\"autorun\":\"true\"}", 0, L"path_user_file_select", L""},
      {"not JSON", L"{\"autorun\":", 0, L"path_user_file_select", L""},
      {"no service", L"", -1, L"path_user_file_select", L""},
  };
  for (const auto& c : cases) {
    // An empty reply stands for a failing service, so result is used on this path alone;
    // answer_config returns 0 itself.
    if (c.reply.empty()) {
      host_.answer("service-name.basic.get-config", c.result);
    } else {
      answer_config(c.reply);
    }
    EXPECT_EQ(GUI_Framework::instance().get_config(c.key), c.value) << c.label;
  }
}

TEST_F(GuiFramework, PutConfigSendsOneTextMemberAndRefusesAnEmptyValue) {
  EXPECT_EQ(GUI_Framework::instance().put_config(L"autorun", L""), -1);
  // The refusal comes before the send, so no message is recorded.
  EXPECT_EQ(host_.count("service-name.basic.put-config"), 0u);

  EXPECT_EQ(GUI_Framework::instance().put_config(L"close_for_exit", L"true"), 0);
  const auto messages = host_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].name, "service-name.basic.put-config");
  // The OR is zero only if all three parameters are zero.
  EXPECT_EQ(messages[0].p1 | messages[0].p2 | messages[0].p3, 0);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(messages[0].payload));
  EXPECT_EQ(doc.get_string(L"close_for_exit"), L"true");
}

TEST(GuiConfig, MergesOnlyItsOwnTwoItems) {
  gui::Config& config = gui::Config::instance();
  config.set_defaults();
  EXPECT_FALSE(config.autorun());
  EXPECT_FALSE(config.close_for_exit());
  config.put(L"{\"autorun\":\"true\",\"close_for_exit\":\"true\",\"user_name\":\"u\"}", false);
  EXPECT_TRUE(config.autorun());
  EXPECT_TRUE(config.close_for_exit());
  std::wstring unknown;
  EXPECT_FALSE(config.item_text(L"user_name", unknown));
  // The second text lacks close_for_exit, which must keep its earlier true: put merges and does
  // not replace.
  config.put(L"{\"autorun\":\"false\"}", false);
  EXPECT_FALSE(config.autorun());
  EXPECT_TRUE(config.close_for_exit());
}

}  // namespace
