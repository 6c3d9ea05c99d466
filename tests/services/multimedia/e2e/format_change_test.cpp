// Files whose pictures or sound change their format part-way, as a recorder
// that restarts or a stream dump makes them (two recordings joined byte for
// byte): the second part's pictures, larger or smaller, are scaled into the
// box the first part's take in the project's frame, and its sound plays on,
// in the encode and the preview, from MPEG-TS and from a Matroska copy of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

constexpr double PART_S = 1.5;
constexpr int FIRST_TONE_HZ = 440;
constexpr int SECOND_TONE_HZ = 660;

// One recording: testsrc2 at a size, a tone in a sound format.
struct Part {
  int width;
  int height;
  int tone_hz;
  int audio_rate;
  int audio_channels;
};

struct Change_Case {
  const char* name;
  Part first;
  Part second;
  const char* audio_codec;  // the sound's codec in both parts
  const char* container;    // "ts": the joined recordings; "mkv": a stream copy of them
  // Whether the file still holds the second part's tone: a Matroska copy
  // keeps one sound set-up for both parts, with which no decoder (the
  // ffmpeg tool's neither) reads the second part's sound as it was.
  bool second_tone_kept = true;
};

const Part SMALL{320, 180, FIRST_TONE_HZ, 48000, 2};
const Part LARGE{640, 360, FIRST_TONE_HZ, 48000, 2};
const Part WIDE{1280, 720, FIRST_TONE_HZ, 48000, 2};
const Part SMALL_MONO{320, 180, SECOND_TONE_HZ, 44100, 1};

Part with_tone(Part part, int tone_hz) {
  part.tone_hz = tone_hz;
  return part;
}

const Change_Case CHANGE_CASES[] = {
    {"ts_size_up", SMALL, with_tone(LARGE, SECOND_TONE_HZ), "aac", "ts"},
    {"ts_size_down", LARGE, with_tone(SMALL, SECOND_TONE_HZ), "aac", "ts"},
    {"ts_size_down_in_a_full_frame", WIDE, with_tone(LARGE, SECOND_TONE_HZ), "aac", "ts"},
    {"ts_sound_aac_to_mono", SMALL, SMALL_MONO, "aac", "ts"},
    {"ts_sound_mp2_to_mono", SMALL, SMALL_MONO, "mp2", "ts"},
    {"mkv_size_up", SMALL, with_tone(LARGE, SECOND_TONE_HZ), "aac", "mkv"},
    {"mkv_size_down", LARGE, with_tone(SMALL, SECOND_TONE_HZ), "aac", "mkv"},
    {"mkv_sound_aac_to_mono", SMALL, SMALL_MONO, "aac", "mkv", false},
};

// One recording as MPEG-TS; with pictures false, its sound alone.
bool make_part(const fs::path& out, const Part& part, const std::string& audio_codec,
               bool pictures = true) {
  std::vector<std::string> args = {
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=" + std::to_string(part.width) + "x" + std::to_string(part.height) +
          ":rate=25",
      "-f",
      "lavfi",
      "-i",
      "sine=f=" + std::to_string(part.tone_hz) + ":sample_rate=" + std::to_string(part.audio_rate),
      "-t",
      std::to_string(PART_S),
      "-c:v",
      "libx264",
      "-preset",
      "ultrafast",
      "-pix_fmt",
      "yuv420p",
      "-c:a",
      audio_codec,
      "-ar",
      std::to_string(part.audio_rate),
      "-ac",
      std::to_string(part.audio_channels),
      "-f",
      "mpegts",
      out.string()};
  if (!pictures) args.insert(args.end() - 3, "-vn");
  return aro::test::run_ffmpeg(args);
}

// Two recordings joined byte for byte.
bool join_parts(const fs::path& out, const Part& first, const Part& second,
                const std::string& audio_codec, bool pictures = true) {
  const fs::path folder = aro::test::make_temp_subdir("parts");
  const fs::path one = folder / "first.ts";
  const fs::path two = folder / "second.ts";
  if (!make_part(one, first, audio_codec, pictures) ||
      !make_part(two, second, audio_codec, pictures))
    return false;
  aro::test::write_file(out, aro::test::read_file(one) + aro::test::read_file(two));
  return true;
}

fs::path joined_file(const Change_Case& c) {
  return aro::test::cached_fixture(
      std::string("change_") + c.name + "." + c.container, [&c](const fs::path& out) {
        if (std::string(c.container) == "ts")
          return join_parts(out, c.first, c.second, c.audio_codec);
        const fs::path ts = aro::test::make_temp_subdir("joined") / "joined.ts";
        return join_parts(ts, c.first, c.second, c.audio_codec) &&
               aro::test::run_ffmpeg({"-i", ts.string(), "-c", "copy", out.string()});
      });
}

