/*
 * Checks the multimedia plug-in from the host's side: first the descriptor it fills in, then the
 * built plug-in file, loaded through a harness and driven by named messages. A request travels as
 * pointers packed into the integer words of an "internal.json" message, and its answer comes back
 * in a buffer the caller owns. The second test sends init before the requests and ends with stop
 * and fini.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"
#include "services/multimedia/module/module_callback.h"
#include "services/multimedia/module/reply_writer.h"
#include "tests/support/plugin_harness.h"

namespace mm = mev::svc::multimedia;

namespace {

// Does nothing, since only its address matters: the descriptor test checks that the fill leaves
// this pointer in place.
int dummy_host_entry(const char*, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
  return 0;
}

TEST(MultimediaPlugin, DescriptorValues) {
  struct Case {
    int flags_in;
    int flags_out;
    bool callback;
  };
  // Only bit 0x10 survives the fill, and it decides about the callback: 0xff comes back as 0x10
  // with a callback, 0x0f comes back as 0 with a null one.
  const Case cases[] = {{0x10, 0x10, true}, {0xff, 0x10, true}, {0x0f, 0, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags_in);
    Module_Descriptor d{};
    // Filled with non-zero bytes, so that the zero found at reserved[0] afterwards must have been
    // written by the fill.
    std::memset(d.reserved, 'x', sizeof(d.reserved));
    d.flags = c.flags_in;
    d.host_entry = dummy_host_entry;
    ASSERT_EQ(mm::fill_module_descriptor(&d, 0), 0);
    EXPECT_EQ(d.version, Version(2, 0, 1, 1200));
    EXPECT_EQ(d.id, 20100);
    EXPECT_EQ(d.order, 20100);
    EXPECT_STREQ(d.family, "MEV");
    EXPECT_STREQ(d.name, "multimedia");
    EXPECT_STREQ(d.nick, "mev_multimedia");
    EXPECT_EQ(d.reserved[0], 0);
    EXPECT_EQ(d.flags, c.flags_out);
    EXPECT_EQ(d.callback != nullptr, c.callback);
    EXPECT_EQ(d.host_entry, dummy_host_entry);
  }
  Module_Descriptor d{};
  // A null descriptor is refused, and so is a second argument of 1 or -1 even with a good
  // descriptor.
  EXPECT_EQ(mm::fill_module_descriptor(nullptr, 0), -1);
  EXPECT_EQ(mm::fill_module_descriptor(&d, 1), -1);
  EXPECT_EQ(mm::fill_module_descriptor(&d, -1), -1);
}

// The plug-in file as the host loads it.
TEST(MultimediaPlugin, LoadsAndAnswersThroughItsCallback) {
  aro::test::Plugin_Harness harness;
  ASSERT_EQ(harness.load(ARO_MULTIMEDIA_PLUGIN), 0);
  EXPECT_STREQ(harness.descriptor().name, "multimedia");
  EXPECT_EQ(harness.descriptor().id, 20100);
  ASSERT_NE(harness.callback(), nullptr);

  EXPECT_EQ(harness.send("internal.init"), 0);
  // Packs one request as a leading 0, the reply buffer, the target name and the payload. The
  // buffer and the strings live on this side until send returns, so the raw pointers hold for the
  // whole call.
  auto json = [&harness](const char* target, const std::wstring& payload) {
    Memory_Buffer reply;
    EXPECT_EQ(harness.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
                           reinterpret_cast<std::intptr_t>(target),
                           reinterpret_cast<std::intptr_t>(payload.c_str())),
              0);
    return mm::reply_text(reply);
  };
  EXPECT_EQ(json("multimedia.play_stop", L"{}"), L"confirm");
  EXPECT_EQ(json("multimedia.split_clip", L"{\"id\":\"4\",\"pos\":\"1\"}"), L"error");
  EXPECT_EQ(json("multimedia.clip_seek", L"{}"), L"error");

  // Notifications leave through the host entry the descriptor carried.
  EXPECT_EQ(json("multimedia.get_jumped_clip_data", L"{\"mode\":\"1\"}"), L"confirm");
  aro::test::Recorded_Message message;
  // The wait allows five seconds, so the message need not have arrived by the time the request
  // returns.
  ASSERT_TRUE(harness.wait_for_message("service-find.mev-json", std::chrono::seconds(5), &message));
  bool clip_list = false;
  for (const aro::test::Recorded_Message& sent : harness.messages()) {
    if (sent.target == "gui.operationcontainer.add_clip_state" &&
        sent.payload.find(L"\"state\"") != std::wstring::npos) {
      clip_list = true;
    }
  }
  EXPECT_TRUE(clip_list);

  // "internal.json" without all three words is not a request.
  const std::wstring payload = L"{}";
  EXPECT_EQ(
      harness.send("internal.json", 0, 0, reinterpret_cast<std::intptr_t>("multimedia.play_stop"),
                   reinterpret_cast<std::intptr_t>(payload.c_str())),
      0);
  Memory_Buffer reply;
  EXPECT_EQ(harness.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply), 0,
                         reinterpret_cast<std::intptr_t>(payload.c_str())),
            0);
  // The 0 returned above does not mean the request was answered: the buffer is still empty.
  EXPECT_EQ(reply.length(), 0u);

  EXPECT_EQ(harness.send("internal.collect-stat", 0, reinterpret_cast<std::intptr_t>(&reply)), 0);
  EXPECT_EQ(harness.send("internal.something-else"), 0);
  EXPECT_EQ(harness.send("internal.stop"), 0);
  EXPECT_EQ(harness.send("internal.fini"), 0);
}

}  // namespace
