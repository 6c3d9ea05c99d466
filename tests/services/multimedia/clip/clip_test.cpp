#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/media/thumbnail_record.h"
#include "services/multimedia/clip/clip.h"
#include "services/multimedia/module/pointer_registry.h"
#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

fs::path small_video() {
  return aro::test::cached_fixture("clip_video.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.width = 160;
    spec.height = 120;
    spec.duration_s = 2.0;
    return aro::test::make_clip(out, spec);
  });
}

// 200 x 100: the left half red, the right half blue.
fs::path two_colour_picture() {
  return aro::test::cached_fixture("two_colour.png", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=100x100,pad=200:100:0:0:blue",
                                  "-frames:v", "1", out.string()});
  });
}

const Thumbnail_Record* record_at(int64_t address) {
  return reinterpret_cast<const Thumbnail_Record*>(static_cast<std::intptr_t>(address));
}

// B, G, R of a thumbnail pixel.
bool is_red(const Thumbnail_Record* t, int x, int y) {
  const uint8_t* p = t->pixels + y * t->bytes_per_line + x * 4;
  return p[2] > 200 && p[0] < 60 && p[1] < 60;
}
bool is_blue(const Thumbnail_Record* t, int x, int y) {
  const uint8_t* p = t->pixels + y * t->bytes_per_line + x * 4;
  return p[0] > 200 && p[2] < 60 && p[1] < 60;
}

}  // namespace

TEST(Clip, OpensVideoWithLengthAndSquareThumbnail) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  mm::Clip clip;
  clip.file_name = small_video().string();
  ASSERT_EQ(clip.open(), 0);
  EXPECT_EQ(clip.source_name, clip.file_name);
  EXPECT_EQ(clip.probe.media_kind, mm::MEDIA_KIND_VIDEO);
  EXPECT_NEAR(static_cast<double>(clip.trim_out), 2000000.0, 100000.0);
  EXPECT_EQ(clip.trim_out, clip.duration());
  // Every answer gets a record of its own, which stays with the window layer
  // after the clip is gone, until it is handed back.
  const int64_t address = clip.hand_out_thumbnail();
  const int64_t again = clip.hand_out_thumbnail();
  ASSERT_NE(address, 0);
  ASSERT_NE(again, 0);
  EXPECT_NE(address, again);
  const Thumbnail_Record* t = record_at(address);
  EXPECT_EQ(t->width, 80);
  EXPECT_EQ(t->height, 80);
  EXPECT_TRUE(mm::Pointer_Registry::instance().take_back(L"iplimage", address));
  EXPECT_FALSE(mm::Pointer_Registry::instance().take_back(L"iplimage", address));
  EXPECT_EQ(record_at(again)->width, 80);
  EXPECT_TRUE(mm::Pointer_Registry::instance().take_back(L"iplimage", again));
}

// A movie clip's decoder lets its file go between passes and opens it
// again when a pass reaches it: a file changed meanwhile (another copied
// over it) is not read as the clip's, a file left as it was is.
TEST(Clip, ItsDecoderOpensOnlyTheFileItWasMadeFrom) {
  for (const bool overwritten : {false, true}) {
    SCOPED_TRACE(overwritten ? "overwritten" : "as it was");
    const fs::path file = aro::test::make_temp_subdir("clip-source") / "clip.mp4";
    fs::copy_file(small_video(), file);
    mm::Clip clip;
    clip.file_name = file.string();
    ASSERT_EQ(clip.open(), 0);
    mm::CDecoder* decoder = clip.decoder();
    ASSERT_NE(decoder, nullptr);
    decoder->let_go();
    if (overwritten) aro::test::write_file(file, aro::test::read_file(two_colour_picture()));
    int64_t start = 0;
    int64_t end = -1;
    decoder->set_range(&start, &end);
    EXPECT_EQ(decoder->start() == 0, !overwritten);
    decoder->stop();
  }
}

TEST(Clip, ThumbnailFollowsTheRotation) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  struct Case {
    int rotate;
    bool red_on_top;
    bool red_on_left;
  } cases[] = {{0, true, true}, {1, false, false}, {2, true, false}, {3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    mm::Clip clip;
    clip.file_name = two_colour_picture().string();
    clip.rotate = c.rotate;
    ASSERT_EQ(clip.open(), 0);
    EXPECT_EQ(clip.probe.media_kind, mm::MEDIA_KIND_PICTURE);
    const int64_t address = clip.hand_out_thumbnail();
    ASSERT_NE(address, 0);
    const Thumbnail_Record* t = record_at(address);
    ASSERT_EQ(t->width, 80);
    ASSERT_EQ(t->height, 80);
    if (c.rotate == 0 || c.rotate == 2) {
      // Left and right halves, swapped by the half turn.
      EXPECT_EQ(is_red(t, 10, 40), c.red_on_left);
      EXPECT_EQ(is_blue(t, 70, 40), c.red_on_left);
      EXPECT_EQ(is_red(t, 70, 40), !c.red_on_left);
    } else {
      // A quarter turn anticlockwise puts the left half at the bottom;
      // clockwise at the top.
      EXPECT_EQ(is_red(t, 40, 10), c.red_on_top);
      EXPECT_EQ(is_red(t, 40, 70), !c.red_on_top);
      EXPECT_EQ(is_blue(t, 40, 10), !c.red_on_top);
    }
    mm::Pointer_Registry::instance().take_back(L"IplImage", address);
  }
}

