/*
 * Loads a generated module through the harness, exchanges messages with it and checks what was
 * recorded, then shows that a failed load gives -1.
 */
#include "tests/support/plugin_harness.h"

#include <gtest/gtest.h>

#include "tests/host/host_test_support.h"

namespace {

using aro::test::Module_Folder;
using aro::test::Plugin_Harness;
using aro::test::Recorded_Message;

TEST(PluginHarness, DrivesAModuleAndRecordsWhatItSends) {
  Module_Folder folder;
  folder.add("mev_h", {{"id", "31"}, {"exit_on", "internal.pulse"}});
  Plugin_Harness harness;
  ASSERT_EQ(harness.load(folder.exe_dir() / "mev_h.so"), 0);
  EXPECT_STREQ(harness.descriptor().name, "h");
  EXPECT_EQ(harness.descriptor().flags, 16);
  ASSERT_NE(harness.callback(), nullptr);

  Memory_Buffer reply;
  EXPECT_EQ(harness.send_json("h.ask", L"{\"k\":\"v\"}", &reply), 31);
  EXPECT_EQ(reply.str(), "h:internal.json");

  harness.answer("internal.exit", 5);
  // Sent from another thread, so this one is free to wait for the internal.exit that exit_on ties
  // to internal.pulse.
  auto pulse = harness.send_from_thread("internal.pulse");
  Recorded_Message exit_message;
  ASSERT_TRUE(harness.wait_for_message("internal.exit", std::chrono::seconds(10), &exit_message));
  EXPECT_EQ(pulse.get(), 0);
  EXPECT_NE(exit_message.thread, std::this_thread::get_id());
  EXPECT_EQ(harness.count("internal.exit"), 1u);
  // Asks for a second internal.exit; with one recorded, the short wait must run out and return
  // false.
  EXPECT_FALSE(harness.wait_for_message("internal.exit", std::chrono::milliseconds(1), nullptr, 2));

  Plugin_Harness broken;
  EXPECT_EQ(broken.load(ARO_TEST_NO_STARTUP), -1);
}

}  // namespace
