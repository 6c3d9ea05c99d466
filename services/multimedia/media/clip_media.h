#pragma once
// Clip-side helpers built on the probe: the centred square cut of
// thumbnails and a still picture's showing time.

#include <cstdint>

namespace cv {
class Mat;
}

namespace mev::svc::multimedia {

class CDecoder;
struct MediaProbe;

// Copies the centred square of side min(width, height) of picture into a new
// picture in result. -1 (result untouched) for an empty picture, else 0.
int square_crop(const cv::Mat& picture, cv::Mat& result);

// The parts of a clip that its showing time changes.
struct Photo_Clip_Times {
  int64_t trim_in_us = 0;
  int64_t trim_out_us = 0;
};

// Gives a picture clip its showing time: the decoder is stopped, the in
// point becomes 0 and the out point and the picture decoder's duration
// become duration_us. -1 (nothing changed) for a clip that is not a picture,
// has no decoder, or a duration that is not positive.
int set_photo_duration(const MediaProbe& probe, CDecoder* decoder, Photo_Clip_Times& times,
                       int64_t duration_us);

}  // namespace mev::svc::multimedia
