/*
 * Cuts a centred square from a picture and sets how long a still picture is shown.
 */
#include "services/multimedia/media/clip_media.h"

#include <algorithm>

#include <opencv2/core.hpp>

#include "services/multimedia/decoder/image_decoder2.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

int square_crop(const cv::Mat& picture, cv::Mat& result) {
  if (picture.empty() || picture.cols <= 0 || picture.rows <= 0) return -1;
  const int side = std::min(picture.cols, picture.rows);
  // A 1920x1080 picture gives side 1080 starting at x 420.
  const cv::Rect square((picture.cols - side) / 2, (picture.rows - side) / 2, side, side);
  // Copies the pixels, as the cut itself only refers to the picture's memory.
  picture(square).copyTo(result);
  return 0;
}

int set_photo_duration(const MediaProbe& probe, CDecoder* decoder, Photo_Clip_Times& times,
                       int64_t duration_us) {
  if (probe.media_kind != MEDIA_KIND_PICTURE || decoder == nullptr || duration_us <= 0) return -1;
  // The decoder's type is checked before anything is stopped or written, so a refusal leaves clip
  // and decoder alone.
  auto* picture = dynamic_cast<CImageDecoder2*>(decoder);
  if (picture == nullptr) return -1;
  picture->stop();
  times.trim_in_us = 0;
  times.trim_out_us = duration_us;
  picture->set_duration(duration_us);
  return 0;
}

}  // namespace mev::svc::multimedia
