// A long slide-show of transparent photos among others: whatever colour
// their transparent pixels hold never shows, neither in a photo nor in the
// blurred copy of it that fills the sides, in any photo of the show (later
// ones decoded again after leaving the window of kept pictures included).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

constexpr int PHOTOS = 20;
constexpr double PHOTO_S = 4.0;

// Transparent everywhere but a blue middle; the transparent pixels hold a
// vivid yellow (green in the palette kind). Stored in three ways: 8-bit,
// 16-bit and a palette.
std::string transparent_photo(const std::string& format) {
  const std::string inside = "between(X,W/3,2*W/3)*between(Y,H/3,2*H/3)";
  return "color=c=black:size=800x600:d=0.04,format=rgba,geq=r='if(" + inside + ",30,253)':g='if(" +
         inside + ",60,217)':b='if(" + inside + ",200,2)':a='if(" + inside + ",255,0)'" + format;
}

class Transparent_Show : public Engine_Test {};

TEST_F(Transparent_Show, NoPhotoShowsTheColourItsTransparentPixelsHold) {
  const fs::path dir = aro::test::make_temp_subdir("transparent-show");
  const std::string kinds[] = {
      ",format=rgba", ",format=rgba64be",
      ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse"};
  std::vector<fs::path> photos;
  for (int i = 0; i < PHOTOS; ++i) {
    // The odd photos are the transparent ones, the last one among them.
    const bool transparent = i % 2 == 1;
    const fs::path photo = dir / ("p" + std::to_string(100 + i) + (transparent ? ".png" : ".jpg"));
    const std::string source =
        transparent ? transparent_photo(kinds[(i / 2) % 3]) : "color=c=0x208020:size=1280x720";
    ASSERT_TRUE(aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i", source, "-frames:v", "1", "-update", "1", photo.string()}));
    photos.push_back(photo);
  }
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  ASSERT_EQ(ids_of(add(photos)).size(), photos.size());
  const fs::path out = aro::test::make_temp_subdir("transparent-show-out");
  const std::wstring state = encode(out, "show.mp4");
  ASSERT_EQ(value(state, L"error"), L"");

  std::vector<double> times;
  for (int i = 1; i < PHOTOS; i += 2) times.push_back((i + 0.5) * PHOTO_S);
  times.push_back(78.0);
  std::sort(times.begin(), times.end());
  std::vector<Gray_Picture> pictures;
  ASSERT_TRUE(grab_pictures(out / "show.mp4", times, pictures));
  for (const Gray_Picture& picture : pictures) {
    SCOPED_TRACE(picture.time_s);
    // The 4:3 photo stands in the middle of the wider frame; the sides are
    // its blurred copy: black and dark blue, never the yellow (luma ~190).
    const int fitted = picture.height * 4 / 3;
    const int side = (picture.width - fitted) / 2;
    ASSERT_GT(side, 8);
    int brightest = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < side - 4; ++x) {
        brightest = std::max<int>(brightest, picture.at(x, y));
        brightest = std::max<int>(brightest, picture.at(picture.width - 1 - x, y));
      }
    }
    EXPECT_LT(brightest, 110) << "the hidden colour shows beside the photo";
    // The photo's own transparent corner is black too.
    EXPECT_LT(static_cast<int>(picture.at(side + 8, 8)), 40);
  }
}

}  // namespace
