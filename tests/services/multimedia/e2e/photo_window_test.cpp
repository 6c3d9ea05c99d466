// A slide-show of many photos keeps only a window of decoded photo pictures
// while it is added, played and encoded, and every picture still shows the
// right photo at the right time, photos read again after leaving the window
// included.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "services/multimedia/decoder/photo_window.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
namespace mm = mev::svc::multimedia;
using namespace aro::test::e2e;

namespace {

constexpr int PHOTOS = 12;
constexpr std::size_t WINDOW = 3;
constexpr int64_t PHOTO_US = 500000;

// Photo i is the plain grey 20 + 18 i.
int grey_of(int photo) { return 20 + 18 * photo; }
// The luma the encoded file holds for a grey (limited range).
int luma_of(int grey) { return 16 + (grey * 219 + 127) / 255; }

class Photo_Window_E2E : public Engine_Test {
 protected:
  void SetUp() override {
    Engine_Test::SetUp();
    if (IsSkipped()) return;
    saved_capacity_ = window().capacity();
    window().set_capacity(WINDOW);
    window().reset_most_held();
  }
  void TearDown() override {
    Engine_Test::TearDown();
    window().set_capacity(saved_capacity_);
  }
  static mm::Photo_Window& window() { return mm::Photo_Window::instance(); }

  std::size_t saved_capacity_ = 0;
};

// The photo a grey shows (-1 when none is within tolerance).
int photo_of(int value, bool luma) {
  for (int i = 0; i < PHOTOS; ++i) {
    const int expected = luma ? luma_of(grey_of(i)) : grey_of(i);
    if (std::abs(value - expected) <= 3) return i;
  }
  return -1;
}

int photo_at(const fs::path& file, double at_s, double* time_s) {
  Gray_Picture picture;
  if (!grab_picture(file, at_s, picture)) return -2;
  if (time_s != nullptr) *time_s = picture.time_s;
  return photo_of(picture.at(picture.width / 2, picture.height / 2), true);
}

TEST_F(Photo_Window_E2E, PlaysAndEncodesEveryPhotoAtItsTimeHoldingOnlyTheWindow) {
  const fs::path dir = aro::test::make_temp_subdir("photo-window");
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                     "color=size=320x240:rate=1:duration=" +
                                         std::to_string(PHOTOS) + ",format=gray,geq=lum=20+18*N",
                                     "-start_number", "0", (dir / "p%02d.png").string()}));
  std::vector<fs::path> photos;
  for (int i = 0; i < PHOTOS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.png", i);
    photos.push_back(dir / name);
  }
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  const std::vector<int> ids = ids_of(add(photos));
  ASSERT_EQ(ids.size(), static_cast<size_t>(PHOTOS));
  for (int id : ids) {
    ASSERT_EQ(request("multimedia.set_image_fade",
                      L"{\"fade_id\":\"-1\",\"clip_id\":\"" + std::to_wstring(id) + L"\"}"),
              L"confirm");
  }
  ASSERT_NE(request("multimedia.set_images_duration",
                    L"{\"duration\":\"" + std::to_wstring(PHOTO_US) + L"\",\"all\":\"1\"}"),
            L"error");
  EXPECT_LE(window().most_held(), WINDOW) << "after the add";

  // The preview: every picture shows the photo of its time.
  ASSERT_TRUE(play_whole());
  const auto shown = receiver_.shown();
  ASSERT_GE(shown.size(), static_cast<size_t>(PHOTOS));
  std::vector<bool> seen(PHOTOS, false);
  for (const auto& picture : shown) {
    const int expected = static_cast<int>(picture.time_us / PHOTO_US);
    if (expected >= PHOTOS) continue;
    EXPECT_EQ(photo_of(picture.middle_grey, false), expected)
        << "preview at " << picture.time_us << " us, grey " << picture.middle_grey;
    seen[expected] = true;
  }
  for (int i = 0; i < PHOTOS; ++i) EXPECT_TRUE(seen[i]) << "photo " << i << " never shown";
  EXPECT_LE(window().most_held(), WINDOW) << "after the play";

  // The encode: each photo from its first picture to its last.
  const fs::path out = aro::test::make_temp_subdir("photo-window-out");
  std::wstring state = encode(out, "all.mp4");
  ASSERT_EQ(value(state, L"state"), L"0");
  ASSERT_EQ(value(state, L"error"), L"");
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(out / "all.mp4", figures));
  ASSERT_GT(figures.pictures, 0);
  EXPECT_NEAR(figures.video_s, PHOTOS * PHOTO_US / 1e6, 0.05);
  const double frame_s = figures.video_s / figures.pictures;
  for (int i = 0; i < PHOTOS; ++i) {
    SCOPED_TRACE("photo " + std::to_string(i));
    const double begin_s = i * PHOTO_US / 1e6;
    double time_s = -1;
    EXPECT_EQ(photo_at(out / "all.mp4", begin_s, &time_s), i);
    EXPECT_NEAR(time_s, begin_s, 1e-3);
    const double last_s = begin_s + PHOTO_US / 1e6 - frame_s;
    EXPECT_EQ(photo_at(out / "all.mp4", last_s - 1e-3, &time_s), i);
    EXPECT_NEAR(time_s, last_s, 1e-3);
  }
  EXPECT_LE(window().most_held(), WINDOW) << "after the encode";

  // Back to the start: photos long out of the window are decoded again.
  state = encode(out, "again.mp4", PHOTO_US, 3 * PHOTO_US);
  ASSERT_EQ(value(state, L"error"), L"");
  EXPECT_EQ(photo_at(out / "again.mp4", 0.5 * PHOTO_US / 1e6, nullptr), 1);
  EXPECT_EQ(photo_at(out / "again.mp4", 1.5 * PHOTO_US / 1e6, nullptr), 2);
  EXPECT_LE(window().most_held(), WINDOW) << "after the second encode";
}

}  // namespace
