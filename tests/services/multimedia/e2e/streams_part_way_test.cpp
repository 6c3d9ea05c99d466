// Streams that begin, end or change codec part-way through a file (a
// recorder that stops its pictures, recordings joined with cat whose
// streams differ): the clip holds what the file holds as the ffmpeg tool
// decodes it, its length is what decodes, a save holds it and reports
// success, and a preview reaches its end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

constexpr int TONE_HZ = 440;

// One recording as MPEG-TS of `length_s`: pictures (codec empty: none) on
// PID 0x100 unless said, a tone (sound false: none) on PID 0x101, a key
// picture every `gop` pictures.
struct Recording {
  double length_s = 4.0;
  std::string pictures = "libx264";
  bool sound = true;
  int gop = 50;
  double pictures_s = 0;  // the pictures stop here (0: with the sound)
  int picture_pid = 0x100;
};

constexpr int SOUND_PID = 0x101;

bool make_recording(const fs::path& out, const Recording& r) {
  std::vector<std::string> args;
  int output_stream = 0;
  if (!r.pictures.empty()) {
    std::string source = "testsrc2=size=320x180:rate=25";
    if (r.pictures_s > 0) source += ":duration=" + std::to_string(r.pictures_s);
    args.insert(args.end(), {"-f", "lavfi", "-i", source});
  }
  if (r.sound) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "sine=f=" + std::to_string(TONE_HZ) + ":sample_rate=48000"});
  }
  if (!r.pictures.empty()) {
    args.insert(
        args.end(),
        {"-c:v", r.pictures, "-g", std::to_string(r.gop), "-pix_fmt", "yuv420p", "-streamid",
         std::to_string(output_stream++) + ":" + std::to_string(r.picture_pid)});
    if (r.pictures == "libx264") args.insert(args.end(), {"-preset", "ultrafast"});
  }
  if (r.sound) {
    args.insert(args.end(), {"-c:a", "aac", "-streamid",
                             std::to_string(output_stream++) + ":" + std::to_string(SOUND_PID)});
  }
  args.insert(args.end(), {"-t", std::to_string(r.length_s), "-f", "mpegts", out.string()});
  return aro::test::run_ffmpeg(args);
}

// The recordings joined byte for byte.
fs::path joined_file(const std::string& name, const std::vector<Recording>& recordings) {
  return aro::test::cached_fixture(name, [&](const fs::path& out) {
    const fs::path folder = aro::test::make_temp_subdir("part_way");
    std::string bytes;
    for (size_t i = 0; i < recordings.size(); ++i) {
      const fs::path part = folder / ("part" + std::to_string(i) + ".ts");
      if (!make_recording(part, recordings[i])) return false;
      bytes += aro::test::read_file(part);
    }
    aro::test::write_file(out, bytes);
    return true;
  });
}

// The sound the ffmpeg tool decodes of a file, into MP4 (its pictures left
// out: where they change codec the tool's times for them are nonsense).
bool tool_sound(const fs::path& file, Stream_Figures& figures) {
  const fs::path out = aro::test::make_temp_subdir("tool") / "tool.mp4";
  return aro::test::run_ffmpeg({"-i", file.string(), "-vn", "-c:a", "aac", out.string()}) &&
         read_streams(out, figures);
}

struct Part_Way_Case {
  const char* name;
  std::vector<Recording> recordings;
  double length_s;    // what decodes: the clip's length
  double pictures_s;  // where the pictures that decode end
};

// The pictures stop part-way: a recorder that stops them, a second
// recording without pictures.
const Part_Way_Case PICTURES_STOP_CASES[] = {
    {"ts_pictures_stop", {Recording{8.0, "libx264", true, 50, 4.0}}, 8.0, 4.0},
    {"ts_second_recording_without_pictures",
     {Recording{4.0, "libx264", true, 250}, Recording{4.0, ""}},
     8.0,
     4.0},
};

// The pictures change codec part-way: a second recording whose pictures are
// MPEG-2 on the same PID (the reader of the whole file keeps the H.264
// codec for the stream, as the ffmpeg tool does) or on a new PID (a
// stream of their own). pictures_s: where the H.264 pictures end.
const Part_Way_Case CODEC_CHANGE_CASES[] = {
    {"ts_mpeg2_on_the_same_pid", {Recording{}, Recording{4.0, "mpeg2video"}}, 8.0, 4.0},
    {"ts_mpeg2_on_a_new_pid",
     {Recording{}, Recording{4.0, "mpeg2video", true, 50, 0, 0x200}},
     8.0,
     4.0},
};

