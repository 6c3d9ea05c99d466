// Clips cut off part-way (a download that stopped, a copy that failed)
// encode to what they hold: Matroska and WebM files lose their index with
// their end, so the engine cannot seek in them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

struct Cut_Case {
  const char* name;
  const char* container;  // "webm" or "mkv"
  int percent;            // how much of the file is left
};

const Cut_Case CUT_CASES[] = {
    {"webm_20", "webm", 20}, {"webm_50", "webm", 50}, {"webm_99", "webm", 99},
    {"mkv_20", "mkv", 20},   {"mkv_50", "mkv", 50},   {"mkv_99", "mkv", 99},
};

// 120 pictures and sound, whole.
fs::path whole_clip(const std::string& container) {
  return aro::test::cached_fixture("whole." + container, [&](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.frame_rate = "30";
    spec.duration_s = 4.0;
    spec.audio_rate = 48000;
    if (container == "webm") {
      spec.video_codec = "libvpx";
      spec.audio_codec = "libopus";
      spec.extra_args = {"-deadline", "realtime", "-b:v", "400k"};
    }
    return aro::test::make_clip(out, spec);
  });
}

class Encode_Cut_Clip : public Engine_Test, public ::testing::WithParamInterface<Cut_Case> {};

TEST_P(Encode_Cut_Clip, EncodesTheDecodablePicturesOrReportsAnError) {
  const Cut_Case& c = GetParam();
  const fs::path whole = whole_clip(c.container);
  ASSERT_FALSE(whole.empty());
  const fs::path folder = aro::test::make_temp_subdir("cut");
  const fs::path cut = folder / (std::string("cut.") + c.container);
  std::string bytes = aro::test::read_file(whole);
  bytes.resize(bytes.size() * c.percent / 100);
  aro::test::write_file(cut, bytes);
  Stream_Figures source;
  ASSERT_TRUE(read_streams(cut, source));
  ASSERT_GT(source.pictures, 0);

  const std::vector<int> ids = ids_of(add({cut}));
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the cut clip was not opened";

  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  RecordProperty("source_pictures", source.pictures);
  if (!value(final_state, L"error").empty()) {
    RecordProperty("error", aro::test::e2e::narrow(value(final_state, L"error")));
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    return;
  }
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  RecordProperty("encoded_pictures", out.pictures);
  // Every picture the cut file holds, give or take the one cut in half.
  EXPECT_GE(out.pictures, source.pictures - 1) << "of " << source.pictures;
  EXPECT_LE(out.pictures, source.pictures + 1);
  EXPECT_TRUE(out.has_audio);
}

INSTANTIATE_TEST_SUITE_P(Cut, Encode_Cut_Clip, ::testing::ValuesIn(CUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
