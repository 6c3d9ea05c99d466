// A cut keeps its source's picture bit rate in every container, also in
// those that list no rate per stream (MPEG-TS, Matroska, WebM): the saved
// pictures are never written at the sound's rate. The sound is of a kind
// whose rate its own header tells (AAC in MPEG-TS, AC-3, Vorbis), as a
// camera's is.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

struct Cut_Rate_Case {
  const char* file;
  const char* video_codec;
  const char* audio_codec;
};

const Cut_Rate_Case CUT_RATE_CASES[] = {
    {"cut_rate.ts", "libx264", "aac"},  {"cut_rate.m2ts", "libx264", "ac3"},
    {"cut_rate.mkv", "libx264", "ac3"}, {"cut_rate.webm", "libvpx", "libvorbis"},
    {"cut_rate.mov", "libx264", "aac"}, {"cut_rate.mp4", "libx264", "aac"},
};

class Cut_Bit_Rate : public Engine_Test, public ::testing::WithParamInterface<Cut_Rate_Case> {};

TEST_P(Cut_Bit_Rate, KeepsTheSourcesPictureRate) {
  const Cut_Rate_Case& c = GetParam();
  // Noisy pictures at 1.5 Mbit/s beside sound at 128 kbit/s.
  const fs::path clip = aro::test::cached_fixture(c.file, [&](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.width = 640;
    spec.height = 360;
    spec.duration_s = 4.0;
    spec.video_codec = c.video_codec;
    spec.audio_codec = c.audio_codec;
    spec.audio_rate = 48000;
    spec.gop = 50;
    spec.extra_args = {"-vf",      "noise=alls=12:allf=t",
                       "-b:v",     "1500k",
                       "-maxrate", "1500k",
                       "-bufsize", "1500k",
                       "-b:a",     "128k"};
    return aro::test::make_clip(out, spec);
  });
  ASSERT_FALSE(clip.empty());
  const double source = picture_bit_rate(clip);
  ASSERT_GT(source, 750000);

  request("multimedia.set_mode", L"{\"mode\":\"3\"}");
  ASSERT_EQ(ids_of(add({clip})).size(), 1u);
  const fs::path folder = aro::test::make_temp_subdir("cut_rate");
  const std::wstring final_state = encode(folder, "out.mp4", 500000, 3500000);
  ASSERT_FALSE(final_state.empty());
  ASSERT_EQ(value(final_state, L"error"), L"");

  const double saved = picture_bit_rate(folder / "out.mp4");
  EXPECT_GT(saved, source / 2) << "source " << source;
  EXPECT_LT(saved, source * 2) << "source " << source;
}

INSTANTIATE_TEST_SUITE_P(Containers, Cut_Bit_Rate, ::testing::ValuesIn(CUT_RATE_CASES),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
