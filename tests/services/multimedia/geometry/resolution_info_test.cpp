/*
 * Checks the sizes used for preview and encoding: the rounding helpers, the play window's limit,
 * the reference size taken from the clips, the user's confirmed size and the crop offsets. These
 * feed one shared state in CResolutionInfo, which the tests read back through fields(),
 * output_size() and the filter texts. Preview works in the box fitted into the play window,
 * encoding in the full picture size, so switching set_encoding changes the results without a new
 * size being sent. Several tests change the window after a size or crop is set, because the box
 * and the offsets have to follow it.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/multimedia/geometry/resolution_info.h"

namespace mev::svc::multimedia {
namespace {

using Size = std::pair<int, int>;

Size output_of(CResolutionInfo& info) {
  Size size;
  info.output_size(size.first, size.second);
  return size;
}

TEST(GeometryRounding, EvenRound8AndFit) {
  // even() raises odd values by one. round8() takes the nearest multiple of 8, and a value exactly
  // between two goes down: 724 becomes 720, while 725 becomes 728.
  struct Case {
    int value, even, round8;
  } cases[] = {{724, 724, 720}, {725, 726, 728}, {716, 716, 712}, {1366, 1366, 1368},
               {768, 768, 768}, {801, 802, 800}, {7, 8, 8},       {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(even(c.value), c.even) << c.value;
    EXPECT_EQ(round8(c.value), c.round8) << c.value;
  }

  struct Fit {
    int w, h, max_w, max_h, out_w, out_h;
  } fits[] = {
      {4000, 3000, 1920, 1080, 1440, 1080},  // height-bound
      {3000, 4000, 1080, 1920, 1080, 1440},  // width-bound
      {640, 480, 1920, 1080, 640, 480},      // never enlarged
      {1366, 768, 1280, 720, 1280, 720},     // 719.6 rounds up
      {1000, 999, 500, 500, 500, 500},       // 499.5 rounds half up
      {300, 200, 0, 0, 300, 200},            // no box: unchanged
  };
  for (const Fit& f : fits) {
    int w = f.w, h = f.h;
    fit(w, h, f.max_w, f.max_h);
    EXPECT_EQ(Size(w, h), Size(f.out_w, f.out_h)) << f.w << "x" << f.h;
  }
}

TEST(ResolutionInfo, PlayWindowSetsAnEvenCappedLimit) {
  // Sides are made even first and then capped: 801 becomes 802, and 1921 ends at 1920. If either
  // side is not positive the whole call is ignored, which leaves the initial limit of 1920 x 1080
  // and triggers no rebuild.
  struct Case {
    int w, h, limit_w, limit_h;
  } cases[] = {
      {1921, 1081, 1920, 1080}, {801, 451, 802, 452}, {3000, 200, 1920, 200},
      {0, 500, 1920, 1080},     {-4, 4, 1920, 1080},  {640, 0, 1920, 1080},
  };
  for (const Case& c : cases) {
    CResolutionInfo info;
    int rebuilds = 0;
    info.set_rebuild_listener([&] { ++rebuilds; });
    info.set_play_window(c.w, c.h);
    CResolutionInfo::Fields f = info.fields();
    EXPECT_EQ(Size(f.limit_width, f.limit_height), Size(c.limit_w, c.limit_h)) << c.w << "x" << c.h;
    EXPECT_EQ(rebuilds, c.w > 0 && c.h > 0 ? 1 : 0);
  }
}

// The box is the largest even box of the mode's ratio inside the limit.
TEST(ResolutionInfo, BoxFollowsTheRatioMode) {
  struct Case {
    int ratio_mode, width, height;
    Size box;
  } cases[] = {
      {1, 1280, 720, {1280, 720}}, {2, 960, 720, {960, 720}},
      {3, 720, 720, {720, 720}},   {0, 1440, 1080, {960, 720}},  // the source's own 4:3
      {1, 2560, 720, {1280, 720}},  // wider than 16:9: the mode decides
  };
  for (const Case& c : cases) {
    CResolutionInfo info;
    info.set_video_size(1440, 1080);
    ASSERT_EQ(info.set_resolution(0, c.ratio_mode, c.width, c.height, 0, 0, false, true), 0);
    // The window is set last, so the box checked here is the one refitted to the new limit. With
    // 720 lines, mode 2 gives 720 x 4/3 = 960 and mode 3 gives 720.
    info.set_play_window(1280, 720);
    CResolutionInfo::Fields f = info.fields();
    EXPECT_EQ(Size(f.box_width, f.box_height), c.box) << "mode " << c.ratio_mode;
  }
}

// The reference size is the smallest 16:9 size of the clips, never below
// 672 x 378 outside the embellish mode, where the last clip decides.
TEST(ResolutionInfo, ReferenceSizeFromTheClips) {
  // A clip is first widened or heightened to 16:9: 1440 x 1080 needs 1920 x 1080, and 800 x 400
  // needs 800 x 450. The result is capped at 1920 x 1080, so an upright 1080 x 1920 clip lands
  // there as well. Mode 2 is the one where the last clip decides, and it may go below the minimum.
  struct Case {
    int mode;
    std::vector<Size> clips;
    Size reference;
  } cases[] = {
      {1, {{1280, 720}, {640, 360}}, {672, 378}},
      {1, {{1280, 720}, {640, 360}, {1920, 1080}}, {672, 378}},
      {1, {{1920, 1080}, {1280, 720}}, {1280, 720}},
      {1, {{1280, 720}, {1920, 1080}}, {1280, 720}},
      {1, {{1440, 1080}}, {1920, 1080}},
      {1, {{3840, 2160}}, {1920, 1080}},
      {1, {{1080, 1920}}, {1920, 1080}},
      {1, {{1366, 768}}, {1366, 768}},
      {1, {{800, 400}}, {800, 450}},
      {3, {{1280, 720}, {1024, 576}}, {1024, 576}},
      {2, {{1280, 720}, {640, 360}}, {640, 360}},
      {2, {{640, 360}, {1920, 1080}}, {1920, 1080}},
  };
  for (const Case& c : cases) {
    CResolutionInfo info;
    for (const Size& clip : c.clips) info.consider_clip(clip.first, clip.second, c.mode);
    CResolutionInfo::Fields f = info.fields();
    EXPECT_EQ(Size(f.video_width, f.video_height), c.reference)
        << "mode " << c.mode << ", first clip " << c.clips[0].first;
  }

  CResolutionInfo info;
  info.consider_clip(640, 360, 1);
  // Without this call the smaller 672 x 378 of the first clip would remain the reference.
  info.clear_video_size();
  info.consider_clip(1280, 720, 1);
  EXPECT_EQ(info.fields().video_width, 1280) << "a new load starts from no reference";
}

// Until the user sends a size the output follows the reference size: the
// box in preview, the reference rounded to multiples of 8 while encoding.
TEST(ResolutionInfo, OutputSizeFromTheReference) {
  // While encoding, 1366 x 768 becomes 1368 x 768 and 1276 x 716 becomes 1272 x 712, since halves
  // round down. A reference of 0 x 0 stays 0 x 0 instead of turning into a default size.
  struct Case {
    Size video, window;
    bool encoding;
    Size output;
  } cases[] = {
      {{1280, 720}, {1280, 720}, false, {1280, 720}},
      {{1280, 720}, {960, 540}, false, {960, 540}},
      // The reference is 16:9 exactly, so the whole window is the box.
      {{1280, 720}, {1000, 1000}, false, {1000, 1000}},
      {{1366, 768}, {1280, 720}, true, {1368, 768}},
      {{1276, 716}, {1280, 720}, true, {1272, 712}},
      {{0, 0}, {1280, 720}, true, {0, 0}},
  };
  for (const Case& c : cases) {
    CResolutionInfo info;
    info.set_video_size(c.video.first, c.video.second);
    info.set_play_window(c.window.first, c.window.second);
    info.set_encoding(c.encoding);
    EXPECT_EQ(output_of(info), c.output) << c.video.first << " in " << c.window.first;
    CResolutionInfo::Fields f = info.fields();
    EXPECT_EQ(f.ratio_index, 1);
    EXPECT_FALSE(f.crop_enabled);
  }
}

// A confirmed size replaces the reference for encoding; a size of -1 x -1
// goes back to the reference.
TEST(ResolutionInfo, ConfirmedSizeDrivesEncoding) {
  CResolutionInfo info;
  info.set_video_size(1280, 720);
  info.set_play_window(1280, 720);
  ASSERT_EQ(info.set_resolution(0, 2, 1366, 1024, 0, 0, false, true), 0);
  CResolutionInfo::Fields f = info.fields();
  EXPECT_FALSE(f.auto_size);
  EXPECT_EQ(Size(f.saved_picture_width, f.saved_picture_height), Size(1366, 1024));
  // The ratio is the exact 4:3 of mode 2, not the quotient of the size sent, as 1366 / 1024 is
  // 1.33398.
  EXPECT_FLOAT_EQ(f.ratio, 1.3333333f);

  info.set_encoding(true);
  EXPECT_EQ(output_of(info), Size(1368, 1024));
  info.set_encoding(false);
  // Leaving the encoding mode returns to the box: 4:3 within 1280 x 720 is 960 x 720.
  EXPECT_EQ(output_of(info), Size(960, 720));

  ASSERT_EQ(info.set_resolution(0, 2, -1, -1, 0, 0, false, true), 0);
  f = info.fields();
  // The requested mode 2 is dropped along with the size, because the reference is a 16:9 picture.
  EXPECT_EQ(f.ratio_index, 1);
  EXPECT_TRUE(f.auto_size);
  EXPECT_EQ(Size(f.picture_width, f.picture_height), Size(1280, 720));
  info.set_encoding(true);
  EXPECT_EQ(output_of(info), Size(1280, 720));
}

TEST(ResolutionInfo, RefusesSizesItCannotFit) {
  // Only the pair -1 x -1 has a special meaning; a single -1 is refused like other sizes that are
  // not positive. A refused call neither triggers a rebuild nor leaves the automatic size.
  const Size bad[] = {{0, 720}, {1280, 0}, {-1, 720}, {-5, -5}};
  for (const Size& size : bad) {
    CResolutionInfo info;
    int rebuilds = 0;
    info.set_rebuild_listener([&] { ++rebuilds; });
    EXPECT_EQ(info.set_resolution(0, 1, size.first, size.second, 0, 0, false, true), -1);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(info.fields().auto_size);
  }
}

TEST(ResolutionInfo, CropOffsetsFollowThePlayWindow) {
  // Halving the window halves the offsets, 128 x 640 / 1280 = 64, except for opportunity 2, where
  // they stay as they were sent.
  struct Case {
    int opportunity;
    Size crop_after;
  } cases[] = {
      {0, {64, 32}},
      {1, {64, 32}},
      {2, {128, 64}},  // keeps the fractions of earlier requests (none here)
  };
  for (const Case& c : cases) {
    CResolutionInfo info;
    info.set_play_window(1280, 720);
    ASSERT_EQ(info.set_resolution(c.opportunity, 1, 1280, 720, 128, 64, true, true), 0);
    info.set_play_window(640, 360);
    CResolutionInfo::Fields f = info.fields();
    EXPECT_EQ(Size(f.crop_x, f.crop_y), c.crop_after) << "opportunity " << c.opportunity;
  }
}

// An unfinished crop with no offsets yet previews the 16:9 cut of the picture.
TEST(ResolutionInfo, UnfinishedCropPreviewsTheWideCut) {
  CResolutionInfo info;
  info.set_play_window(1280, 720);
  ASSERT_EQ(info.set_resolution(1, 2, 960, 720, 0, 0, true, false), 0);
  CResolutionInfo::Fields f = info.fields();
  // The height of 720 is kept and the width becomes 720 x 16/9 = 1280. The mode still reads 2, but
  // the crop does not count as enabled until it is confirmed.
  EXPECT_EQ(Size(f.picture_width, f.picture_height), Size(1280, 720));
  EXPECT_EQ(Size(f.box_width, f.box_height), Size(1280, 720));
  EXPECT_EQ(f.ratio_index, 2);
  EXPECT_FALSE(f.crop_enabled);
}

TEST(ResolutionInfo, PreviewTexts) {
  CResolutionInfo info;
  info.set_video_size(1280, 720);
  info.set_play_window(1280, 720);
  EXPECT_EQ(output_of(info), Size(1280, 720));

  EXPECT_EQ(info.scale_text(640, 360), "scale=640:360");
  // Padding centres the picture in the box: (1280 - 960) / 2 = 160 on the left, and (720 - 540) /
  // 2 = 90 at the top in the next case.
  EXPECT_EQ(info.pad_text(960, 720), "pad=1280:720:160:0:black");
  EXPECT_EQ(info.pad_text(1280, 540), "pad=1280:720:0:90:black");
  EXPECT_EQ(info.crop_text(), "") << "no confirmed crop";
  EXPECT_EQ(info.blur_width(), 1280);
  EXPECT_EQ(info.blur_height(), 720);

  int w = 1920, h = 1080;
  info.scale_to_box(w, h);
  info.fit_picture(w, h);
  EXPECT_EQ(Size(w, h), Size(1280, 720));
  // A picture that already fits is not enlarged to the box.
  w = 640, h = 480;
  info.fit_picture(w, h);
  EXPECT_EQ(Size(w, h), Size(640, 480));
}

// A big picture previewed in a small window: the segments scale the source
// into the box.
TEST(ResolutionInfo, ScaleToBoxShrinksIntoASmallWindow) {
  // In preview the factor is 1280 / 1920, so 960 x 720 becomes 640 x 480. While encoding nothing
  // is scaled, and fit_picture only rounds to multiples of 8: 1366 x 700 becomes 1368 x 696. The
  // blur size follows the box in preview and the full picture while encoding.
  struct Case {
    bool encoding;
    Size in, scaled, fitted;
    int blur_w, blur_h;
  } cases[] = {
      {false, {1920, 1080}, {1280, 720}, {1280, 720}, 1280, 720},
      {false, {960, 720}, {640, 480}, {640, 480}, 1280, 720},
      {true, {1920, 1080}, {1920, 1080}, {1920, 1080}, 1920, 1080},
      {true, {1366, 700}, {1366, 700}, {1368, 696}, 1920, 1080},
  };
  for (const Case& c : cases) {
    CResolutionInfo info;
    info.set_play_window(1280, 720);
    ASSERT_EQ(info.set_resolution(0, 1, 1920, 1080, 0, 0, false, true), 0);
    info.set_encoding(c.encoding);
    Size out;
    info.output_size(out.first, out.second);
    int w = c.in.first, h = c.in.second;
    info.scale_to_box(w, h);
    EXPECT_EQ(Size(w, h), c.scaled) << c.in.first << (c.encoding ? " encoding" : "");
    info.fit_picture(w, h);
    EXPECT_EQ(Size(w, h), c.fitted) << c.in.first << (c.encoding ? " encoding" : "");
    EXPECT_EQ(info.blur_width(), c.blur_w);
    EXPECT_EQ(info.blur_height(), c.blur_h);
  }
}

TEST(ResolutionInfo, ConfirmedCropGivesTheCropTextAndBorderOffsets) {
  CResolutionInfo info;
  info.set_play_window(1280, 720);
  // A 4:3 cut of a 16:9 picture, 100 pixels from the left of the box.
  ASSERT_EQ(info.set_resolution(0, 2, 960, 720, 100, 0, true, true), 0);
  CResolutionInfo::Fields f = info.fields();
  EXPECT_TRUE(f.crop_enabled);
  // The content is the whole 16:9 picture that the cut is taken from, and the crop text is
  // expressed in its pixels.
  EXPECT_EQ(Size(f.content_width, f.content_height), Size(1280, 720));
  EXPECT_EQ(info.crop_text(), "crop=960:720:100:0");
  EXPECT_EQ(info.border_offset_x(), 100);
  EXPECT_EQ(info.border_offset_y(), 0);

  info.set_play_window(640, 360);  // the box halves, the content stays
  EXPECT_EQ(info.fields().crop_x, 50);
  info.set_encoding(true);
  // The offset of 50 is measured in a box 640 wide, so it is scaled back to the content width of
  // 1280 and gives 100 again. The crop text therefore does not depend on the window size.
  EXPECT_EQ(info.border_offset_x(), 1280 * 50 / 640);
  EXPECT_EQ(info.crop_text(), "crop=960:720:100:0");
}

// Before any box has been fitted (or with an empty one) the offsets scale
// to 0 instead of dividing by zero.
TEST(ResolutionInfo, EmptyBoxNeverDividesByZero) {
  CResolutionInfo fresh;
  EXPECT_EQ(fresh.border_offset_x(), 0);
  EXPECT_EQ(fresh.border_offset_y(), 0);
  EXPECT_EQ(fresh.crop_text(), "");
  int w = 640, h = 360;
  // With no picture size known there is no factor to apply, so the size passes through unchanged.
  fresh.scale_to_box(w, h);
  EXPECT_EQ(Size(w, h), Size(640, 360));

  CResolutionInfo info;
  ASSERT_EQ(info.set_resolution(0, 0, 1280, 720, 50, 30, true, true), 0);
  ASSERT_EQ(info.set_resolution(0, 0, 1280, 720, 50, 30, false, false), 0);
  info.set_play_window(1280, 720);  // ratio of the source, which is unknown
  // Mode 0 takes its ratio from the video size, which is never set here, so the box has no width
  // and the horizontal offset has to come out as 0.
  ASSERT_EQ(info.fields().box_width, 0);
  info.set_encoding(true);
  EXPECT_EQ(info.border_offset_x(), 0);
  EXPECT_EQ(info.crop_text(), "crop=1280:720:0:20");
}

TEST(ResolutionInfo, ResetKeepsOnlyTheLimit) {
  CResolutionInfo info;
  info.set_play_window(800, 600);
  info.set_video_size(1280, 720);
  ASSERT_EQ(info.set_resolution(0, 2, 960, 720, 10, 10, true, true), 0);
  info.reset();
  CResolutionInfo::Fields f = info.fields();
  // The limit describes the window rather than the loaded material, so it survives, while the mode
  // goes back to -1, meaning none chosen.
  EXPECT_EQ(Size(f.limit_width, f.limit_height), Size(800, 600));
  EXPECT_EQ(f.video_width, 0);
  EXPECT_EQ(f.ratio_index, -1);
  EXPECT_TRUE(f.auto_size);
  EXPECT_FALSE(f.crop_enabled);
}

}  // namespace
}  // namespace mev::svc::multimedia
