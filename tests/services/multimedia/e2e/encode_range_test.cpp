// Encoding a range of the project writes that range: the file starts with
// the range's first picture and its sound.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

struct Range_Case {
  const char* name;
  int mode;
  int clips;  // copies of the clip one after another
  int64_t start_us;
  int64_t end_us;
};

// Flashes and beeps at every whole second of 4 s clips.
const Range_Case RANGE_CASES[] = {
    {"slideshow_from_inside", 1, 1, 1500000, 3500000},
    {"cut_from_inside", 3, 1, 1500000, 3500000},
    {"join_from_inside", 4, 1, 1500000, 3500000},
    {"cut_and_join_from_inside", 5, 1, 1500000, 3500000},
    {"cut_to_the_end", 3, 1, 2500000, -1},
    {"cut_and_join_inside_the_second_clip", 5, 2, 5500000, 7500000},
    {"join_across_two_clips", 4, 2, 3500000, 5500000},
};

class Encode_Range : public Engine_Test, public ::testing::WithParamInterface<Range_Case> {};

TEST_P(Encode_Range, StartsAtTheRange) {
  const Range_Case& c = GetParam();
  const fs::path clip = aro::test::cached_fixture("range_flash_beep.mp4", [](const fs::path& out) {
    return aro::test::make_flash_beep(out, 4.0, 25, 48000, 0.2);
  });
  ASSERT_FALSE(clip.empty());
  request("multimedia.set_mode", L"{\"mode\":\"" + std::to_wstring(c.mode) + L"\"}");
  ASSERT_EQ(ids_of(add(std::vector<fs::path>(c.clips, clip))).size(), static_cast<size_t>(c.clips));

  const fs::path folder = aro::test::make_temp_subdir("range");
  const std::wstring final_state = encode(folder, "out.mp4", c.start_us, c.end_us);
  ASSERT_FALSE(final_state.empty());
  ASSERT_EQ(value(final_state, L"error"), L"");

  const double length_s = ((c.end_us < 0 ? 4000000 * c.clips : c.end_us) - c.start_us) / 1e6;
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.first_video_s, 0, 0.001);
  EXPECT_NEAR(out.first_audio_s, 0, 0.03);
  EXPECT_NEAR(out.video_s, length_s, 0.05);
  EXPECT_NEAR(out.audio_s, length_s, 0.05);

  // The first whole second inside the range flashes and beeps together, at
  // its place in the range.
  Marks marks;
  ASSERT_TRUE(find_marks(folder / "out.mp4", marks));
  const double second = std::ceil(c.start_us / 1e6) - c.start_us / 1e6;
  ASSERT_FALSE(marks.flashes.empty());
  EXPECT_NEAR(marks.flashes.front(), second, 0.041);
  EXPECT_NEAR(nearest(marks.beeps, marks.flashes.front()), marks.flashes.front(), 0.041);
}

INSTANTIATE_TEST_SUITE_P(Ranges, Encode_Range, ::testing::ValuesIn(RANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