// A clip made of a part of a file (the second half of a split) shows the
// picture at its own start, though the file's only key picture is its
// first: red, then green, then blue, two seconds each.
TEST(Clip, APartOfAFileShowsItsOwnStart) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  const fs::path file = aro::test::cached_fixture("three_colours.mp4", [](const fs::path& out) {
    return aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i",
         "color=c=red:s=160x120:r=25:d=2[a];color=c=green:s=160x120:r=25:d=2[b];"
         "color=c=blue:s=160x120:r=25:d=2[c];[a][b][c]concat=n=3:v=1:a=0",
         "-c:v", "libx264", "-g", "300", "-pix_fmt", "yuv420p", out.string()});
  });
  const struct {
    int64_t trim_in;
    int b, g, r;  // the thumbnail's middle
  } cases[] = {{0, 0, 0, 255}, {2'500'000, 0, 128, 0}, {4'500'000, 255, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trim_in);
    mm::Clip clip;
    clip.file_name = file.string();
    clip.trim_in = c.trim_in;
    ASSERT_EQ(clip.open(), 0);
    const int64_t address = clip.hand_out_thumbnail();
    ASSERT_NE(address, 0);
    const Thumbnail_Record* t = record_at(address);
    const uint8_t* p = t->pixels + (t->height / 2) * t->bytes_per_line + (t->width / 2) * 4;
    EXPECT_NEAR(p[0], c.b, 40);
    EXPECT_NEAR(p[1], c.g, 40);
    EXPECT_NEAR(p[2], c.r, 40);
    EXPECT_TRUE(mm::Pointer_Registry::instance().take_back(L"iplimage", address));
  }
}

// A video cut short after its index was written in front lists its whole
// length; the clip is what can be read of it, and it still names the
// listed length. A whole file is its listed length.
TEST(Clip, AFileCutShortIsTakenAtWhatCanBeRead) {
  const fs::path dir = aro::test::make_temp_subdir("clip_cut");
  aro::test::Clip_Spec spec;
  spec.duration_s = 12.0;
  spec.gop = 25;
  spec.extra_args = {"-movflags", "+faststart"};
  const fs::path whole = dir / "whole.mp4";
  ASSERT_TRUE(aro::test::make_clip(whole, spec));
  const fs::path cut = dir / "cut.mp4";
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) * 3 / 10);

  mm::Clip full;
  full.file_name = whole.string();
  ASSERT_EQ(full.open(), 0);
  EXPECT_FALSE(full.probe.damaged);
  EXPECT_NEAR(static_cast<double>(full.duration()), 12e6, 1e5);

  mm::Clip part;
  part.file_name = cut.string();
  ASSERT_EQ(part.open(), 0);
  EXPECT_TRUE(part.probe.damaged);
  EXPECT_NEAR(static_cast<double>(part.probe.listed_duration_us), 12e6, 1e5);
  EXPECT_GT(part.duration(), 1'000'000);
  EXPECT_LT(part.duration(), 6'000'000);
  EXPECT_EQ(part.trim_out, part.duration());
  const int64_t address = part.hand_out_thumbnail();
  ASSERT_NE(address, 0);
  EXPECT_TRUE(mm::Pointer_Registry::instance().take_back(L"iplimage", address));
}

