/*
 * Checks how the shape of a pixel is chosen and applied: first from the container's tags, then
 * from the picture size when nothing is tagged, and finally as a factor on the shown width. The
 * tables hold fixed inputs and results.
 */
#include <gtest/gtest.h>

#include "services/multimedia/geometry/pixel_shape.h"

namespace mev::svc::multimedia {
namespace {

// Compares the parts, not the value, so the results must also be reduced: 32/24 has to come back
// as exactly 4/3.
bool same(AVRational a, AVRational b) { return a.num == b.num && a.den == b.den; }

// The container's shape rules, as the ffmpeg tool reads a file; nonsense
// counts as nothing said.
TEST(PixelShape, TheContainersShapeComesFirst) {
  EXPECT_TRUE(same(tagged_pixel_shape({4, 3}, {1, 1}), {4, 3}));
  EXPECT_TRUE(same(tagged_pixel_shape({0, 1}, {32, 24}), {4, 3}));
  EXPECT_TRUE(same(tagged_pixel_shape({-4, 3}, {16, 15}), {16, 15}));
  EXPECT_TRUE(same(tagged_pixel_shape({0, 0}, {1, 0}), {0, 1}));
}

// An untagged standard-definition video is 4:3; other untagged pictures
// and every untagged still picture have square pixels.
TEST(PixelShape, UntaggedPicturesTakeTheirSystemsShape) {
  const struct {
    // The standard-definition shapes stretch 720 pixels to 4:3: 720 x 16/15 = 768 for 576 lines,
    // 720 x 8/9 = 640 for 480.
    int width, height;
    AVRational shape;
  } cases[] = {{720, 576, {16, 15}}, {720, 480, {8, 9}},   {720, 486, {9, 10}},
               {704, 576, {1, 1}},   {1440, 1080, {1, 1}}, {640, 480, {1, 1}}};
  for (const auto& c : cases) {
    EXPECT_TRUE(same(video_pixel_shape({0, 1}, c.width, c.height), c.shape))
        << c.width << " x " << c.height;
    EXPECT_TRUE(same(video_pixel_shape({64, 45}, c.width, c.height), {64, 45}));
  }
  EXPECT_TRUE(same(still_pixel_shape({0, 1}), {1, 1}));
  EXPECT_TRUE(same(still_pixel_shape({2, 4}), {1, 2}));
}

TEST(PixelShape, ShownWidths) {
  // Fractions are rounded, 720 x 32/27 = 853.3 to 853, but a picture never shrinks below one
  // pixel. An unknown shape leaves the width unchanged.
  const struct {
    int width;
    AVRational shape;
    int shown;
  } cases[] = {{1440, {4, 3}, 1920}, {720, {16, 15}, 768}, {720, {64, 45}, 1024},
               {720, {8, 9}, 640},   {720, {32, 27}, 853}, {720, {0, 1}, 720},
               {640, {1, 1}, 640},   {1, {1, 100}, 1},     {0, {4, 3}, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(shown_width(c.width, c.shape), c.shown) << c.width << " " << c.shape.num;
  EXPECT_TRUE(square_pixels({0, 1}));
  EXPECT_TRUE(square_pixels({3, 3}));
  EXPECT_FALSE(square_pixels({4, 3}));
}

}  // namespace
}  // namespace mev::svc::multimedia
