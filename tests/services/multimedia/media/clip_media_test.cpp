#include "services/multimedia/media/clip_media.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace mm = mev::svc::multimedia;

namespace {

TEST(SquareCrop, CopiesTheCentredSquare) {
  struct Case {
    int width, height;
    int x, y, side;
  };
  const Case cases[] = {{120, 80, 20, 0, 80}, {80, 120, 0, 20, 80}, {81, 80, 0, 0, 80},
                        {80, 80, 0, 0, 80},   {1, 7, 0, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    cv::Mat picture(c.height, c.width, CV_8UC4);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) picture.at<cv::Vec4b>(y, x) = cv::Vec4b(x, y, 7, 255);
    }
    cv::Mat square;
    ASSERT_EQ(mm::square_crop(picture, square), 0);
    ASSERT_EQ(square.cols, c.side);
    ASSERT_EQ(square.rows, c.side);
    EXPECT_EQ(square.type(), CV_8UC4);
    EXPECT_EQ(square.at<cv::Vec4b>(0, 0), cv::Vec4b(c.x, c.y, 7, 255));
    EXPECT_EQ(square.at<cv::Vec4b>(c.side - 1, c.side - 1),
              cv::Vec4b(c.x + c.side - 1, c.y + c.side - 1, 7, 255));
    // A copy, not a view into the source.
    picture.setTo(cv::Scalar(0, 0, 0, 0));
    EXPECT_EQ(square.at<cv::Vec4b>(0, 0)[2], 7);
  }
}

TEST(SquareCrop, EmptyPictureIsRefused) {
  cv::Mat empty;
  cv::Mat result(3, 3, CV_8UC4);
  EXPECT_EQ(mm::square_crop(empty, result), -1);
  EXPECT_EQ(result.cols, 3);
}

}  // namespace
