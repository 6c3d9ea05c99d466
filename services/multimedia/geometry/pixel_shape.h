#pragma once
// The shape of a picture's pixels (its sample aspect ratio) and the width
// the picture is shown at. Camcorders store pictures of pixels that are
// not square: HDV's 1440 x 1080 of 4:3 pixels is shown 1920 x 1080, a PAL
// DV or DVD picture of 720 x 576 is shown 768 x 576 (4:3) or 1024 x 576
// (16:9). Every place that lays a picture out works on the shown size.

extern "C" {
#include <libavutil/rational.h>
}

namespace mev::svc::multimedia {

// What a file says of its pixels, read as the ffmpeg tool reads it: the
// container's shape when it gives one, else the coded stream's; 0/1 when
// neither does (or says nonsense).
AVRational tagged_pixel_shape(AVRational container, AVRational coded);

// The shape of a video's pixels: the tagged one, reduced; an untagged
// standard-definition picture takes the 4:3 shape of its system (720 x 576:
// 16/15, 720 x 480: 8/9, 720 x 486: 9/10), any other untagged one 1/1.
AVRational video_pixel_shape(AVRational tagged, int width, int height);

// A still picture's: the tagged shape, reduced, or 1/1.
AVRational still_pixel_shape(AVRational tagged);

bool square_pixels(AVRational shape);

// The width a picture of `width` pixels of that shape is shown at: rounded,
// at least 1 (the width itself for a square or unknown shape).
int shown_width(int width, AVRational shape);

}  // namespace mev::svc::multimedia
