#include "services/multimedia/media/clip_media.h"

#include <algorithm>

#include <opencv2/core.hpp>

namespace mev::svc::multimedia {

int square_crop(const cv::Mat& picture, cv::Mat& result) {
  if (picture.empty() || picture.cols <= 0 || picture.rows <= 0) return -1;
  const int side = std::min(picture.cols, picture.rows);
  const cv::Rect square((picture.cols - side) / 2, (picture.rows - side) / 2, side, side);
  picture(square).copyTo(result);
  return 0;
}

}  // namespace mev::svc::multimedia
