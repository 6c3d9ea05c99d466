// Recordings joined byte for byte into one MPEG-TS file (cat): the file is one
// clip on one clock from its first picture to its last. Every point of it is
// reached at its own time: a cut, a preview from a point and the thumbnail
// show the recording that holds that time, never the other one whose own
// clock gives the same time; and sound that begins only with the second
// recording is kept from where it begins.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/media/thumbnail_record.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;
using namespace std::chrono_literals;

namespace {

constexpr double PART_S = 4.0;
constexpr int FIRST_TONE_HZ = 440;
constexpr int SECOND_TONE_HZ = 660;

// The first recording's pictures are one grey that rises with its time, so
// a picture tells its time; the second's are bright on the left half and
// dark on the right.
int ramp_luma(double t_s) { return static_cast<int>(30 + 40 * t_s); }

bool make_recording(const fs::path& out, const std::string& pictures, const std::string& sound,
                    double length_s) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", pictures};
  if (!sound.empty()) args.insert(args.end(), {"-f", "lavfi", "-i", sound});
  args.insert(args.end(), {"-t", std::to_string(length_s), "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p"});
  if (!sound.empty()) args.insert(args.end(), {"-c:a", "aac"});
  args.insert(args.end(), {"-f", "mpegts", out.string()});
  return aro::test::run_ffmpeg(args);
}

// Two recordings joined byte for byte.
bool join(const fs::path& out, const fs::path& first, const fs::path& second) {
  aro::test::write_file(out, aro::test::read_file(first) + aro::test::read_file(second));
  return true;
}

// The ramp at 320 x 180 with a 440 Hz tone (48 kHz stereo), then the halves
// at 640 x 360 with a 660 Hz tone (44.1 kHz mono).
fs::path ramp_then_halves() {
  return aro::test::cached_fixture("joined_ramp_halves.ts", [](const fs::path& out) {
    const fs::path folder = aro::test::make_temp_subdir("recordings");
    const fs::path first = folder / "ramp.ts";
    const fs::path second = folder / "halves.ts";
    return make_recording(first,
                          "color=c=black:size=320x180:rate=25,geq=lum='30+40*T':cb=128:cr=128",
                          "sine=f=" + std::to_string(FIRST_TONE_HZ) +
                              ":sample_rate=48000,pan=stereo|c0=c0|c1=c0",
                          PART_S) &&
           make_recording(
               second,
               "color=c=black:size=640x360:rate=25,geq=lum='if(lt(X,W/2),235,16)':cb=128:cr=128",
               "sine=f=" + std::to_string(SECOND_TONE_HZ) + ":sample_rate=44100", PART_S) &&
           join(out, first, second);
  });
}

// What a picture of the encoded file shows.
struct Seen {
  bool first = false;   // the first recording's ramp, evenly grey
  bool second = false;  // the second's halves
  int luma = 0;         // in the middle of the picture's left half
};
Seen seen_in(const Gray_Picture& picture) {
  const int y = picture.height / 2;
  const int left = picture.at(picture.width / 2 - picture.width / 8, y);
  const int right = picture.at(picture.width / 2 + picture.width / 8, y);
  return {std::abs(left - right) <= 8 && left > 20, left - right > 100, left};
}

class Joined_Recordings : public Engine_Test {};

struct Cut_Case {
  const char* name;
  int mode;
  double start_s;
  double end_s;
};

const Cut_Case CUT_CASES[] = {
    {"cut_inside_the_first", 3, 1.0, 3.0},
    {"cut_and_join_inside_the_first", 5, 1.0, 3.0},
    {"cut_across_the_join", 3, 3.0, 5.0},
    {"cut_inside_the_second", 3, 5.0, 7.0},
};

class Joined_Cut : public Joined_Recordings, public ::testing::WithParamInterface<Cut_Case> {};

