#include "services/multimedia/transition/photo_motion.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace mev::svc::multimedia {

namespace {

constexpr int MIN_MOTION_WIDTH = 201;

// Width and height steps of the pans by picture height. Pictures reach the
// motion at the output size (at most 1080 rows); taller ones take the
// largest steps.
cv::Size motion_steps(int height) {
  if (height < 379) return {64, 36};
  if (height < 721) return {128, 72};
  return {192, 108};
}

cv::Rect motion_crop(int w, int h, int mode, int n) {
  const cv::Size step = motion_steps(h);
  const float r = static_cast<float>(w) / static_cast<float>(h);
  switch (mode) {
    case 0:
    case 1: {
      const int k = mode == 0 ? n : PHOTO_MOTION_FRAMES - n;
      const int x = r > 1.5f ? 2 * k : k;
      return {x, k, static_cast<int>(static_cast<float>(w) - 2.0f * static_cast<float>(k) * r),
              h - 2 * k};
    }
    case 2: return {n, step.height / 2, w - step.width, h - step.height};
    case 3:
      return {std::min(n, step.width), std::min(n, step.height), w - step.width, h - step.height};
    default: return {step.width / 2, std::min(n, step.height), w - step.width, h - step.height};
  }
}

}  // namespace

bool photo_motion(const cv::Mat& photo, int mode, int n, cv::Mat& result) {
  if (photo.empty() || photo.cols < MIN_MOTION_WIDTH) return false;
  if (mode < 0 || mode >= PHOTO_MOTION_MODES || n < 1 || n > PHOTO_MOTION_FRAMES) return false;
  const cv::Rect crop = motion_crop(photo.cols, photo.rows, mode, n);
  // Short wide photos (or very narrow tall ones) give a crop outside the
  // picture: they are shown without motion.
  if (crop.width <= 0 || crop.height <= 0 ||
      (crop & cv::Rect(0, 0, photo.cols, photo.rows)) != crop)
    return false;
  cv::resize(photo(crop), result, photo.size(), 0, 0, cv::INTER_LINEAR);
  return true;
}

}  // namespace mev::svc::multimedia
