/*
 * Compares the FFmpeg filter text built by the overlay code with expected text; no filter graph is
 * run. The position tests set fields on a bare Overlay and match the whole string. The overlay
 * graph tests use picture_overlay() and look for fragments, or for the bare word null when nothing
 * is to be drawn. Times go in as microseconds and come out as seconds with six decimals, while
 * positions and sizes go in as fractions and come out as pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/multimedia/decoder/filter_path.h"
#include "services/multimedia/overlay/overlay.h"
#include "services/multimedia/segment/segment_texts.h"

namespace mm = mev::svc::multimedia;

namespace {

// Position and size stay at the defaults of Overlay. The graph tests count on them: at output
// width 1000 they expect x=200, y=200 and scale=300:300, so new defaults would change those
// strings.
mm::Overlay picture_overlay(int id, int64_t from_us, int64_t duration_us, int kind = 1) {
  mm::Overlay o;
  o.id = id;
  o.kind = kind;
  o.from_us = from_us;
  o.duration_us = duration_us;
  o.second_file.prepared_path = mm::escape_filter_path("/tmp/p" + std::to_string(id) + ".png");
  return o;
}

TEST(OverlayPositionText, PositionsInOutputPixels) {
  mm::Overlay o;
  o.x = 0.25;
  o.y = 0.1;
  mm::Overlay_View full;  // play area equal to the window
  // Both fractions are taken of the width: 0.25 * 1280 = 320 and 0.1 * 1280 = 128.
  EXPECT_EQ(mm::overlay_position_text(o, 1280, full), "overlay=x=320:y=128");

  // A 4:3 area centred in a 1600x900 window: x counted from the area's edge.
  mm::Overlay_View boxed;
  boxed.window_width = 1600;
  boxed.window_height = 900;
  boxed.area_width = 1200;
  boxed.area_height = 675;
  boxed.area_x = 200;
  boxed.area_y = 112;
  boxed.ratio_mode = 2;
  o.x = 0.5;
  o.y = 0.3;
  // x is (800 - 200) / 1200 = 0.5, so 500. The rounded ratio constants put y just under 400 and
  // the cut to int makes it 399, so tidier constants would change the expected text.
  EXPECT_EQ(mm::overlay_position_text(o, 1000, boxed),
            "overlay=x=" + std::to_string(int(1000 * ((1600 * 0.5 - 200) / 1200))) +
                ":y=" + std::to_string(int(1000 * (0.3 * 1.7777778 / 1.3333334))));

  // The encoder's cropped output of a 4:3 picture in a 16:9 window.
  mm::Overlay_View crop = full;
  crop.window_width = 1600;
  crop.window_height = 900;
  crop.area_width = 1600;
  crop.encoding = true;
  crop.crop_enabled = true;
  crop.ratio = 4.0f / 3.0f;
  // The ratio is divided as a float and widened afterwards, so wr lies a hair above 1200 and y is
  // again cut to 399.
  const double wr = 900 * static_cast<double>(crop.ratio);
  EXPECT_EQ(mm::overlay_position_text(o, 1000, crop),
            "overlay=x=" + std::to_string(int(1000 * ((1600 * 0.5 - (1600 - wr) * 0.5) / wr))) +
                ":y=" + std::to_string(int(1000 * (0.3 * 1600 / wr))));
}

TEST(OverlayPositionText, MotionExpressions) {
  mm::Overlay o;
  o.motion = 1;
  o.motion_x = 0.5;
  o.from_us = 2000000;
  o.duration_us = 4000000;
  o.x = 0.1;
  o.y = 0.2;
  mm::Overlay_View view;
  // The shift is 0.5 * 1000 = 500 pixels spread over the seconds 2 to 6: at t=4 it adds 250,
  // giving x=350. Outside that span FFmpeg's if() without a third argument yields 0, so x is 100
  // again. The commas are escaped because a bare one would end the filter.
  EXPECT_EQ(mm::overlay_position_text(o, 1000, view),
            "overlay=x=100+if(gte(t\\,2.000000)*lte(t\\,6.000000)\\,(t-2.000000)*(500)/4.000000)"
            ":y=200");
  o.motion_mode_y = 1;
  EXPECT_EQ(mm::overlay_position_text(o, 1000, view),
            "overlay=x=100+if(gte(t\\,2.000000)*lte(t\\,6.000000)\\,(t-2.000000)*(500)/4.000000)"
            ":y=200+1000*0.025000*sin(t*4*PI)");
  o.motion_x = 0;
  o.motion_y = -0.1;
  o.motion_mode_x = 1;
  // motion_mode_y is still 1, yet y has no sine: a non-zero shift on an axis takes the place of
  // the wave. On x the shift is now 0, so the wave of 25 pixels appears instead.
  EXPECT_EQ(mm::overlay_position_text(o, 1000, view),
            "overlay=x=100+1000*0.025000*sin(t*4*PI):y=200+if(gte(t\\,2.000000)*lte(t\\,6.000000)"
            "\\,(t-2.000000)*(-100)/4.000000)");
}

TEST(OverlayPositionText, SubtitleCentredInItsBox) {
  mm::Overlay o;
  o.x = 0.25;
  o.y = 0.1;
  o.width = 0.5;
  o.height = 0.2;
  mm::Overlay_View view;
  EXPECT_EQ(mm::text_position_text(o, 1280, view), "x=(640-text_w)/2+320:y=(256-text_h)/2+128");
}

TEST(OverlayGraphText, OverlaysTakePartByTimeAndKind) {
  mm::Overlay_View view;
  const mm::Overlay still = picture_overlay(1, 2000000, 3000000);
  // An animated picture brings its own time stamps, so setpts has to move its start to 2 seconds;
  // eof_action=pass lets the picture beneath through once it runs out.
  const mm::Overlay gif = picture_overlay(2, 2000000, 3000000, 2);
  struct Case {
    const char* name;
    std::vector<mm::Overlay> overlays;
    int64_t start, end;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"ranged still",
       {still},
       0,
       8000000,
       {"[in][simg0]overlay=x=200:y=200:enable=between(t\\,2.000000\\,5.000000)",
        "movie=" + still.second_file.prepared_path + ",scale=300:300[simg0];"},
       {"eof_action", "setpts"}},
      {"single instant is always on",
       {still},
       3000000,
       3000000,
       {"overlay=x=200:y=200"},
       {"enable"}},
      {"ends exactly at the range start", {still}, 5000000, 9000000, {"[simg0]"}, {}},
      {"animated picture",
       {gif},
       0,
       8000000,
       {",setpts=PTS-STARTPTS+2.000000/TB[simg0];", ":eof_action=pass"},
       {}},
      {"two overlays chain",
       {still, gif},
       0,
       8000000,
       {"[simg0];movie=", "[simg1];[in][simg0]overlay", "[sover0];[sover0][simg1]overlay"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = mm::overlay_filter_text(c.overlays, 1000, c.start, c.end, view);
    for (const auto& piece : c.present) EXPECT_NE(text.find(piece), std::string::npos) << text;
    for (const auto& piece : c.absent) EXPECT_EQ(text.find(piece), std::string::npos) << text;
  }
  // Both ends of an overlay's time count. This one ends at 5000000, so a range starting there
  // still has it, while a start one microsecond later, or a range ending at 1999999, leaves only
  // the pass-through filter.
  EXPECT_EQ(mm::overlay_filter_text({still}, 1000, 5000001, 9000000, view), "null");
  EXPECT_EQ(mm::overlay_filter_text({still}, 1000, 0, 1999999, view), "null");
  mm::Overlay flagged = still;
  flagged.disabled_once = 1;
  EXPECT_EQ(mm::overlay_filter_text({flagged}, 1000, 0, 8000000, view), "null");
  EXPECT_EQ(mm::overlay_filter_text({}, 1000, 0, 8000000, view), "null");
}

TEST(OverlayGraphText, SubtitleDrawtextFollowsTheChain) {
  mm::Overlay_View view;
  mm::Overlay sub = picture_overlay(3, 1000000, 1000000, 3);
  sub.font_prepared_path = mm::escape_filter_path("/fonts/a b.ttf");
  sub.drawtext_form = "hi";
  sub.font_size = 0.03;
  sub.font_color = "0xFF0000";
  const std::string text = mm::overlay_filter_text({sub}, 1000, 0, 5000000, view);
  const std::string draw = ",drawtext=fontfile=" + sub.font_prepared_path +
                           ":text=hi:expansion=none:x=(300-text_w)/2+200:y=(300-text_h)/2+200:"
                           "fontsize=40:fontcolor=0xFF0000:enable=between(t\\,1.000000\\,2.000000)";
  EXPECT_NE(text.find(draw), std::string::npos) << text;
  // Text drawn before the overlays could be covered by them. A missing drawtext would give npos,
  // which is larger than any position, so this check relies on the one above.
  EXPECT_LT(text.find("overlay="), text.find(",drawtext="));
  sub.drawtext_form.clear();
  EXPECT_EQ(mm::overlay_filter_text({sub}, 1000, 0, 5000000, view).find("drawtext"),
            std::string::npos);
}

TEST(EffectGraphText, ColourAndBorderPieces) {
  const std::string border = mm::escape_filter_path("/e/border.png");
  const mm::Border_Box box{1280, 720, 8, 4};
  EXPECT_EQ(mm::effect_filter_text("", "", box), "null");
  EXPECT_EQ(mm::effect_filter_text("eq=contrast=1.1", "", box), "eq=contrast=1.1");
  EXPECT_EQ(mm::effect_filter_text("", border, box),
            "movie=" + border +
                "[border];[border]scale=1280:720[border_sacled];[in][border_sacled]overlay=8:4");
  // With a colour chain in front, its output [pre_border] replaces [in] as the base of the
  // overlay; otherwise the coloured picture would not reach the result.
  EXPECT_EQ(mm::effect_filter_text("eq", border, box),
            "eq[pre_border];movie=" + border +
                "[border];[border]scale=1280:720[border_sacled];[pre_border][border_sacled]"
                "overlay=8:4");
}

TEST(PictureGraphText, Rotations) {
  EXPECT_EQ(mm::rotation_text(0, 1), "");
  EXPECT_EQ(mm::rotation_text(1, 3), "transpose=2");
  EXPECT_EQ(mm::rotation_text(2, 1), "vflip, hflip");
  // This is the same clockwise quarter turn as transpose=1 below, but rotate keeps the old frame
  // size unless told otherwise, hence the swapped ow and oh.
  EXPECT_EQ(mm::rotation_text(3, 1), "rotate=PI/2:ow=ih:oh=iw");
  EXPECT_EQ(mm::rotation_text(3, 3), "transpose=1");
}

}  // namespace
