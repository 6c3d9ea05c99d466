/*
 * Checks the picture decoder by making small images with the ffmpeg tool, opening them and
 * comparing the stored pixels, sizes and times with known values. A test opens a file, may set a
 * range, calls start and then reads frames; stop or a failed open leaves the end as the answer.
 * The transparency tests share two helpers that fetch the stored picture and sample one row of it.
 * The last test lets many decoders share one window, which limits how many decoded pictures are
 * held at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/multimedia/decoder/image_decoder2.h"
#include "services/multimedia/decoder/photo_window.h"
#include "services/multimedia/media/av_handles.h"
#include "tests/services/multimedia/decoder/decoder_harness.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace mm = mev::svc::multimedia;

namespace {

// Skipping in SetUp keeps the test body from running, so the bodies can rely on the tool being
// there. The size test below makes no files and therefore runs without this fixture.
class ImageDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  }
};

struct Size_Case {
  int width, height, stored_width, stored_height;
};

// The box is 1920x1080 for wide pictures and 1080x1920 for tall ones, and the smaller of the two
// ratios decides. For 4000x3000 these are 0.48 and 0.36, so 0.36 gives 1440x1080. Results are
// rounded to the nearest pixel: 1921x1081 shrinks by 1080/1081 to a width of 1919.2, stored as
// 1919, and 4000x10 gets a height of 4.8, stored as 5.
TEST(ImageDecoderSize, ShrinksToFullHdKeepingTheShapeAndNeverEnlarges) {
  const Size_Case cases[] = {
      {4000, 3000, 1440, 1080},
      {3000, 4000, 1080, 1440},
      {640, 480, 640, 480},
      {1920, 1080, 1920, 1080},
      {3840, 2160, 1920, 1080},
      {1080, 1920, 1080, 1920},
      {5000, 1000, 1920, 384},
      {1000, 5000, 384, 1920},
      {2000, 2000, 1080, 1080},
      {1921, 1081, 1919, 1080},
      {1, 1, 1, 1},
      {4000, 10, 1920, 5},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    mm::CImageDecoder2::stored_size(c.width, c.height, &w, &h);
    EXPECT_EQ(w, c.stored_width) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.stored_height) << c.width << "x" << c.height;
  }
}

TEST_F(ImageDecoder, StoresLargePhotographsShrunkAndSmallOnesAsTheyAre) {
  const Size_Case cases[] = {
      {4000, 3000, 1440, 1080}, {3000, 4000, 1080, 1440}, {640, 480, 640, 480}};
  auto dir = aro::test::make_temp_subdir("photo");
  for (const auto& c : cases) {
    auto file = dir / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
    ASSERT_TRUE(aro::test::make_image(file, c.width, c.height));
    mm::CImageDecoder2 d;
    ASSERT_EQ(d.open(file.string(), nullptr), 0);
    EXPECT_EQ(d.width(), c.stored_width);
    EXPECT_EQ(d.height(), c.stored_height);
    EXPECT_TRUE(d.is_image());
    EXPECT_TRUE(d.has_video());
    EXPECT_FALSE(d.has_audio());
    EXPECT_EQ(d.duration(), 4000000);
    EXPECT_EQ(av_cmp_q(d.frame_rate(), AVRational{10, 1}), 0);
    EXPECT_EQ(d.pix_fmts_text(), "yuvj420p");
    AVFrame* f = av_frame_alloc();
    // Start and end are both 0, a single instant, which is enough to get the first picture.
    int64_t s = 0, e = 0;
    d.set_range(&s, &e);
    d.start();
    ASSERT_EQ(d.read_video_frame(f), 1);
    EXPECT_EQ(f->width, c.stored_width);
    EXPECT_EQ(f->height, c.stored_height);
    av_frame_free(&f);
  }
}

// The range asked for, the range set_range writes back, and the number of the first picture,
// counted in tenths of a second from 0.
struct Picture_Range_Case {
  const char* name;
  int64_t start_us, end_us;
  int64_t stored_start_us, stored_end_us;
  int64_t first_number;
  std::vector<int64_t> times_us;  // empty: 41 pictures 0 .. 4 s
};

// The first picture is the first tenth of a second at or after the start: 2.75 s gives number 28,
// shown at 2.8 s. The end is inclusive, so 2.75 to 3.0 s gives three pictures. An instant is
// widened by one tenth, so 2.0 s gives pictures 20 and 21. A negative end means the full 4 s.
TEST_F(ImageDecoder, PlaysThePictureTenTimesASecondOverTheRangeInclusive) {
  auto file = aro::test::cached_fixture("still.png", [](const std::filesystem::path& p) {
    return aro::test::make_image(p, 320, 240);
  });
  const Picture_Range_Case cases[] = {
      {"whole showing time", 0, 4000000, 0, 4000000, 0, {}},
      {"single instant", 2000000, 2000000, 2000000, 2100000, 20, {2000000, 2100000}},
      {"swapped", 3000000, 2750000, 2750000, 3000000, 28, {2800000, 2900000, 3000000}},
      {"negative start, end past the duration", -500000, 9000000, 0, 4000000, 0, {}},
      {"negative end", 3800000, -1, 3800000, 4000000, 38, {3800000, 3900000, 4000000}},
  };
  // One decoder serves all the cases, so a new range and start must fully replace a pass that has
  // already reached its end.
  mm::CImageDecoder2 d;
  ASSERT_EQ(d.open(file.string(), nullptr), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t s = c.start_us, e = c.end_us;
    EXPECT_EQ(d.set_range(&s, &e), c.first_number);
    EXPECT_EQ(s, c.stored_start_us);
    EXPECT_EQ(e, c.stored_end_us);
    d.start();
    auto got = aro::test::read_all(d, 10000);
    ASSERT_FALSE(got.timed_out);
    std::vector<int64_t> expected = c.times_us;
    if (expected.empty()) {
      for (int i = 0; i <= 40; ++i) expected.push_back(i * 100000);
    }
    EXPECT_EQ(got.video_us, expected);
    EXPECT_TRUE(got.audio_us.empty());
    EXPECT_TRUE(d.video_eof());
  }
  // start rewinds to the range start.
  d.start();
  AVFrame* f = av_frame_alloc();
  ASSERT_EQ(d.read_video_frame(f), 1);
  // The range is still that of the last case in the table, which starts at 3.8 s; reordering the
  // cases changes this number.
  EXPECT_EQ(f->pts, 3800000);
  d.stop();
  av_frame_unref(f);
  // Two pictures of the range are still unread here, so the end comes from stop and not from
  // running out.
  EXPECT_EQ(d.read_video_frame(f), mm::DECODER_EOF);
  av_frame_free(&f);
}

TEST_F(ImageDecoder, BlackBecomesOneAndTheFourthByteIsKept) {
  auto dir = aro::test::make_temp_subdir("black");
  auto file = dir / "black.png";
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=64x48,format=rgba",
                                     "-frames:v", "1", "-update", "1", file.string()}));
  mm::CImageDecoder2 d;
  ASSERT_EQ(d.open(file.string(), nullptr), 0);
  // The loops below step four bytes a pixel, so any other format has to end the test here.
  ASSERT_EQ(d.pixel_format(), AV_PIX_FMT_RGBA);
  AVFrame* f = av_frame_alloc();
  d.start();
  ASSERT_EQ(d.read_video_frame(f), 1);
  for (int y = 0; y < f->height; ++y) {
    // Rows are found through linesize because they may be padded beyond width times four.
    const uint8_t* row = f->data[0] + y * f->linesize[0];
    for (int x = 0; x < f->width; ++x) {
      ASSERT_EQ(row[4 * x + 0], 1);
      ASSERT_EQ(row[4 * x + 1], 1);
      ASSERT_EQ(row[4 * x + 2], 1);
      ASSERT_EQ(row[4 * x + 3], 255) << x << "," << y;
    }
  }
  av_frame_free(&f);
}

// The picture a picture decoder stores for a file; null when it cannot be
// opened or read.
mm::Av_Frame_Ptr stored_picture(const std::filesystem::path& file) {
  // The decoder is destroyed on return, so the frame handed back must keep its pixels valid
  // without it.
  mm::CImageDecoder2 d;
  if (d.open(file.string(), nullptr) != 0) return nullptr;
  mm::Av_Frame_Ptr f(av_frame_alloc());
  d.start();
  if (d.read_video_frame(f.get()) != 1) return nullptr;
  return f;
}

// Decodes a yellow picture and checks row 20: at each x, red and green as
// given (blue is 0, stored as 1), opaque.
void expect_yellow_laid_on_black(const std::filesystem::path& file,
                                 const std::vector<std::pair<int, int>>& x_and_red_green) {
  const mm::Av_Frame_Ptr f = stored_picture(file);
  // A fatal check leaves just this helper; the calling test goes on after it.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->format, AV_PIX_FMT_RGBA);
  if (f->format == AV_PIX_FMT_RGBA) {
    for (const auto& [x, red_green] : x_and_red_green) {
      SCOPED_TRACE(x);
      const uint8_t* p = f->data[0] + 20 * f->linesize[0] + 4 * x;
      // The tolerance of 2 allows for rounding in the blend, and for 0 being stored as 1.
      EXPECT_NEAR(p[0], red_green, 2);
      EXPECT_NEAR(p[1], red_green, 2);
      EXPECT_EQ(p[2], 1);
      EXPECT_EQ(p[3], 255);
    }
  }
}

// Transparent pixels keep whatever colour their file gives them (yellow
// here), which nobody saw: the picture is shown laid on black, and half
// transparent pixels half way.
TEST_F(ImageDecoder, TransparentPixelsShowBlackNotTheirHiddenColour) {
  auto dir = aro::test::make_temp_subdir("transparent");
  auto file = dir / "sticker.png";
  // Alpha is 0 left of x = 16, 128 up to x = 31 and 255 from there on. The columns checked, 4, 24
  // and 48, lie well inside these bands. On black the middle band gives 255 * 128 / 255 = 128, and
  // the left one gives 0, stored as 1.
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                     "color=c=yellow:size=64x48,format=rgba,geq=r=255:g=255:b=0:a='"
                                     "if(lt(X,16),0,if(lt(X,32),128,255))'",
                                     "-frames:v", "1", "-update", "1", file.string()}));
  expect_yellow_laid_on_black(file, {{4, 1}, {24, 128}, {48, 255}});
}

// A transparent picture made smaller is laid on black first: scaling mixes
// neighbouring pixels, and the hidden white of the transparent ones would
// tint the thin blue lines beside them.
TEST_F(ImageDecoder, AShrunkTransparentPictureTakesNoColourFromItsHiddenPixels) {
  auto dir = aro::test::make_temp_subdir("shrunk_transparent");
  auto file = dir / "lines.png";
  // Odd columns are white but fully transparent, even ones opaque dark blue. Enlarging ten times
  // without blending makes each column 10 pixels wide, so no mixed colour exists before the
  // decoder shrinks the picture.
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f", "lavfi", "-i",
       "color=c=white:size=150x300,format=rgba,geq=r='if(mod(X,2),255,0)':g='if(mod(X,2),255,0)':"
       "b='if(mod(X,2),255,120)':a='if(mod(X,2),0,255)',scale=1500:3000:flags=neighbor",
       "-frames:v", "1", "-update", "1", file.string()}));
  const mm::Av_Frame_Ptr f = stored_picture(file);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->format, AV_PIX_FMT_RGBA);
  // 1500x3000 has to fit 1080x1920: the ratios are 0.72 and 0.64, so the width becomes 1500 * 0.64
  // = 960. A line is then 6.4 pixels wide, which forces the scaler to mix neighbours at its edges.
  ASSERT_EQ(f->width, 960);
  int red_or_green = 0;
  // The lines are vertical, so every seventh row is a sufficient sample.
  for (int y = 0; y < f->height; y += 7) {
    const uint8_t* row = f->data[0] + static_cast<int64_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x)
      red_or_green = std::max({red_or_green, int(row[4 * x]), int(row[4 * x + 1])});
  }
  EXPECT_LE(red_or_green, 2) << "the hidden white shows";
}

// A palette picture with a transparent colour (PNG's tRNS; lime is the
// hidden colour here) is laid on black like any other transparent one.
TEST_F(ImageDecoder, APalettesTransparentColourShowsBlack) {
  auto dir = aro::test::make_temp_subdir("palette_alpha");
  auto file = dir / "sticker.png";
  // The source is limited to 0.04 s, one picture at the default 25 a second, because palettegen
  // gives its palette out when its input ends. An endless source would leave paletteuse waiting.
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f", "lavfi", "-i",
       "color=c=yellow:size=64x48:d=0.04,format=rgba,geq=r=255:g=255:b=0:a='if(lt(X,32),0,255)'",
       "-filter_complex",
       "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
       "-frames:v", "1", "-update", "1", file.string()}));
  expect_yellow_laid_on_black(file, {{4, 1}, {48, 255}});
}

// This palette has no transparent entry, so the picture can be stored without alpha, unlike the
// one above, which needs RGBA. The text still reports what the file decoded to before conversion.
TEST_F(ImageDecoder, PalettePictureIsStoredAsYuvWhileTheTextNamesTheDecodersFormat) {
  auto dir = aro::test::make_temp_subdir("palette");
  auto file = dir / "palette.png";
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48,format=pal8",
                                     "-frames:v", "1", "-update", "1", file.string()}));
  mm::CImageDecoder2 d;
  ASSERT_EQ(d.open(file.string(), nullptr), 0);
  EXPECT_EQ(d.pixel_format(), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(d.pix_fmts_text(), "pal8");
}

TEST_F(ImageDecoder, FailedOpenLeavesNothingToPlay) {
  auto dir = aro::test::make_temp_subdir("badimage");
  // A valid PNG signature followed by zeros gets past a check of the first bytes and fails later,
  // while the missing file fails at once. The explicit lengths are needed to write the zero bytes.
  aro::test::write_file(dir / "broken.png",
                        std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  const std::string files[] = {(dir / "missing.png").string(), (dir / "broken.png").string()};
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    mm::CImageDecoder2 d;
    EXPECT_LT(d.open(file, nullptr), 0);
    AVFrame* f = av_frame_alloc();
    // Calling start after a failed open must be harmless, and the read after it must answer the
    // end instead of a picture.
    d.start();
    EXPECT_EQ(d.read_video_frame(f), mm::DECODER_EOF);
    av_frame_free(&f);
  }
  mm::CImageDecoder2 d;
  EXPECT_EQ(d.open("x", "no-such-format"), -1);
}

TEST_F(ImageDecoder, KeepsOnlyTheWindowsPicturesAndDecodesTheOthersAgainWhenRead) {
  constexpr int PHOTOS = 12;
  constexpr std::size_t WINDOW = 3;
  const auto dir = aro::test::make_temp_subdir("window");
  // Photo i is grey 20 + 15 i, all made in one run.
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                     "color=size=64x48:rate=1:duration=" + std::to_string(PHOTOS) +
                                         ",format=gray,geq=lum=20+15*N",
                                     "-start_number", "0", (dir / "p%02d.png").string()}));
  // Declared before the decoders that keep a pointer to it, so it is destroyed after them.
  mm::Photo_Window window(WINDOW);
  std::vector<std::unique_ptr<mm::CImageDecoder2>> photos;
  for (int i = 0; i < PHOTOS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.png", i);
    photos.push_back(std::make_unique<mm::CImageDecoder2>(nullptr, &window));
    ASSERT_EQ(photos.back()->open((dir / name).string(), nullptr), 0) << name;
  }
  // Opening twelve photos already exceeds the window. The peak is checked as well as the current
  // count, since a brief excess would not show in the latter.
  EXPECT_LE(window.most_held(), WINDOW);

  // Forward, back, and jumps to photos long out of the window.
  std::vector<int> order;
  for (int i = 0; i < PHOTOS; ++i) order.push_back(i);
  for (int i = PHOTOS - 1; i >= 0; --i) order.push_back(i);
  // The turn at 11 and the start of this list at 0 read the same photo twice running, while the
  // jumps ask for photos pushed out long before.
  for (int i : {0, 7, 1, 11, 0}) order.push_back(i);
  AVFrame* f = av_frame_alloc();
  for (int i : order) {
    SCOPED_TRACE("photo " + std::to_string(i));
    mm::CImageDecoder2& d = *photos[i];
    int64_t s = 0, e = 300000;
    d.set_range(&s, &e);
    d.start();
    for (int picture = 0; picture < 3; ++picture) {
      ASSERT_EQ(d.read_video_frame(f), 1);
      ASSERT_EQ(f->width, 64);
      EXPECT_EQ(f->pts, picture * mm::CImageDecoder2::PICTURE_US);
      // Samples the middle of the picture, x = 32 and y = 24, in a plane of one byte a pixel.
      // Photo 0 is 20 and photo 11 is 185; neighbours differ by 15, so a tolerance of 1 still
      // exposes a picture taken from the wrong photo.
      EXPECT_NEAR(f->data[0][24 * f->linesize[0] + 32], 20 + 15 * i, 1);
      av_frame_unref(f);
    }
    d.stop();
    EXPECT_LE(window.held(), WINDOW);
  }
  av_frame_free(&f);
  EXPECT_LE(window.most_held(), WINDOW);
  // After all the jumps the window is exactly full: making room for a photo must not empty it.
  EXPECT_EQ(window.held(), WINDOW);
}

}  // namespace
