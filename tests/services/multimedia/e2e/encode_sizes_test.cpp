// Projects whose output width is not a multiple of 16 (8 more, or odd
// sizes) encode end to end: every picture passes the conversions of the
// transitions, the photos and the kept last picture at that size.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json/json_document.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

struct Size_Case {
  const char* name;
  int width;
  int height;
  bool picture;  // a still picture, else a clip with sound
  int out_width;
  int out_height;
};

// The output is 16:9 at the source's height, its sides rounded to 8.
const Size_Case SIZE_CASES[] = {
    {"picture_640x480", 640, 480, true, 856, 480}, {"clip_720x480", 720, 480, false, 856, 480},
    {"clip_854x480", 854, 480, false, 856, 480},   {"picture_800x600", 800, 600, true, 1064, 600},
    {"clip_862x484", 862, 484, false, 864, 488},   {"clip_1280x720", 1280, 720, false, 1280, 720},
};

fs::path source(const Size_Case& c) {
  const std::string name = std::string("sizes_") + c.name + (c.picture ? ".png" : ".mp4");
  return aro::test::cached_fixture(name, [&c](const fs::path& out) {
    if (c.picture) return aro::test::make_image(out, c.width, c.height);
    aro::test::Clip_Spec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.duration_s = 0.6;
    return aro::test::make_clip(out, spec);
  });
}

class Encode_Sizes : public Engine_Test, public ::testing::WithParamInterface<Size_Case> {};

// Two of the same source with a transition between them: the second's first
// pictures blend from the first's last one.
TEST_P(Encode_Sizes, EncodesEveryPictureAtTheOutputSize) {
  const Size_Case& c = GetParam();
  const fs::path file = source(c);
  ASSERT_FALSE(file.empty());
  const std::vector<int> ids = ids_of(add({file, file}));
  ASSERT_EQ(ids.size(), 2u);
  if (c.picture) {
    ASSERT_EQ(
        request("multimedia.set_images_duration", L"{\"duration\":\"1000000\",\"all\":\"1\"}"),
        L"confirm");
  }
  ASSERT_EQ(request("multimedia.set_image_fade",
                    L"{\"fade_id\":\"3\",\"clip_id\":\"" + std::to_wstring(ids[1]) + L"\"}"),
            L"confirm");

  const fs::path folder = aro::test::make_temp_subdir("sizes");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");

  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "out.mp4", figures));
  EXPECT_EQ(figures.width, c.out_width);
  EXPECT_EQ(figures.height, c.out_height);
  // Pictures at the project's frame rate: 10 a second for still pictures
  // shown 1 s each, 25 for the 0.6 s clips.
  EXPECT_EQ(figures.pictures, c.picture ? 20 : 30);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Encode_Sizes, ::testing::ValuesIn(SIZE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture too small to show and a file of sound alone are listed as files
// that could not be opened; the rest of the project encodes.
TEST_F(Engine_Test, FilesAProjectCannotShowAreListedAsFailedOpenings) {
  const fs::path dot = aro::test::cached_fixture("sizes_dot.png", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-vf", "scale=1:1",
                                  "-frames:v", "1", "-pix_fmt", "rgb24", out.string()});
  });
  const fs::path sound = aro::test::cached_fixture("sizes_sound.m4a", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.video_codec.clear();
    spec.duration_s = 1.0;
    return aro::test::make_clip(out, spec);
  });
  const fs::path picture = aro::test::cached_fixture("sizes_picture.png", [](const fs::path& out) {
    return aro::test::make_image(out, 320, 240);
  });
  ASSERT_FALSE(dot.empty() || sound.empty() || picture.empty());

  const std::wstring list = add({dot, sound, picture});
  EXPECT_EQ(ids_of(list).size(), 3u);
  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(list) && document.select(L"clips"));
  int refused = 0;
  do {
    if (document.item_int(L"id") != -1) continue;
    ++refused;
    EXPECT_EQ(document.item_string(L"duration"), L"");
    EXPECT_EQ(document.item_string(L"thumbnail_addr"), L"");
  } while (document.next());
  EXPECT_EQ(refused, 2);

  const fs::path folder = aro::test::make_temp_subdir("sizes_refused");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  EXPECT_TRUE(fs::exists(folder / "out.mp4"));
}

}  // namespace
