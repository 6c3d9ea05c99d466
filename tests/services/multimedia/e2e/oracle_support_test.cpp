// The oracle finds a saved picture in the black around it by the box its
// content takes: a coder's ringing beside a bright edge is not content.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/services/multimedia/e2e/oracle_support.h"

using namespace aro::test::oracle;

namespace {

constexpr int WIDTH = 60;
constexpr int HEIGHT = 40;

struct Frame {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(WIDTH * HEIGHT * 3, 0);
  void light(int x, int y, uint8_t level) {
    for (int c = 0; c < 3; ++c) rgb[(y * WIDTH + x) * 3 + c] = level;
  }
  void fill(int left, int top, int width, int height, uint8_t level) {
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) light(x, y, level);
  }
  Box box() const { return content_box(rgb.data(), WIDTH, HEIGHT, WIDTH * 3); }
};

void expect_box(const Box& box, int left, int top, int width, int height) {
  EXPECT_EQ(box.left, left);
  EXPECT_EQ(box.top, top);
  EXPECT_EQ(box.width, width);
  EXPECT_EQ(box.height, height);
}

TEST(Content_Box, LeavesOutAFewRingingPixelsBesideTheEdges) {
  Frame frame;
  frame.fill(20, 12, 20, 16, 200);
  // Two lines of ringing above the picture, one pixel right of it.
  frame.light(25, 10, 60);
  frame.light(31, 11, 60);
  frame.light(40, 20, 60);
  expect_box(frame.box(), 20, 12, 20, 16);
}

TEST(Content_Box, KeepsAnEdgeLineThatIsPartlyDark) {
  Frame frame;
  frame.fill(20, 12, 20, 16, 200);
  // The top line dark but for a quarter of it, as a dark band at the edge.
  frame.fill(20, 12, 15, 1, 10);
  expect_box(frame.box(), 20, 12, 20, 16);
}

TEST(Content_Box, AllBlackHasNoBox) { EXPECT_EQ(Frame{}.box().width, 0); }

}  // namespace
