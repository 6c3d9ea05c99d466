/*
 * Checks cutting the centred square out of a four-channel picture and giving a still picture a
 * showing time. The crop tests work on matrices built in memory. The duration test writes a
 * picture and a movie to disk, probes each, acquires a decoder from each probe and passes both to
 * set_photo_duration. Its decoders come from a process-wide pool and are released at the end,
 * where the pool's spare counts are compared.
 */
#include "services/multimedia/media/clip_media.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/decoder_pool.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;

namespace {

TEST(SquareCrop, CopiesTheCentredSquare) {
  struct Case {
    int width, height;
    // Expected top-left corner of the square in the source, and its edge length.
    int x, y, side;
  };
  // The side is the shorter edge and the offset is half the excess, rounded down: 120x80 gives
  // (120 - 80) / 2 = 20, 81x80 gives 0, and 1x7 gives y = 3.
  const Case cases[] = {{120, 80, 20, 0, 80},
                        {80, 120, 0, 20, 80},
                        {81, 80, 0, 0, 80},
                        {80, 80, 0, 0, 80},
                        {1, 7, 0, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    cv::Mat picture(c.height, c.width, CV_8UC4);
    for (int y = 0; y < c.height; ++y) {
      // Each pixel stores its own coordinates, so a copied pixel tells where it came from. The
      // sizes stay below 256, so the values fit in a byte.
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
    // This channel was 7 in every pixel, so a view would now read 0.
    EXPECT_EQ(square.at<cv::Vec4b>(0, 0)[2], 7);
  }
}

TEST(SquareCrop, EmptyPictureIsRefused) {
  cv::Mat empty;
  // Starts at 3x3 so that a refused call that touched its output would show.
  cv::Mat result(3, 3, CV_8UC4);
  EXPECT_EQ(mm::square_crop(empty, result), -1);
  EXPECT_EQ(result.cols, 3);
}

}  // namespace

namespace {

TEST(PhotoDuration, OnlyPictureClipsWithADecoderTakeAShowingTime) {
  const auto folder = aro::test::make_temp_subdir("photo");
  const auto picture_file = folder / "photo.png";
  const auto movie_file = folder / "movie.mkv";
  ASSERT_TRUE(aro::test::make_image(picture_file, 64, 48));
  aro::test::Clip_Spec shape;
  shape.width = 64;
  shape.height = 48;
  shape.duration_s = 0.5;
  shape.video_codec = "mpeg4";
  shape.audio_rate = 0;
  ASSERT_TRUE(aro::test::make_clip(movie_file, shape));

  mm::MediaProbe picture_probe;
  ASSERT_EQ(picture_probe.probe(picture_file.string()), 0);
  ASSERT_EQ(picture_probe.media_kind, mm::MEDIA_KIND_PICTURE);
  mm::CDecoder* picture = mm::acquire_decoder(picture_probe);
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->is_image());
  EXPECT_EQ(picture->duration(), mm::PICTURE_DURATION_US);

  // Both trims start away from the expected results, so the 0 and 2500000 below must come from the
  // call.
  mm::Photo_Clip_Times times{300000, 4000000};
  EXPECT_EQ(mm::set_photo_duration(picture_probe, picture, times, 2500000), 0);
  EXPECT_EQ(times.trim_in_us, 0);
  EXPECT_EQ(times.trim_out_us, 2500000);
  EXPECT_EQ(picture->duration(), 2500000);
  // A zero duration and a null decoder are refused, and the trim-out set before must survive both.
  EXPECT_EQ(mm::set_photo_duration(picture_probe, picture, times, 0), -1);
  EXPECT_EQ(mm::set_photo_duration(picture_probe, nullptr, times, 1000000), -1);
  EXPECT_EQ(times.trim_out_us, 2500000);

  mm::MediaProbe movie_probe;
  ASSERT_EQ(movie_probe.probe(movie_file.string()), 0);
  ASSERT_EQ(movie_probe.media_kind, mm::MEDIA_KIND_VIDEO);
  mm::CDecoder* movie = mm::acquire_decoder(movie_probe);
  ASSERT_NE(movie, nullptr);
  EXPECT_FALSE(movie->is_image());
  EXPECT_TRUE(movie->has_video());
  ASSERT_NE(movie->media_probe(), nullptr);
  EXPECT_TRUE(*movie->media_probe() == movie_probe);
  // The duration itself is valid here; the call is refused because the clip is a movie.
  EXPECT_EQ(mm::set_photo_duration(movie_probe, movie, times, 1000000), -1);
  EXPECT_EQ(times.trim_out_us, 2500000);

  // Counted while both decoders are still taken. The pool is shared by the process and may already
  // hold spares, so only the increase by one is checked.
  const std::size_t spare_movies = mm::CDecoderPool::instance().spare_movie_decoders();
  const std::size_t spare_pictures = mm::CDecoderPool::instance().spare_picture_decoders();
  movie->release();
  picture->release();
  EXPECT_EQ(mm::CDecoderPool::instance().spare_movie_decoders(), spare_movies + 1);
  EXPECT_EQ(mm::CDecoderPool::instance().spare_picture_decoders(), spare_pictures + 1);
}

}  // namespace
