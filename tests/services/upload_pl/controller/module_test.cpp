// The plug-in's export, descriptor and module messages.

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

#include "common/module/module_descriptor.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

// Returns null if the library or its export cannot be found. The handle is not closed, so the
// returned function stays callable for the rest of the process.
Module_Startup startup() {
  void* handle = dlopen(plugin_file(), RTLD_NOW | RTLD_LOCAL);
  return handle ? reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup")) : nullptr;
}

TEST(UploadPlModule, DescribesItselfForIndexZeroOnly) {
  Module_Startup start = startup();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start(nullptr, 0), -1);
  Module_Descriptor d{};
  // The flags are input as well as output: 0x14 goes in and 0x10 comes back, with 0x04 dropped.
  // The descriptor further down goes in with 0 and gets neither flags nor a callback, though the
  // call still succeeds.
  d.flags = 0x10 | 0x04;
  EXPECT_EQ(start(&d, 1), -1);
  ASSERT_EQ(start(&d, 0), 0);
  EXPECT_STREQ(d.name, "upload_pl");
  EXPECT_STREQ(d.family, "MEV");
  EXPECT_STREQ(d.nick, "mev_upload_pl");
  EXPECT_EQ(d.id, 20300);
  EXPECT_EQ(d.order, 20300);
  EXPECT_EQ(d.flags, 0x10);
  EXPECT_NE(d.callback, nullptr);
  EXPECT_EQ(d.version.to_string(), "2.0.1.1200");

  Module_Descriptor without{};
  ASSERT_EQ(start(&without, 0), 0);
  EXPECT_EQ(without.callback, nullptr);
  EXPECT_EQ(without.flags, 0);
}

class ModuleMessages : public Upload_Fixture {};

TEST_F(ModuleMessages, EveryMessageAnswersZeroAndUnknownOnesDoNothing) {
  for (const char* m : {"internal.init", "internal.pulse", "internal.something", "internal.logm",
                        "internal.put-config", "internal.login-state", "internal.json"}) {
    // Sent with the name alone, so handlers that otherwise read a JSON text or a buffer must cope
    // without one.
    EXPECT_EQ(h.send(m), 0) << m;
  }
}

TEST_F(ModuleMessages, InternetStatusChangesNoTask) {
  sim().set_value("site2.fault.piece", "kind=delay;delay=4000");
  const int id = add(make_file("net.mp4", 2 * 262144, 61));
  // A piece must be on its way before the status changes, or the test would only show that an idle
  // task is left alone. The delay of 4000 keeps that piece open meanwhile.
  ASSERT_TRUE(wait_for([&] { return !gateway_requests("/upload").empty(); }));
  pulse();
  // The status travels in the third integer argument; going from 3 to 1 and back covers a change
  // in both directions.
  for (int status : {3, 1, 3}) h.send("internal.internet-status", 0, 0, status, 0);
  pulse();
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["state"], "1");
  EXPECT_EQ(e["error_code"], "0");
}

}  // namespace
}  // namespace aro::test::upl
