/*
 * Checks three engine parts on their own: the arithmetic that places a picture in the play window,
 * a worker that merges bursts of volume changes, and a notifier that turns state changes into JSON
 * messages. The geometry is checked against fixed tables. The worker calls back asynchronously, so
 * its test waits on a counter and keeps the recorded calls under a mutex. The notifier writes to a
 * recording sink.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/json/json_document.h"
#include "services/multimedia/engine/preview_geometry.h"
#include "services/multimedia/engine/volume_setting_thread.h"
#include "services/multimedia/notify/window_notifier.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;

namespace {

// A payload that does not parse yields a marker text, so the caller's comparison fails with a
// readable reason.
std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return L"<not json>";
  return document.get_string(key);
}

}  // namespace

TEST(PreviewGeometry, AreaInsideThePlayWindow) {
  // The offsets are half the space left over, rounded down: in mode 3 (800 - 600) / 2 = 100 and
  // (600 - 337) / 2 = 131.
  struct Case {
    int ratio_mode, window_w, window_h;
    bool crop;
    int area_w, area_h, area_x, area_y;
  } cases[] = {
      {1, 800, 600, false, 800, 600, 0, 0},   // 16:9 fills the window
      {2, 800, 600, false, 800, 449, 0, 75},  // 4:3: 600 x 4/3 wide, 16:9 high
      {3, 800, 600, false, 600, 337, 100, 131},
      {3, 800, 600, true, 800, 600, 0, 0},  // crop fills the window
      {2, 0, 0, false, 1, 0, 0, 0},         // no window yet: 1 x 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio_mode);
    mm::PreviewGeometry geometry;
    geometry.update(c.ratio_mode, c.window_w, c.window_h, c.crop);
    const mm::PreviewGeometry::Area a = geometry.area();
    EXPECT_EQ(a.area_w, c.area_w);
    EXPECT_EQ(a.area_h, c.area_h);
    EXPECT_EQ(a.area_x, c.area_x);
    EXPECT_EQ(a.area_y, c.area_y);
  }
  mm::PreviewGeometry geometry;
  geometry.update(2, 800, 600, false);
  EXPECT_FLOAT_EQ(geometry.to_output(80.0f), 80.0f);
  // Mode 3 uses 600 of the 800 window pixels, so 80 maps to 80 x 600 / 800 = 60 and back.
  geometry.update(3, 800, 600, false);
  EXPECT_DOUBLE_EQ(geometry.to_play(80.0), 60.0);
  EXPECT_NEAR(geometry.to_output(60.0f), 80.0f, 1e-4);
  EXPECT_EQ(geometry.previous().ratio_mode, 2);
  geometry.reset();
  EXPECT_EQ(geometry.area().area_w, 800);
  EXPECT_EQ(geometry.area().area_y, 0);
  EXPECT_EQ(geometry.area().ratio_mode, 1);
}

TEST(VolumeSettingThread, BurstIsAppliedOnceWithTheLastValues) {
  std::mutex lock;
  std::vector<std::pair<int, float>> applied;
  mm::VolumeSettingThread thread([&](int kind, float volume) {
    std::lock_guard<std::mutex> guard(lock);
    applied.emplace_back(kind, volume);
  });
  thread.request(2, 0.2f);
  thread.request(2, 0.4f);
  thread.request(2, 0.6f);
  thread.request(3, 0.3f);
  // The count goes up per batch, not per callback: four requests give one application with two
  // calls. Waiting here keeps the request for kind 1 out of the first batch.
  ASSERT_TRUE(
      aro::test::wait_for([&] { return thread.applications() == 1; }, std::chrono::seconds(10)));
  thread.request(1, 0.9f);
  ASSERT_TRUE(
      aro::test::wait_for([&] { return thread.applications() == 2; }, std::chrono::seconds(10)));
  thread.stop();
  std::lock_guard<std::mutex> guard(lock);
  const std::vector<std::pair<int, float>> expected = {{2, 0.6f}, {3, 0.3f}, {1, 0.9f}};
  EXPECT_EQ(applied, expected);
}

TEST(WindowNotifier, GatingOfPlayAndEncodeStates) {
  mm::Window_Notifier notifier;
  std::vector<std::pair<std::string, std::wstring>> sent;
  notifier.set_sink([&](const std::string& target, const std::wstring& payload) {
    sent.emplace_back(target, payload);
  });
  bool attached = false;
  notifier.set_attached([&] { return attached; });

  notifier.play_state(0);
  EXPECT_TRUE(sent.empty());
  attached = true;
  // The message dropped while detached is not replayed: only state 2 arrives.
  notifier.play_state(2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "gui.livewindow.play_state");
  EXPECT_EQ(value(sent[0].second, L"state"), L"2");
  sent.clear();

  // The encoder sends one progress report per 31 pictures: each is forwarded.
  notifier.encode_state(1, 31000);
  notifier.encode_state(1, 62000);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "gui.livewindow.encode_state");
  EXPECT_EQ(value(sent.back().second, L"pts"), L"62000");
  notifier.encode_state(0, -1);
  EXPECT_EQ(value(sent.back().second, L"state"), L"0");
  EXPECT_EQ(value(sent.back().second, L"pts"), L"-1");
}