// Where a picture's content lies in the frame: the bounds of what is not
// black (the engine pads a picture that does not fill the frame).
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
};
Box content_box(const Gray_Picture& picture) {
  Box box;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.at(x, y) <= 24) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (x > box.right) box.right = x;
      if (box.top < 0) box.top = y;
      box.bottom = y;
    }
  }
  return box;
}

class Format_Change : public Engine_Test, public ::testing::WithParamInterface<Change_Case> {};

TEST_P(Format_Change, EncodesTheWholeFileWithTheSecondPartScaledAndSounding) {
  const Change_Case& c = GetParam();
  const fs::path file = joined_file(c);
  ASSERT_FALSE(file.empty());
  const std::vector<int> ids = ids_of(add({file}));
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the joined file was not opened";

  const fs::path folder = aro::test::make_temp_subdir("change");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  ASSERT_EQ(value(final_state, L"error"), L"");
  const fs::path out = folder / "out.mp4";
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(out, figures));
  EXPECT_NEAR(figures.video_s, 2 * PART_S, 0.1);
  EXPECT_NEAR(figures.audio_s, 2 * PART_S, 0.1);

  // The first part is fitted into the frame (never made larger), centred;
  // the second fills the same box, whether its pictures are larger or
  // smaller: neither is drawn at its own size.
  for (const double at_s : {0.5, PART_S + 0.6}) {
    SCOPED_TRACE(at_s);
    Gray_Picture picture;
    ASSERT_TRUE(grab_picture(out, at_s, picture));
    ASSERT_EQ(picture.width, figures.width);
    const double fit = std::min(
        {1.0, double(picture.width) / c.first.width, double(picture.height) / c.first.height});
    const Box box = content_box(picture);
    EXPECT_NEAR(box.right - box.left + 1, c.first.width * fit, 6);
    EXPECT_NEAR(box.bottom - box.top + 1, c.first.height * fit, 6);
    EXPECT_NEAR(box.left, picture.width - 1 - box.right, 4);
    EXPECT_NEAR(box.top, picture.height - 1 - box.bottom, 4);
  }
  // Each part's tone sounds in its own part.
  EXPECT_GT(aro::test::tone_share(out, c.first.tone_hz, 0.2, PART_S - 0.2), 0.5);
  if (c.second_tone_kept) {
    EXPECT_GT(aro::test::tone_share(out, c.second.tone_hz, PART_S + 0.2, 2 * PART_S - 0.2), 0.5);
  }
}

TEST_P(Format_Change, PreviewPlaysTheWholeFileAtOneSize) {
  const Change_Case& c = GetParam();
  const fs::path file = joined_file(c);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(ids_of(add({file})).size(), 1u);
  ASSERT_TRUE(play_whole());

  const std::vector<Frame_Receiver::Shown> shown = receiver_.shown();
  ASSERT_GT(shown.size(), 10u);
  for (const Frame_Receiver::Shown& picture : shown) {
    ASSERT_EQ(picture.width, shown.front().width) << picture.time_us;
    ASSERT_EQ(picture.height, shown.front().height) << picture.time_us;
    // Both parts fill one box.
    ASSERT_NEAR(picture.content_width, shown.front().content_width, 6) << picture.time_us;
  }
  EXPECT_GE(shown.back().time_us, static_cast<int64_t>((2 * PART_S - 0.2) * 1e6));
}

// Music whose sound changes its rate and channels part-way plays on
// through the change under the clip.
TEST_F(Engine_Test, MusicWhoseSoundChangesFormatPlaysOnThroughTheChange) {
  const fs::path music = aro::test::cached_fixture("change_music.ts", [](const fs::path& out) {
    return join_parts(out, SMALL, SMALL_MONO, "aac", false);
  });
  const fs::path clip = aro::test::cached_fixture("change_mute.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.width = 320;
    spec.height = 180;
    spec.duration_s = 2 * PART_S;
    spec.audio_rate = 0;
    return aro::test::make_clip(out, spec);
  });
  ASSERT_FALSE(music.empty() || clip.empty());
  ASSERT_EQ(ids_of(add({clip})).size(), 1u);
  ASSERT_EQ(request("multimedia.set_effects",
                    L"{\"global\":\"1\",\"effect_name\":\"music\",\"uuid\":\"m1\","
                    L"\"file_path\":\"" +
                        wide(music) + L"\"}"),
            L"confirm");

  const fs::path folder = aro::test::make_temp_subdir("change_music");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  ASSERT_EQ(value(final_state, L"error"), L"");
  const fs::path out = folder / "out.mp4";
  EXPECT_GT(aro::test::tone_share(out, FIRST_TONE_HZ, 0.2, PART_S - 0.2), 0.5);
  EXPECT_GT(aro::test::tone_share(out, SECOND_TONE_HZ, PART_S + 0.2, 2 * PART_S - 0.2), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Joined, Format_Change, ::testing::ValuesIn(CHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
