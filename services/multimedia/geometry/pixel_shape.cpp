/*
 * Chooses a pixel shape for a picture and turns its stored width into the shown one. The functions
 * keep no state and pass each shape through usable() first, so 0/1 stands for "unknown" throughout
 * and valid fractions compare in lowest terms.
 */
#include "services/multimedia/geometry/pixel_shape.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace mev::svc::multimedia {

namespace {

// Positive terms, reduced; 0/1 for anything else.
AVRational usable(AVRational shape) {
  if (shape.num <= 0 || shape.den <= 0) return AVRational{0, 1};
  AVRational reduced{0, 1};
  av_reduce(&reduced.num, &reduced.den, shape.num, shape.den, INT_MAX);
  return reduced;
}

}  // namespace

AVRational tagged_pixel_shape(AVRational container, AVRational coded) {
  const AVRational from_container = usable(container);
  return from_container.num != 0 ? from_container : usable(coded);
}

AVRational video_pixel_shape(AVRational tagged, int width, int height) {
  // A valid tag wins over the size table: 720 x 576 tagged 1/1 stays square.
  const AVRational shape = usable(tagged);
  if (shape.num != 0) return shape;
  if (width == 720 && height == 576) return AVRational{16, 15};
  if (width == 720 && height == 480) return AVRational{8, 9};
  if (width == 720 && height == 486) return AVRational{9, 10};
  return AVRational{1, 1};
}

AVRational still_pixel_shape(AVRational tagged) {
  const AVRational shape = usable(tagged);
  return shape.num != 0 ? shape : AVRational{1, 1};
}

bool square_pixels(AVRational shape) {
  const AVRational s = usable(shape);
  // Reduction makes equal terms enough as a test, and an unknown shape counts as square.
  return s.num == 0 || s.num == s.den;
}

int shown_width(int width, AVRational shape) {
  if (width <= 0 || square_pixels(shape)) return width;
  const AVRational s = usable(shape);
  // Adding half the denominator rounds to nearest: 1440 at 4/3 gives 5761 / 3 = 1920. The product
  // needs 64 bits.
  const int64_t shown = (int64_t{width} * s.num + s.den / 2) / s.den;
  return static_cast<int>(std::clamp<int64_t>(shown, 1, INT_MAX));
}

}  // namespace mev::svc::multimedia