// A still picture is checked for what the media library would expand or
// walk before the library reads it: one past a bound (texts that inflate
// to 18 MiB, 610 scans) is refused as too large, with the reason in the
// log; one cut short is opened, showing what it holds, and marked so.
TEST(Clip, AStillPicturePastABoundIsRefusedAndOneCutShortIsMarked) {
  const fs::path dir = aro::test::make_temp_subdir("stills");
  const std::string whole = aro::test::jpeg_of(64);
  const struct {
    const char* name;
    std::string bytes;
    mm::Clip_Refusal refusal;
    bool in_part;
    const char* logged;  // null: nothing
  } cases[] = {
      {"texts.png", aro::test::png_with_chunks(64, 64, "zTXt", 2, 9 << 20),
       mm::CLIP_REFUSAL_PICTURE_TOO_LARGE, false,
       "texts.png holds texts or a colour profile of more than 16777216 bytes: it is not added"},
      {"scans.jpg", aro::test::jpeg_with_scans(64, 600), mm::CLIP_REFUSAL_PICTURE_TOO_LARGE, false,
       "scans.jpg holds more than 500 scans: it is not added"},
      {"whole.jpg", whole, mm::CLIP_REFUSAL_NONE, false, nullptr},
      {"cut.jpg", whole.substr(0, whole.size() * 2 / 3), mm::CLIP_REFUSAL_NONE, true,
       "cut.jpg ends before its picture does: it is added with what it holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aro::test::write_file(dir / c.name, c.bytes);
    aro::test::Log_Capture log;
    mm::Clip clip;
    clip.file_name = (dir / c.name).string();
    EXPECT_EQ(clip.open() == 0, c.refusal == mm::CLIP_REFUSAL_NONE);
    EXPECT_EQ(clip.refusal, c.refusal);
    EXPECT_EQ(clip.picture_in_part, c.in_part);
    if (c.logged) {
      EXPECT_EQ(log.lines_with(c.logged), 1u) << log.text();
    }
  }
}

TEST(Clip, FilesThatCannotBeOpened) {
  const fs::path dir = aro::test::make_temp_subdir("clip");
  aro::test::write_file(dir / "text.mp4", "this is not a movie\n");
  aro::test::write_file(dir / "nodot", "x");
  aro::test::write_file(dir / "empty.png", "");
  const std::string cases[] = {(dir / "missing.mp4").string(), (dir / "nodot").string(),
                               (dir / "text.mp4").string(), (dir / "empty.png").string(), ""};
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    mm::Clip clip;
    clip.file_name = file;
    EXPECT_LT(clip.open(), 0);
    EXPECT_EQ(clip.decoder(), nullptr);
    EXPECT_EQ(clip.hand_out_thumbnail(), 0);
    EXPECT_EQ(clip.refusal, mm::CLIP_REFUSAL_NOT_MEDIA);
  }
}

namespace {

struct Shown_Case {
  const char* name;
  int width;  // 0: a sound-only file
  int height;
  mm::Clip_Refusal refusal;
};

// A still picture is shown fitted into the output over a blurred copy of its
// left half; sound alone has nothing to show; a picture wider than the
// picture decoder takes is refused as too large, whatever else it is.
const Shown_Case SHOWN_CASES[] = {
    {"picture_1x1", 1, 1, mm::CLIP_REFUSAL_PICTURE_TOO_SMALL},
    {"strip_8000x2", 8000, 2, mm::CLIP_REFUSAL_PICTURE_TOO_SMALL},
    {"strip_2x8000", 2, 8000, mm::CLIP_REFUSAL_PICTURE_TOO_SMALL},
    {"picture_4x4", 4, 4, mm::CLIP_REFUSAL_PICTURE_TOO_SMALL},
    {"sound_only", 0, 0, mm::CLIP_REFUSAL_NO_PICTURE},
    {"strip_20000x16", 20000, 16, mm::CLIP_REFUSAL_PICTURE_TOO_LARGE},
    {"picture_8x8", 8, 8, mm::CLIP_REFUSAL_NONE},
    {"strip_4000x100", 4000, 100, mm::CLIP_REFUSAL_NONE},
    {"picture_640x480", 640, 480, mm::CLIP_REFUSAL_NONE},
};

fs::path shown_case_file(const Shown_Case& c) {
  const std::string name = std::string("shown_") + c.name + (c.width ? ".png" : ".m4a");
  return aro::test::cached_fixture(name, [&c](const fs::path& out) {
    if (c.width == 0) {
      aro::test::Clip_Spec sound;
      sound.video_codec.clear();
      sound.duration_s = 1.0;
      return aro::test::make_clip(out, sound);
    }
    const std::string size = std::to_string(c.width) + ":" + std::to_string(c.height);
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-vf",
                                  "scale=" + size, "-frames:v", "1", "-pix_fmt", "rgb24",
                                  out.string()});
  });
}

class Clip_Shown : public ::testing::TestWithParam<Shown_Case> {};

TEST_P(Clip_Shown, OpensOnlyWhatAProjectCanShow) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  const Shown_Case& c = GetParam();
  mm::Clip clip;
  clip.file_name = shown_case_file(c).string();
  ASSERT_FALSE(clip.file_name.empty());
  const bool opens = c.refusal == mm::CLIP_REFUSAL_NONE;
  EXPECT_EQ(clip.open() == 0, opens);
  EXPECT_EQ(clip.decoder() != nullptr, opens);
  EXPECT_EQ(clip.refusal, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Clip_Shown, ::testing::ValuesIn(SHOWN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
