// A clip whose stream carries a display matrix (a phone held upright) is
// shown, thumbnailed and encoded upright, as players show it; the user's own
// turns come on top of the stream's.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/media/thumbnail_record.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

enum class Side { TOP, LEFT, BOTTOM, RIGHT };

const char* side_name(Side side) {
  switch (side) {
    case Side::TOP: return "top";
    case Side::LEFT: return "left";
    case Side::BOTTOM: return "bottom";
    default: return "right";
  }
}

// Which half of a picture is the white one: the picture's middle row and
// column are compared a little way either side of the centre.
Side white_side(int width, int height, const std::function<int(int x, int y)>& luma) {
  const int cx = width / 2;
  const int cy = height / 2;
  const int d = height / 5;
  const int left = luma(cx - d, cy) - luma(cx + d, cy);
  const int top = luma(cx, cy - d) - luma(cx, cy + d);
  if (std::abs(left) > std::abs(top)) return left > 0 ? Side::LEFT : Side::RIGHT;
  return top > 0 ? Side::TOP : Side::BOTTOM;
}

// 320x240 pictures with the upper half white, stored with the display
// matrix the ffmpeg tool writes for a "rotate" tag.
fs::path turned_clip(int degrees) {
  const fs::path plain = aro::test::cached_fixture("upper_white.mp4", [](const fs::path& out) {
    return aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i",
         "color=c=black:size=320x240:rate=25:duration=1,drawbox=x=0:y=0:w=320:h=120:"
         "color=white:t=fill",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", out.string()});
  });
  if (plain.empty()) return {};
  return aro::test::cached_fixture(
      "upper_white_" + std::to_string(degrees) + ".mp4", [&](const fs::path& out) {
        return aro::test::run_ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0",
                                      "rotate=" + std::to_string(degrees), out.string()});
      });
}

struct Turn_Case {
  const char* name;
  int degrees;    // the "rotate" tag of the file
  int user_step;  // a "multimedia.rotate_clips" step (0: none)
  Side shown;     // where the white half is shown, as the ffmpeg tool shows it
};

const Turn_Case TURN_CASES[] = {
    {"none", 0, 0, Side::TOP},
    {"quarter", 90, 0, Side::LEFT},
    {"half", 180, 0, Side::BOTTOM},
    {"three_quarters", 270, 0, Side::RIGHT},
    {"quarter_and_user_anticlockwise", 90, 1, Side::BOTTOM},
    {"quarter_and_user_clockwise", 90, -1, Side::TOP},
};

class Turned_Clip : public Engine_Test, public ::testing::WithParamInterface<Turn_Case> {};

TEST_P(Turned_Clip, IsShownThumbnailedAndEncodedUpright) {
  const Turn_Case& c = GetParam();
  const fs::path file = turned_clip(c.degrees);
  ASSERT_FALSE(file.empty());
  const std::wstring list = add({file});
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0);

  // The thumbnail is made when the clip is added, before any turn of the user.
  const int64_t address = std::stoll(json_list_value(list, L"clips", L"thumbnail_addr"));
  ASSERT_NE(address, 0);
  const auto* thumbnail = reinterpret_cast<const Thumbnail_Record*>(address);
  if (c.user_step == 0) {
    const Side thumbnail_side =
        white_side(thumbnail->width, thumbnail->height, [thumbnail](int x, int y) {
          return thumbnail->pixels[y * thumbnail->bytes_per_line + x * 4 + 1];
        });
    EXPECT_STREQ(side_name(thumbnail_side), side_name(c.shown)) << "thumbnail";
  }
  request("multimedia.release_pointer",
          L"{\"pointers\":[{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" + std::to_wstring(address) +
              L"\"}]}");

  if (c.user_step != 0) {
    ASSERT_EQ(request("multimedia.rotate_clips",
                      L"{\"clips\":[{\"rotate\":\"" + std::to_wstring(c.user_step) +
                          L"\",\"id\":\"" + std::to_wstring(ids[0]) + L"\"}]}"),
              L"confirm");
  }
  const fs::path folder = aro::test::make_temp_subdir("turned");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty());
  ASSERT_EQ(value(final_state, L"error"), L"");
  Gray_Picture picture;
  ASSERT_TRUE(grab_picture(folder / "out.mp4", 0.5, picture));
  const Side encoded_side = white_side(picture.width, picture.height,
                                       [&picture](int x, int y) { return picture.at(x, y); });
  EXPECT_STREQ(side_name(encoded_side), side_name(c.shown)) << "encoded";
}

INSTANTIATE_TEST_SUITE_P(Turns, Turned_Clip, ::testing::ValuesIn(TURN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