TEST_P(Joined_Cut, HoldsThePicturesAndSoundOfItsOwnTimes) {
  const Cut_Case& c = GetParam();
  const fs::path file = ramp_then_halves();
  ASSERT_FALSE(file.empty());
  request("multimedia.set_mode", L"{\"mode\":\"" + std::to_wstring(c.mode) + L"\"}");
  ASSERT_EQ(ids_of(add({file})).size(), 1u);

  const fs::path folder = aro::test::make_temp_subdir("joined_cut");
  const std::wstring final_state = encode(folder, "cut.mp4", static_cast<int64_t>(c.start_s * 1e6),
                                          static_cast<int64_t>(c.end_s * 1e6));
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  ASSERT_EQ(value(final_state, L"error"), L"");
  const fs::path out = folder / "cut.mp4";
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(out, figures));
  EXPECT_NEAR(figures.video_s, c.end_s - c.start_s, 0.1);
  EXPECT_NEAR(figures.audio_s, c.end_s - c.start_s, 0.1);

  for (double at_s = 0.1; at_s < c.end_s - c.start_s - 0.05; at_s += 0.3) {
    const double file_s = c.start_s + at_s;
    SCOPED_TRACE(file_s);
    Gray_Picture picture;
    ASSERT_TRUE(grab_picture(out, at_s, picture));
    const Seen seen = seen_in(picture);
    if (file_s < PART_S - 0.05) {
      EXPECT_TRUE(seen.first) << "luma " << seen.luma;
      EXPECT_NEAR(seen.luma, ramp_luma(file_s), 6);
    } else if (file_s > PART_S + 0.1) {
      EXPECT_TRUE(seen.second) << "luma " << seen.luma;
    }
  }
  const double join_s = PART_S - c.start_s;
  if (join_s > 0.4) {
    EXPECT_GT(
        aro::test::tone_share(out, FIRST_TONE_HZ, 0.1, std::min(join_s, c.end_s - c.start_s) - 0.2),
        0.8);
  }
  if (c.end_s - PART_S > 0.4) {
    EXPECT_GT(aro::test::tone_share(out, SECOND_TONE_HZ, std::max(join_s, 0.0) + 0.2,
                                    c.end_s - c.start_s - 0.1),
              0.8);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, Joined_Cut, ::testing::ValuesIn(CUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Joined_Recordings, TheThumbnailIsTheFilesFirstPicture) {
  const fs::path file = ramp_then_halves();
  ASSERT_FALSE(file.empty());
  const std::wstring list = add({file});
  ASSERT_EQ(ids_of(list).size(), 1u);
  const int64_t address = std::stoll(json_list_value(list, L"clips", L"thumbnail_addr"));
  ASSERT_NE(address, 0);
  const auto* thumbnail = reinterpret_cast<const Thumbnail_Record*>(address);
  // Green of the middle row, a quarter in from each side: the ramp's start
  // is dark and even, the halves are not.
  const auto green = [thumbnail](int x) {
    return int(thumbnail->pixels[(thumbnail->height / 2) * thumbnail->bytes_per_line + x * 4 + 1]);
  };
  const int left = green(thumbnail->width / 4);
  const int right = green(thumbnail->width * 3 / 4);
  EXPECT_LT(left, 60);
  EXPECT_NEAR(left, right, 8);
  request("multimedia.release_pointer",
          L"{\"pointers\":[{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" + std::to_wstring(address) +
              L"\"}]}");
}

TEST_F(Joined_Recordings, APreviewFromInsideTheFirstRecordingShowsItsPictures) {
  const fs::path file = ramp_then_halves();
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(ids_of(add({file})).size(), 1u);
  set_receiver(true);
  ASSERT_EQ(request("multimedia.play_start", L"{\"start_pos\":\"3000000\",\"end_pos\":\"-1\"}"),
            L"confirm");
  // Pictures up to the join, played from 3 s.
  const bool played = aro::test::wait_for(
      [&] {
        const auto shown = receiver_.shown();
        return !shown.empty() && shown.back().time_us >= 3800000;
      },
      30s);
  request("multimedia.play_stop");
  set_receiver(false);
  ASSERT_TRUE(played);
  const std::vector<Frame_Receiver::Shown> shown = receiver_.shown();
  EXPECT_NEAR(shown.front().time_us, 3000000, 80000);
  for (const Frame_Receiver::Shown& picture : shown) {
    if (picture.time_us >= 3900000) break;
    SCOPED_TRACE(picture.time_us);
    // The ramp's luma as the preview's grey (limited range to full).
    const double luma = ramp_luma(picture.time_us / 1e6);
    EXPECT_NEAR(picture.middle_grey, (luma - 16) * 255 / 219, 10);
  }
}

// Pictures alone, then pictures with sound: the sound is kept from where it
// begins, silence before it, whether the file's head lists it or not.
struct Added_Case {
  const char* name;
  double first_s;  // the first recording's length
};

const Added_Case ADDED_CASES[] = {
    {"after_a_short_recording", 4.0},
    {"after_a_long_recording", 12.0},
};

class Stream_Added : public Engine_Test, public ::testing::WithParamInterface<Added_Case> {};

TEST_P(Stream_Added, SoundThatBeginsWithTheSecondRecordingIsKept) {
  const Added_Case& c = GetParam();
  const fs::path file = aro::test::cached_fixture(
      std::string("joined_sound_added_") + c.name + ".ts", [&c](const fs::path& out) {
        const fs::path folder = aro::test::make_temp_subdir("added");
        const std::string pictures = "testsrc2=size=320x180:rate=25";
        return make_recording(folder / "mute.ts", pictures, "", c.first_s) &&
               make_recording(folder / "toned.ts", pictures,
                              "sine=f=" + std::to_string(FIRST_TONE_HZ) + ":sample_rate=48000",
                              PART_S) &&
               join(out, folder / "mute.ts", folder / "toned.ts");
      });
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(ids_of(add({file})).size(), 1u);

  const fs::path folder = aro::test::make_temp_subdir("added_out");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  ASSERT_EQ(value(final_state, L"error"), L"");
  const fs::path out = folder / "out.mp4";
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(out, figures));
  const double length_s = c.first_s + PART_S;
  EXPECT_NEAR(figures.video_s, length_s, 0.1);
  ASSERT_TRUE(figures.has_audio) << "the sound was dropped";
  EXPECT_NEAR(figures.audio_s, length_s, 0.1);
  EXPECT_LT(aro::test::tone_share(out, FIRST_TONE_HZ, 0.2, c.first_s - 0.2), 0.1);
  EXPECT_GT(aro::test::tone_share(out, FIRST_TONE_HZ, c.first_s + 0.2, length_s - 0.2), 0.8);
}

INSTANTIATE_TEST_SUITE_P(Joined, Stream_Added, ::testing::ValuesIn(ADDED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