class Part_Way : public Engine_Test, public ::testing::WithParamInterface<Part_Way_Case> {
 protected:
  // Adds the case's file; its clip's length (s), or -1.
  double add_case(const fs::path& file) {
    const std::wstring list = add({file});
    const std::string duration = narrow(json_list_value(list, L"clips", L"duration"));
    if (ids_of(list).size() != 1u || duration.empty()) return -1;
    return std::stod(duration) / 1e6;
  }
  // Saves the project whole into a fresh folder: the saved file and its
  // figures.
  void save_whole(fs::path& saved, Stream_Figures& figures) {
    const fs::path folder = aro::test::make_temp_subdir("part_way_out");
    const std::wstring final_state = encode(folder, "out.mp4");
    ASSERT_FALSE(final_state.empty()) << "no end of the encode";
    ASSERT_EQ(value(final_state, L"error"), L"");
    saved = folder / "out.mp4";
    ASSERT_TRUE(read_streams(saved, figures));
  }
};

class Pictures_Stop : public Part_Way {};

// Two encodings of one held picture differ by less than this (mean luma
// difference); two pictures a second apart of the moving source by more.
constexpr double HELD_DISTANCE = 2.0;

double luma_distance(const Gray_Picture& a, const Gray_Picture& b) {
  if (a.luma.size() != b.luma.size() || a.luma.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.luma.size(); ++i) sum += std::abs(int(a.luma[i]) - int(b.luma[i]));
  return sum / static_cast<double>(a.luma.size());
}

// The pictures stop half-way, the sound goes on: the clip is as long as
// its sound, a save holds every picture, the last one held to the end, and
// all the sound, and a preview
// from the start shows the first picture and reaches its end. A save from
// the start of the joined file read from the first sound on, past the only
// key picture, and wrote nothing; the preview waited for pictures past the
// last one.
TEST_P(Pictures_Stop, TheClipHoldsThePicturesAndTheSoundToItsEnd) {
  const Part_Way_Case& c = GetParam();
  const fs::path file = joined_file(std::string("stop_") + c.name + ".ts", c.recordings);
  ASSERT_FALSE(file.empty());
  Stream_Figures tool;
  ASSERT_TRUE(tool_sound(file, tool));
  EXPECT_NEAR(tool.audio_s, c.length_s, 0.15) << "the table disagrees with the tool";

  EXPECT_NEAR(add_case(file), c.length_s, 0.15);
  fs::path saved;
  Stream_Figures out;
  ASSERT_NO_FATAL_FAILURE(save_whole(saved, out));
  EXPECT_LT(out.first_video_s, 0.1);
  // The pictures that decode, then the last of them held to the end.
  EXPECT_NEAR(out.video_s, c.length_s, 0.15);
  EXPECT_NEAR(out.pictures, c.length_s * 25, 2);
  std::vector<Gray_Picture> seen;
  ASSERT_TRUE(
      grab_pictures(saved, {c.pictures_s - 1.0, c.pictures_s + 0.5, c.length_s - 0.3}, seen));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GT(luma_distance(seen[0], seen[1]), HELD_DISTANCE) << "no picture moves";
  EXPECT_LT(luma_distance(seen[1], seen[2]), HELD_DISTANCE) << "the last picture is not held";
  ASSERT_TRUE(out.has_audio);
  EXPECT_NEAR(out.audio_s, tool.audio_s, 0.15);
  EXPECT_GT(aro::test::tone_share(saved, TONE_HZ, 0.2, c.length_s - 0.2), 0.8);

  ASSERT_TRUE(play_whole()) << "the preview did not reach its end";
  const std::vector<Frame_Receiver::Shown> shown = receiver_.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.front().time_us, 100000);
}

