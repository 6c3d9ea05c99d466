#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/transition/photo_motion.h"
#include "services/multimedia/transition/picture_convert.h"
#include "services/multimedia/transition/picture_step.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace mev::svc::multimedia {
namespace {

const cv::Vec4b OLD(200, 40, 40, 255);
const cv::Vec4b NEW(40, 200, 40, 255);

Av_Frame_Ptr bgra_frame(int w, int h, cv::Vec4b colour) {
  Av_Frame_Ptr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = w;
  frame->height = h;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      memcpy(frame->data[0] + y * frame->linesize[0] + x * 4, &colour[0], 4);
  return frame;
}

cv::Vec4b pixel(const AVFrame* frame, int x, int y) {
  cv::Vec4b p;
  memcpy(&p[0], frame->data[0] + y * frame->linesize[0] + x * 4, 4);
  return p;
}

cv::Mat solid(cv::Vec4b colour, int w, int h) {
  return cv::Mat(h, w, CV_8UC4, cv::Scalar(colour[0], colour[1], colour[2], colour[3]));
}

TEST(PictureStep, FrameNumberCountsWholeFramesFromTheStart) {
  constexpr int64_t NO_TIME = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t pts, start, fps, n;
  } cases[] = {
      {0, 0, 25, 1},
      {39999, 0, 25, 1},
      {40000, 0, 25, 2},
      {360000, 0, 25, 10},
      {1000000, 1000000, 25, 1},
      {1040000, 1000000, 25, 2},
      {40000, 20000, 25, 2},  // the start lies inside frame 0
      {-40000, 0, 25, 0},
      {-1, 0, 25, 0},
      {4000000, 0, 10, 41},
      {std::numeric_limits<int64_t>::max() / 2, 0, 60, 276701161105644},
      {NO_TIME, 0, 25, 0},
      {0, NO_TIME, 25, 0},
      {40000, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_number(c.pts, c.start, c.fps), c.n) << c.pts << " from " << c.start;
}

TEST(PictureStep, TransitionIsDrawnIntoTheFrame) {
  struct Case {
    int64_t n;
    bool wiped;  // the left half shows the new picture, the right the old
  } cases[] = {{5, true}, {9, true}, {10, false}, {0, false}};
  for (const Case& c : cases) {
    Av_Frame_Ptr frame = bgra_frame(640, 360, NEW);
    Picture_Step_State state;
    state.fade_id = 29;  // wipe from the left
    ASSERT_EQ(picture_step(frame.get(), c.n, state, solid(OLD, 640, 360)), 0);
    EXPECT_EQ(pixel(frame.get(), 10, 180), NEW) << "n " << c.n;
    EXPECT_EQ(pixel(frame.get(), 630, 180), c.wiped ? OLD : NEW) << "n " << c.n;
  }
}

TEST(PictureStep, AShortSegmentGivesItsTransitionHalfOfItsPictures) {
  struct Case {
    int64_t length_us, fps;
    int frames;
  } cases[] = {
      {10000000, 25, 9}, {720000, 25, 9}, {680000, 25, 8}, {280000, 25, 3}, {280000, 30, 4},
      {120000, 25, 1},   {40000, 25, 0},  {0, 25, 9},      {280000, 0, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transition_frames(c.length_us, c.fps), c.frames) << c.length_us << " us at " << c.fps;
}

// Shortened to three pictures, a wipe from the left takes its nine steps
// three at a time and is over at the fourth picture.
TEST(PictureStep, AShortenedTransitionTakesItsStepsFaster) {
  struct Case {
    int64_t n;
    int x;
    bool wiped;  // the old picture still shows at x
  } cases[] = {{1, 150, false}, {1, 250, true}, {3, 560, false}, {3, 630, true}, {4, 630, false}};
  for (const Case& c : cases) {
    Av_Frame_Ptr frame = bgra_frame(640, 360, NEW);
    Picture_Step_State state;
    state.fade_id = 29;
    state.transition_frames = 3;
    ASSERT_EQ(picture_step(frame.get(), c.n, state, solid(OLD, 640, 360)), 0);
    EXPECT_EQ(pixel(frame.get(), c.x, 180), c.wiped ? OLD : NEW) << "n " << c.n << " x " << c.x;
  }
}

// The picture step writes into its own copy when the frame's buffer is
// shared (a decoder's reference picture, a photo handed out again).
TEST(PictureStep, SharedBuffersAreNotDrawnInto) {
  Av_Frame_Ptr original = bgra_frame(640, 360, NEW);
  Av_Frame_Ptr frame(av_frame_alloc());
  ASSERT_GE(av_frame_ref(frame.get(), original.get()), 0);
  Picture_Step_State state;
  state.fade_id = 31;
  ASSERT_EQ(picture_step(frame.get(), 1, state, solid(OLD, 640, 360)), 0);
  EXPECT_EQ(pixel(frame.get(), 320, 350), OLD);
  EXPECT_EQ(pixel(original.get(), 320, 350), NEW);
}

TEST(PictureStep, PhotoMovesOnlyWithATransition) {
  // A photo with a bright left edge: pan right (mode 2) moves it out.
  Av_Frame_Ptr photo = bgra_frame(640, 360, NEW);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 20; ++x)
      memcpy(photo->data[0] + y * photo->linesize[0] + x * 4, &OLD[0], 4);

  struct Case {
    int fade_id;
    int64_t n;
    bool moved;
  } cases[] = {{29, 20, true}, {29, 41, true}, {29, 42, false}, {-1, 20, false}};
  for (const Case& c : cases) {
    Picture_Step_State state;
    state.photo = true;
    state.fade_id = c.fade_id;
    state.motion_mode = 2;
    Av_Frame_Ptr frame(av_frame_alloc());
    ASSERT_GE(av_frame_ref(frame.get(), photo.get()), 0);
    ASSERT_EQ(picture_step(frame.get(), c.n, state, cv::Mat()), 0);
    // Column 5 of the output comes from column n + 4 of the photo.
    EXPECT_EQ(pixel(frame.get(), 5, 180), c.moved ? NEW : OLD)
        << "fade " << c.fade_id << " n " << c.n;
    // A picture nothing is drawn into goes on as it came, unconverted.
    EXPECT_EQ(state.photo_picture.empty(), !c.moved);
    if (!c.moved) {
      EXPECT_EQ(frame->data[0], photo->data[0]);
    }
  }
}

// The photo is converted once; later pictures of its motion reuse it.
TEST(PictureStep, PhotoIsConvertedOnce) {
  Picture_Step_State state;
  state.photo = true;
  state.fade_id = 29;
  Av_Frame_Ptr first = bgra_frame(64, 48, OLD);
  ASSERT_EQ(picture_step(first.get(), 20, state, cv::Mat()), 0);
  Av_Frame_Ptr second = bgra_frame(64, 48, NEW);
  ASSERT_EQ(picture_step(second.get(), 21, state, cv::Mat()), 0);
  EXPECT_EQ(pixel(second.get(), 10, 10), OLD);
}

TEST(PictureStep, UnconvertibleFrameAnswersTryAgain) {
  Picture_Step_State state;
  state.fade_id = 3;
  Av_Frame_Ptr empty(av_frame_alloc());
  EXPECT_EQ(picture_step(empty.get(), 1, state, cv::Mat()), AVERROR(EAGAIN));

  Av_Frame_Ptr frame = bgra_frame(64, 48, NEW);
  frame->format = AV_PIX_FMT_NONE;
  state.photo = true;
  EXPECT_EQ(picture_step(frame.get(), 1, state, cv::Mat()), AVERROR(EAGAIN));
  EXPECT_EQ(frame->data[0], nullptr) << "the frame's reference is released";
}

// Pictures in the encoder's planar format go through the step as well.
TEST(PictureStep, PlanarFramesRoundTrip) {
  Av_Frame_Ptr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 320;
  frame->height = 180;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  memset(frame->data[0], 200, frame->linesize[0] * 180);
  memset(frame->data[1], 128, frame->linesize[1] * 90);
  memset(frame->data[2], 128, frame->linesize[2] * 90);

  Picture_Step_State state;
  state.fade_id = 29;
  ASSERT_EQ(picture_step(frame.get(), 5, state, solid({0, 0, 0, 255}, 320, 180)), 0);
  EXPECT_NEAR(frame->data[0][90 * frame->linesize[0] + 10], 200, 3);
  EXPECT_NEAR(frame->data[0][90 * frame->linesize[0] + 310], 16, 3);
}

TEST(PictureConvert, ThumbnailSizes) {
  struct Case {
    int frame_w, frame_h, w, h, out_w, out_h;
  } cases[] = {
      {1280, 720, 0, 0, 144, 80},  // the shorter side becomes 80
      {720, 1280, 0, 0, 80, 144},     {100, 100, 0, 0, 80, 80},
      {640, 480, 100, 0, 100, 76},  // height follows, rounded up to 4
      {640, 480, 0, 90, 120, 90},     {650, 480, 0, 90, 124, 90},
      {640, 480, 100, 50, 112, 50},  // width rounded up to 16
      {640, 480, 160, 120, 160, 120},
  };
  for (const Case& c : cases) {
    Av_Frame_Ptr frame = bgra_frame(c.frame_w, c.frame_h, NEW);
    cv::Mat picture;
    ASSERT_EQ(frame_to_picture(frame.get(), c.w, c.h, picture), 0);
    EXPECT_EQ(picture.cols, c.out_w) << c.frame_w << "x" << c.frame_h;
    EXPECT_EQ(picture.rows, c.out_h) << c.frame_w << "x" << c.frame_h;
    EXPECT_EQ(picture.type(), CV_8UC4);
    EXPECT_EQ(picture.at<cv::Vec4b>(picture.rows / 2, picture.cols / 2), NEW);
  }

  cv::Mat picture;
  Av_Frame_Ptr empty(av_frame_alloc());
  EXPECT_EQ(frame_to_picture(empty.get(), 0, 0, picture), -1);
  EXPECT_EQ(frame_to_picture(nullptr, 0, 0, picture), -1);
  EXPECT_TRUE(picture.empty());
}

// At widths where libswscale writes past the end of a line (856, 1064, odd
// sizes), the conversions keep every picture whole and give each picture
// they write room behind its last line.
TEST(PictureConvert, ConvertsAtWidthsTheScalerWritesPast) {
  const cv::Size sizes[] = {{856, 480}, {862, 484}, {863, 485}, {1064, 600}, {81, 61}, {1280, 720}};
  for (const cv::Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Av_Frame_Ptr planar(av_frame_alloc());
    planar->format = AV_PIX_FMT_YUV420P;
    planar->width = size.width;
    planar->height = size.height;
    ASSERT_GE(av_frame_get_buffer(planar.get(), 0), 0);
    const int chroma_h = (size.height + 1) / 2;
    memset(planar->data[0], 200, planar->linesize[0] * size.height);
    memset(planar->data[1], 128, planar->linesize[1] * chroma_h);
    memset(planar->data[2], 128, planar->linesize[2] * chroma_h);

    cv::Mat picture;
    ASSERT_EQ(frame_to_bgra(planar.get(), picture), 0);
    ASSERT_EQ(picture.size(), size);
    EXPECT_TRUE(has_line_slack(picture));
    const cv::Vec4b grey = picture.at<cv::Vec4b>(0, 0);
    EXPECT_NEAR(grey[1], 214, 3);  // limited-range 200 at full range
    EXPECT_EQ(picture.at<cv::Vec4b>(size.height - 1, size.width - 1), grey);

    cv::Mat thumbnail;
    ASSERT_EQ(frame_to_picture(planar.get(), 0, 0, thumbnail), 0);
    EXPECT_TRUE(has_line_slack(thumbnail));

    // A tightly packed picture, as OpenCV makes them, goes back in whole.
    const cv::Mat black = solid({0, 0, 0, 255}, size.width, size.height);
    ASSERT_FALSE(has_line_slack(black));
    ASSERT_EQ(picture_to_frame(black, planar.get()), 0);
    EXPECT_NEAR(planar->data[0][0], 16, 2);
    EXPECT_NEAR(planar->data[0][(size.height - 1) * planar->linesize[0] + size.width - 1], 16, 2);
  }
}

// A tightly packed picture gives
// the same frame as the same picture with room behind its lines; a frame
// sharing its buffers gets its own and leaves the shared ones as they were.
TEST(PictureConvert, PackedPictureGivesTheSameFrame) {
  const cv::Size sizes[] = {{863, 485}, {81, 61}, {1920, 1080}, {64, 3}, {64, 1}};
  for (const cv::Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cv::Mat packed(size, CV_8UC4);
    cv::randu(packed, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat roomy = make_bgra_picture(size.width, size.height);
    packed.copyTo(roomy);
    ASSERT_FALSE(has_line_slack(packed));
    ASSERT_TRUE(has_line_slack(roomy));

    Av_Frame_Ptr frames[2];
    for (Av_Frame_Ptr& frame : frames) {
      frame.reset(av_frame_alloc());
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = size.width;
      frame->height = size.height;
      ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    }
    Av_Frame_Ptr shared(av_frame_alloc());
    ASSERT_GE(av_frame_ref(shared.get(), frames[0].get()), 0);
    memset(frames[0]->data[0], 7, frames[0]->linesize[0] * size.height);
    ASSERT_EQ(picture_to_frame(packed, shared.get()), 0);
    ASSERT_EQ(picture_to_frame(roomy, frames[1].get()), 0);
    EXPECT_NE(shared->data[0], frames[0]->data[0]);
    EXPECT_EQ(frames[0]->data[0][frames[0]->linesize[0] * (size.height - 1)], 7);
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane == 0 ? size.height : (size.height + 1) / 2;
      // The last chroma sample of an odd width also takes a pixel past the line.
      const int width = plane == 0 ? size.width : size.width / 2;
      for (int y = 0; y < rows; ++y)
        ASSERT_EQ(memcmp(shared->data[plane] + y * shared->linesize[plane],
                         frames[1]->data[plane] + y * frames[1]->linesize[plane], width),
                  0)
            << "plane " << plane << " line " << y;
    }
  }
}

TEST(PictureConvert, ScaleFrameAllocatesTheResult) {
  Av_Frame_Ptr frame = bgra_frame(400, 300, NEW);
  Av_Frame_Ptr result(av_frame_alloc());
  ASSERT_EQ(scale_frame(frame.get(), result.get(), AV_PIX_FMT_BGRA, 200, 150), 0);
  EXPECT_EQ(result->width, 200);
  EXPECT_EQ(result->height, 150);
  EXPECT_EQ(result->format, AV_PIX_FMT_BGRA);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result->data[0]) % 32, 0u);
  EXPECT_EQ(pixel(result.get(), 100, 75), NEW);
  av_freep(&result->data[0]);

  Av_Frame_Ptr empty(av_frame_alloc());
  EXPECT_EQ(scale_frame(empty.get(), result.get(), AV_PIX_FMT_BGRA, 200, 150), -1);
  EXPECT_EQ(scale_frame(frame.get(), nullptr, AV_PIX_FMT_BGRA, 200, 150), -1);
  EXPECT_EQ(scale_frame(frame.get(), result.get(), AV_PIX_FMT_NONE, 200, 150), -1);
  EXPECT_EQ(result->data[0], nullptr);
}

}  // namespace
}  // namespace mev::svc::multimedia
