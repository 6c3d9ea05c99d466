/*
 * Reduces a stream's display matrix to whole quarter turns, giving 0 when the matrix is missing,
 * too short or yields no angle.
 */
#include "services/multimedia/media/display_turns.h"

#include <cmath>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace mev::svc::multimedia {

int display_turns(const AVStream* stream) {
  if (stream == nullptr) return 0;
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(int32_t)) return 0;
  // The angle the matrix turns the picture anticlockwise, -180..180.
  const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(angle)) return 0;
  const long quarters = std::lround(angle / 90.0);
  // A C++ remainder keeps its sign, so 4 is added: -90 degrees is -1 quarter and gives 3.
  return static_cast<int>(((quarters % 4) + 4) % 4);
}

}  // namespace mev::svc::multimedia