INSTANTIATE_TEST_SUITE_P(Streams, Pictures_Stop, ::testing::ValuesIn(PICTURES_STOP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class Codec_Change : public Part_Way {};

// The MPEG-2 pictures after the H.264 ones are shown and saved where they
// lie, none held in their place: the last H.264 picture was held over them
// to the end.
TEST_P(Codec_Change, TheClipShowsThePicturesOfBothRecordings) {
  const Part_Way_Case& c = GetParam();
  const fs::path file = joined_file(std::string("stop_") + c.name + ".ts", c.recordings);
  ASSERT_FALSE(file.empty());
  EXPECT_NEAR(add_case(file), c.length_s, 0.15);
  fs::path saved;
  Stream_Figures out;
  ASSERT_NO_FATAL_FAILURE(save_whole(saved, out));
  EXPECT_LT(out.first_video_s, 0.1);
  EXPECT_NEAR(out.video_s, c.length_s, 0.15);
  EXPECT_NEAR(out.pictures, c.length_s * 25, 2);
  std::vector<Gray_Picture> seen;
  ASSERT_TRUE(
      grab_pictures(saved, {c.pictures_s - 0.3, c.pictures_s + 1.0, c.length_s - 0.3}, seen));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GT(luma_distance(seen[0], seen[1]), HELD_DISTANCE) << "the H.264 picture is held";
  EXPECT_GT(luma_distance(seen[1], seen[2]), HELD_DISTANCE) << "the MPEG-2 pictures stand still";
  ASSERT_TRUE(out.has_audio);
  EXPECT_GT(aro::test::tone_share(saved, TONE_HZ, 0.2, c.length_s - 0.2), 0.8);

  ASSERT_TRUE(play_whole()) << "the preview did not reach its end";
  const std::vector<Frame_Receiver::Shown> shown = receiver_.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.front().time_us, 100000);
  EXPECT_GT(shown.back().time_us, static_cast<int64_t>((c.length_s - 0.5) * 1e6));
}

INSTANTIATE_TEST_SUITE_P(Streams, Codec_Change, ::testing::ValuesIn(CODEC_CHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Pictures that begin only with the second recording, on the PID the
// first's head does not list: the stream analysis never reaches them. The
// clip is the whole file, its first picture held until they begin, as the
// ffmpeg tool holds it; it was refused as a file of which nothing can be
// shown.
TEST_F(Part_Way, PicturesThatBeginWithTheSecondRecordingAreKept) {
  const fs::path file =
      joined_file("begin_pictures.ts", {Recording{4.0, ""}, Recording{4.0, "libx264"}});
  ASSERT_FALSE(file.empty());
  Stream_Figures tool;
  ASSERT_TRUE(tool_sound(file, tool));
  EXPECT_NEAR(add_case(file), tool.audio_s, 0.15);
  fs::path saved;
  Stream_Figures out;
  ASSERT_NO_FATAL_FAILURE(save_whole(saved, out));
  EXPECT_NEAR(out.video_s, 8.0, 0.15);
  EXPECT_NEAR(out.audio_s, tool.audio_s, 0.15);
  // The second recording's pictures move: two of them differ.
  Gray_Picture one;
  Gray_Picture two;
  ASSERT_TRUE(grab_picture(saved, 5.0, one));
  ASSERT_TRUE(grab_picture(saved, 7.0, two));
  EXPECT_NE(one.luma, two.luma);
  ASSERT_TRUE(play_whole()) << "the preview did not reach its end";
  const std::vector<Frame_Receiver::Shown> shown = receiver_.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(shown.back().time_us, 7500000);
}

// A cut of a joined file whose sound begins with a later recording: a cut
// before the sound holds the pictures and silence (the ffmpeg tool cuts
// pictures alone), one across the join the sound from where it begins.
// Before the sound failed as material lost, then (a cut of 1-3 s of two
// recordings; 1-3 s and 3-6 s of three with sound from the third) with the
// decoder's error.
TEST_F(Part_Way, ACutBeforeTheSoundBeginsHoldsThePictures) {
  struct Cut {
    double start_s;
    double end_s;
  };
  struct Case {
    const char* name;
    std::vector<Recording> recordings;
    double sound_from_s;
    std::vector<Cut> cuts;
  };
  const Recording silent{4.0, "libx264", false};
  const Recording sounding{4.0, "libx264", true};
  const Case cases[] = {
      {"begin_sound.ts", {silent, sounding}, 4.0, {{0.5, 3.5}, {1.0, 3.0}, {3.0, 5.0}}},
      {"begin_sound_third.ts",
       {silent, silent, sounding},
       8.0,
       {{1.0, 3.0}, {3.0, 6.0}, {7.0, 9.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = joined_file(c.name, c.recordings);
    ASSERT_FALSE(file.empty());
    request("multimedia.clear");
    request("multimedia.set_mode", L"{\"mode\":\"3\"}");
    EXPECT_NEAR(add_case(file), 4.0 * c.recordings.size(), 0.15);
    for (const Cut& cut : c.cuts) {
      SCOPED_TRACE(cut.start_s);
      const fs::path folder = aro::test::make_temp_subdir("cut_out");
      const std::wstring final_state =
          encode(folder, "cut.mp4", static_cast<int64_t>(cut.start_s * 1e6),
                 static_cast<int64_t>(cut.end_s * 1e6));
      ASSERT_FALSE(final_state.empty()) << "no end of the encode";
      ASSERT_EQ(value(final_state, L"error"), L"");
      const fs::path out = folder / "cut.mp4";
      Stream_Figures figures;
      ASSERT_TRUE(read_streams(out, figures));
      const double length_s = cut.end_s - cut.start_s;
      EXPECT_NEAR(figures.video_s, length_s, 0.1);
      EXPECT_NEAR(figures.pictures, length_s * 25, 2);
      const double sound_from_s = c.sound_from_s - cut.start_s;
      EXPECT_LT(aro::test::tone_share(out, TONE_HZ, 0.1, std::min(sound_from_s, length_s) - 0.1),
                0.1);
      if (sound_from_s < length_s) {
        EXPECT_GT(aro::test::tone_share(out, TONE_HZ, sound_from_s + 0.2, length_s - 0.1), 0.8);
      }
    }
  }
}
