/*
 * Draws transitions between two flat-coloured pictures and movements over synthetic photos, then
 * checks the results by pixel counts, single probes and exact comparison. For the transitions,
 * draw() hands run_transition a fresh incoming picture that is changed in place, and share_of()
 * counts the pixels that match a colour exactly, so a blended pixel counts for neither picture.
 * Photo movements are compared with a crop that the test resizes itself. The last test looks for a
 * transition id in maps that hold clips by value, by pointer and by shared pointer.
 */
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "services/multimedia/transition/photo_motion.h"
#include "services/multimedia/transition/transition_in_use.h"
#include "services/multimedia/transition/transitions.h"

namespace mev::svc::multimedia {
namespace {

constexpr int W = 640;
constexpr int H = 360;
const cv::Vec4b OLD(200, 40, 40, 255);  // the previous picture
const cv::Vec4b NEW(40, 200, 40, 255);  // the incoming picture

cv::Mat solid(cv::Vec4b colour, int w = W, int h = H) {
  return cv::Mat(h, w, CV_8UC4, cv::Scalar(colour[0], colour[1], colour[2], colour[3]));
}

// The picture starts entirely NEW and is overwritten in place wherever the previous picture still
// shows, so a call that draws nothing leaves a NEW share of 1.0. The result must be 0 for ids and
// frames without a drawing too, since the tests for those also come through here.
cv::Mat draw(int fade_id, int n, const cv::Mat& previous) {
  cv::Mat picture = solid(NEW);
  EXPECT_EQ(run_transition(fade_id, picture, previous, n), 0);
  return picture;
}

// Equal lower and upper bounds make inRange accept a pixel only if all four channels match, alpha
// included. The mask has one byte per pixel, so its count is divided by total(), which counts
// pixels and not bytes.
double share_of(const cv::Mat& picture, cv::Vec4b colour) {
  cv::Mat equal;
  cv::inRange(picture, cv::Scalar(colour[0], colour[1], colour[2], colour[3]),
              cv::Scalar(colour[0], colour[1], colour[2], colour[3]), equal);
  return cv::countNonZero(equal) / double(picture.total());
}

// Share of the new picture at n = 1, 5 and 9 on a 640 x 360 picture, worked
// out from the shapes by sampling pixel centres (independently of OpenCV's
// drawing).
struct Shares {
  int fade_id;
  double at1, at5, at9;
};
// Some rows are easy to check by hand: fade 14 follows n / 10, fade 11 its square (0.01, 0.25,
// 0.81), and fade 12 is 1 - (1 - n / 10) squared (0.19, 0.75, 0.99). Fade 44 runs the other way,
// from 0.446 down to 0.006. Fade 0 has no row because it alters the colours themselves, so exact
// matching would not find them.
const Shares EXPECTED[] = {
    {1, 0.094, 0.469, 0.844},  {2, 0.033, 0.790, 1.000},  {3, 0.016, 0.276, 0.856},
    {4, 0.012, 0.257, 0.823},  {5, 0.047, 0.235, 0.423},  {6, 0.056, 0.944, 1.000},
    {7, 0.328, 0.571, 0.904},  {8, 0.022, 0.110, 0.199},  {9, 0.030, 0.162, 0.295},
    {10, 0.094, 0.469, 0.844}, {11, 0.010, 0.250, 0.810}, {12, 0.190, 0.750, 0.990},
    {13, 0.295, 0.953, 1.000}, {14, 0.100, 0.500, 0.900}, {15, 0.100, 0.500, 0.900},
    {16, 0.100, 0.500, 0.900}, {17, 0.010, 0.250, 0.810}, {18, 0.100, 0.500, 0.900},
    {19, 0.126, 0.626, 1.000}, {20, 0.100, 0.500, 0.900}, {21, 0.100, 0.500, 0.900},
    {22, 0.100, 0.500, 0.900}, {23, 0.100, 0.500, 0.900}, {24, 0.100, 0.500, 0.900},
    {25, 0.100, 0.500, 0.900}, {26, 0.051, 0.451, 0.851}, {27, 0.050, 0.450, 0.850},
    {28, 0.100, 0.500, 0.900}, {29, 0.100, 0.500, 0.900}, {30, 0.100, 0.500, 0.900},
    {31, 0.100, 0.500, 0.900}, {32, 0.126, 0.624, 1.000}, {33, 0.125, 0.625, 1.000},
    {34, 0.125, 0.625, 1.000}, {35, 0.125, 0.624, 1.000}, {36, 0.126, 0.626, 1.000},
    {37, 0.125, 0.625, 1.000}, {38, 0.010, 0.250, 0.677}, {39, 0.010, 0.250, 0.810},
    {40, 0.010, 0.250, 0.810}, {41, 0.010, 0.250, 0.810}, {42, 0.010, 0.250, 0.810},
    {43, 0.010, 0.250, 0.810}, {44, 0.446, 0.138, 0.006},
};

TEST(Transitions, ShareOfTheNewPictureGrowsAsTheShapesSay) {
  const cv::Mat previous = solid(OLD);
  for (const Shares& e : EXPECTED) {
    const int frames[] = {1, 5, 9};
    const double expected[] = {e.at1, e.at5, e.at9};
    for (int i = 0; i < 3; ++i) {
      cv::Mat picture = draw(e.fade_id, frames[i], previous);
      const double new_share = share_of(picture, NEW);
      const double old_share = share_of(picture, OLD);
      // A tolerance of 0.012 is about 2765 of the 230400 pixels, which leaves room for edges that
      // are rasterised a little differently from the sampled shapes.
      EXPECT_NEAR(new_share, expected[i], 0.012) << "fade " << e.fade_id << " n " << frames[i];
      // Every pixel comes from one of the two pictures (a warp's edges blend).
      EXPECT_GT(new_share + old_share, 0.98) << "fade " << e.fade_id << " n " << frames[i];
    }
  }
}

// Where the new picture shows first: one probe inside it and one outside.
TEST(Transitions, NewPictureAppearsWhereTheShapesAre) {
  // Points are x first, then y. Fade 14 is probed twice at n 5: at y 10 the left end is new and
  // the right end old, at y 70 the reverse, so bands that all entered from one side would fail.
  struct Probe {
    int fade_id, n;
    cv::Point new_at, old_at;
  } probes[] = {
      {1, 5, {10, 10}, {10, 60}},         {6, 1, {W / 2, H / 2}, {5, 5}},
      {10, 5, {5, 180}, {20, 180}},       {11, 5, {5, 5}, {W / 2, H / 2}},
      {12, 5, {W / 2, H / 2}, {5, 5}},    {13, 1, {20, H / 2}, {150, 30}},
      {14, 5, {10, 10}, {630, 10}},       {14, 5, {630, 70}, {10, 70}},
      {16, 5, {W / 2, 10}, {10, 180}},    {18, 5, {10, H / 2}, {W / 2, 10}},
      {19, 1, {W / 2, 10}, {W / 2, 300}}, {20, 5, {W / 2, 10}, {10, 180}},
      {21, 5, {10, H / 2}, {W / 2, 10}},  {22, 5, {600, 180}, {40, 180}},
      {25, 5, {40, 180}, {600, 180}},     {23, 5, {W / 2, 20}, {W / 2, 340}},
      {24, 5, {W / 2, 340}, {W / 2, 20}}, {26, 5, {10, 180}, {630, 180}},
      {27, 5, {W / 2, 180}, {10, 180}},   {28, 5, {600, 180}, {40, 180}},
      {29, 5, {40, 180}, {600, 180}},     {30, 5, {W / 2, 340}, {W / 2, 20}},
      {31, 5, {W / 2, 20}, {W / 2, 340}}, {32, 1, {400, 20}, {100, 300}},
      {32, 4, {500, 180}, {100, 180}},    {35, 1, {W / 2, 340}, {20, 340}},
      {38, 5, {W / 2, H / 2}, {5, 5}},    {39, 5, {W / 2, H / 2}, {5, 5}},
      {40, 5, {5, 5}, {635, 355}},        {41, 5, {5, 355}, {635, 5}},
      {42, 5, {635, 5}, {5, 355}},        {43, 5, {635, 355}, {5, 5}},
      {44, 5, {600, 180}, {10, 180}},
  };
  const cv::Mat previous = solid(OLD);
  for (const Probe& p : probes) {
    cv::Mat picture = draw(p.fade_id, p.n, previous);
    EXPECT_EQ(picture.at<cv::Vec4b>(p.new_at), NEW) << "fade " << p.fade_id << " n " << p.n;
    EXPECT_EQ(picture.at<cv::Vec4b>(p.old_at), OLD) << "fade " << p.fade_id << " n " << p.n;
  }
}

// The same amount is taken off every channel, alpha included, and the result stops at 0. From NEW
// (40, 200, 40, 255), n 5 takes off 156, giving 200 - 156 = 44 and 255 - 156 = 99; n 9 takes off
// 52, giving 148 and 203, while both 40s end at 0.
TEST(Transitions, FadeFromBlackOffsetsEveryChannel) {
  struct Case {
    int n;
    cv::Vec4b expected;
  } cases[] = {{1, {0, 0, 0, 0}}, {5, {0, 44, 0, 99}}, {9, {0, 148, 0, 203}}};
  for (const Case& c : cases) {
    cv::Mat picture = draw(0, c.n, solid(OLD));
    EXPECT_EQ(share_of(picture, c.expected), 1.0) << "n " << c.n;
  }
}

// Covers frames at which a fade has already finished (19 at n 8), ids outside the known range (-1,
// 45, 1000) and frame numbers just outside 1 to 9.
TEST(Transitions, NewPictureUnchangedOutsideTheirFrames) {
  struct Case {
    int fade_id, n;
  } cases[] = {{13, 9}, {19, 8}, {19, 9}, {32, 8},   {33, 9}, {34, 8}, {35, 9}, {36, 8},
               {37, 9}, {-1, 1}, {45, 5}, {1000, 5}, {1, 0},  {1, 10}, {28, 10}};
  for (const Case& c : cases)
    EXPECT_EQ(share_of(draw(c.fade_id, c.n, solid(OLD)), NEW), 1.0)
        << "fade " << c.fade_id << " n " << c.n;
}

// Without a previous picture of the same size the transitions start from
// an almost black picture (every byte 1) or from black.
TEST(Transitions, MissingPreviousPictureStartsFromBlack) {
  const cv::Mat other_size = solid(OLD, 320, 180);
  // Starts at 1 because fade 0 at n 5 leaves neither NEW pixels nor bytes of 0 or 1, so the sums
  // below would not hold for it.
  for (int fade_id = 1; fade_id < TRANSITION_COUNT; ++fade_id) {
    cv::Mat without = draw(fade_id, 5, cv::Mat());
    cv::Mat mismatched = draw(fade_id, 5, other_size);
    EXPECT_EQ(cv::norm(without, mismatched, cv::NORM_INF), 0) << "fade " << fade_id;

    cv::Mat dark;
    // The range covers alpha as well, so an opaque black pixel would not count as dark.
    cv::inRange(without, cv::Scalar::all(0), cv::Scalar::all(1), dark);
    const double dark_share = cv::countNonZero(dark) / double(without.total());
    EXPECT_GT(share_of(without, NEW) + dark_share, 0.98) << "fade " << fade_id;
    // Guards against a fade that skips drawing when there is no previous picture: the NEW share
    // alone would then satisfy the check above.
    EXPECT_GT(dark_share, 0.02) << "fade " << fade_id;
  }
}

// Only the result, size and type are checked, because shapes this small have no meaningful shares.
// A 1 x 1 picture drives any size derived by division down to 0.
TEST(Transitions, SmallAndOddPicturesDoNotFail) {
  const cv::Size sizes[] = {{1, 1}, {7, 3}, {15, 300}, {41, 23}};
  for (cv::Size size : sizes) {
    for (int fade_id = 0; fade_id < TRANSITION_COUNT; ++fade_id) {
      for (int n = 1; n <= TRANSITION_FRAMES; ++n) {
        cv::Mat picture = solid(NEW, size.width, size.height);
        EXPECT_EQ(run_transition(fade_id, picture, solid(OLD, size.width, size.height), n), 0);
        EXPECT_EQ(picture.size(), size);
        EXPECT_EQ(picture.type(), CV_8UC4);
      }
    }
  }
}

// A picture whose value encodes the pixel's place, so a crop shows.
cv::Mat gradient(int w, int h) {
  // Blue and green hold x and y modulo 256, and red holds the overflow of both: x 300, y 260 gives
  // 44, 4 and 1 * 16 + 1 = 17. Red stays unambiguous while y / 256 is below 16, and at 1920 x 1080
  // it reaches at most 116.
  cv::Mat picture(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      picture.at<cv::Vec4b>(y, x) = cv::Vec4b(x % 256, y % 256, (x / 256) * 16 + y / 256, 255);
  return picture;
}

// Zoom in takes n rows off the top and the bottom: at n 41, 360 - 82 = 278 rows, and 278 * 16 / 9
// gives 494 columns. Zoom out uses 41 - n instead. Pans use a crop of nine tenths, centred on the
// axis that does not move; at 640 x 360 only 36 rows are spare, so mode 3 at n 40 has x 40 but y
// 36.
TEST(PhotoMotion, CropsAsTheModeSays) {
  struct Case {
    int w, h, mode, n;
    cv::Rect crop;
  } cases[] = {
      {640, 360, 0, 1, {2, 1, 636, 358}},  // zoom in
      {640, 360, 0, 41, {82, 41, 494, 278}},
      {640, 360, 1, 1, {80, 40, 497, 280}},  // zoom out
      {640, 360, 1, 41, {0, 0, 640, 360}},
      {480, 360, 0, 10, {10, 10, 453, 340}},  // 4:3: x moves by n
      {640, 360, 2, 5, {5, 18, 576, 324}},    // pan right
      {640, 360, 3, 40, {40, 36, 576, 324}},  // pan down-right
      {640, 360, 4, 10, {32, 10, 576, 324}},  // pan down
      {1280, 720, 2, 7, {7, 36, 1152, 648}},
      {1920, 1080, 3, 41, {41, 41, 1728, 972}},
  };
  for (const Case& c : cases) {
    const cv::Mat photo = gradient(c.w, c.h);
    cv::Mat moved;
    ASSERT_TRUE(photo_motion(photo, c.mode, c.n, moved)) << c.w << " mode " << c.mode;
    cv::Mat expected;
    // The crop is a view into the photo. The comparison allows no difference at all, so the
    // interpolation here has to be the one photo_motion uses.
    cv::resize(photo(c.crop), expected, photo.size(), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(moved, expected, cv::NORM_INF), 0) << c.w << " mode " << c.mode;
  }
}

// For 300 x 900 at n 41 the crop would be 818 rows by 272 columns starting at x 41, and 41 + 272 =
// 313 passes the width of 300. Frames 0 and 42 lie just outside the accepted 1 to 41.
TEST(PhotoMotion, PhotosThatCannotMoveStayAsTheyAre) {
  struct Case {
    int w, h, mode, n;
  } cases[] = {
      {200, 300, 0, 1},   // too narrow
      {1000, 60, 0, 41},  // too short for the zoom
      {1000, 30, 2, 1},   // too short for the pan
      {300, 900, 0, 41},  // the zoom would leave the picture on the right
      {640, 360, 5, 1},   // no such mode
      {640, 360, 2, 0},  {640, 360, 2, 42},
  };
  for (const Case& c : cases) {
    cv::Mat moved;
    EXPECT_FALSE(photo_motion(gradient(c.w, c.h), c.mode, c.n, moved))
        << c.w << "x" << c.h << " mode " << c.mode << " n " << c.n;
    // A refused photo must leave the output untouched, so a caller can tell that there is no moved
    // picture.
    EXPECT_TRUE(moved.empty());
  }
}

struct Clip {
  int fade_id;
};

TEST(TransitionInUse, LooksAtEveryClip) {
  std::map<int, Clip> by_value{{1, {-1}}, {2, {7}}};
  Clip a{3}, b{-1};
  // The null entry comes last, so the search for 7 has to pass over it, while the search for 3
  // ends at the first clip.
  std::map<int, Clip*> by_pointer{{1, &a}, {2, &b}, {3, nullptr}};
  std::map<int, std::shared_ptr<Clip>> shared{{1, std::make_shared<Clip>(Clip{44})}};

  EXPECT_TRUE(transition_in_use(by_value, 7));
  EXPECT_FALSE(transition_in_use(by_value, 3));
  EXPECT_TRUE(transition_in_use(by_pointer, 3));
  EXPECT_FALSE(transition_in_use(by_pointer, 7));
  EXPECT_TRUE(transition_in_use(shared, 44));
  EXPECT_FALSE(transition_in_use(std::map<int, Clip>{}, -1));
}

}  // namespace
}  // namespace mev::svc::multimedia
