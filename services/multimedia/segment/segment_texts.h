#pragma once
// The filter-graph texts a clip segment writes for its picture, effect and
// overlay graphs. Pure functions of their inputs, so the segment and the
// tests build the same texts.

#include <cstdint>
#include <string>
#include <vector>

#include "services/multimedia/overlay/overlay.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace mev::svc::multimedia {

class CResolutionInfo;

// "", "transpose=2", "vflip, hflip", "rotate=PI/2:ow=ih:oh=iw" (mode 1) or
// "transpose=1".
std::string rotation_text(int rotation, int mode);

struct Picture_Text_Input {
  int rotation = 0;
  int mode = 1;
  int width = 0;  // the decoder's picture
  int height = 0;
  // The shape of its pixels (sample aspect ratio): the picture is laid out
  // at the size it is shown at, in square pixels.
  AVRational pixel_shape{1, 1};
  // The size the clip is shown for (its file's first pictures'); 0: the
  // decoder's picture's. Pictures of another size (recordings of other
  // sizes joined into the file) are scaled into the box that size takes.
  int clip_width = 0;
  int clip_height = 0;
  AVRational clip_pixel_shape{1, 1};
  bool photo = false;
  bool encoding = false;
  int output_width = 0;  // the timeline's
  int output_height = 0;
};
// The clip's own picture graph; "null" when there is nothing to do.
std::string picture_filter_text(const Picture_Text_Input& in, CResolutionInfo& resolution);

// The border's size and offsets for the effect graph.
struct Border_Box {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};
Border_Box border_box(bool encoding, int output_width, int output_height,
                      CResolutionInfo& resolution);

// The global effects: the colour filter's (checked) text, then the border
// picture (prepared path; empty = no border). "null" when neither.
std::string effect_filter_text(const std::string& colour_text,
                               const std::string& border_prepared_path, const Border_Box& box);

// The overlays and subtitles over the composed picture of width W; the
// overlays are those taking part, in id order. "null" when none.
std::string overlay_filter_text(const std::vector<Overlay>& overlays, int W, int64_t range_start_us,
                                int64_t range_end_us, const Overlay_View& view);

}  // namespace mev::svc::multimedia
