/*
 * Writes FFmpeg filter-graph texts by joining pieces: turn, scale and pad or blurred backdrop for
 * a clip's picture, colour and border for the effects, then overlays and subtitles for the
 * composed picture. Where there is nothing to do the three graph texts become "null", the filter
 * that passes frames through unchanged. Sizes follow the order of the filters, so a turn swaps
 * width and height before any scaling is worked out.
 */
#include "services/multimedia/segment/segment_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "services/multimedia/filter/drawtext_text.h"
#include "services/multimedia/geometry/pixel_shape.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/decoder/filter_path.h"
#include "services/multimedia/overlay/number_text.h"

namespace mev::svc::multimedia {

namespace {

void join(std::string& text, const std::string& piece) {
  if (piece.empty()) return;
  if (!text.empty()) text += ',';
  text += piece;
}

// The backdrop is cut from the middle of the picture at half its width and at most 9/32 of it in
// height, a 16:9 piece: 1920x1080 gives 960x540. It is enlarged and blurred, and the whole picture
// is laid centred on it. Commas inside expressions are escaped, as a bare one would end the
// filter.
std::string blur_text(int blur_width, int blur_height) {
  return "split[img_back][img_front];[img_back]crop=in_w/2:min(in_h\\,in_w*9/32),scale=w=" +
         int_text(blur_width) + ":h=" + int_text(blur_height) +
         ",boxblur=lr=h/16[img_back1];[img_back1][img_front]overlay=max(0\\,(main_w-overlay_w)/"
         "2):max(0\\,(main_h-overlay_h)/2)";
}

// w x h scaled, larger or smaller, to fit the box box_w x box_h, keeping its
// shape, with even sides.
void fit_into_box(int& w, int& h, int box_w, int box_h) {
  if (w <= 0 || h <= 0 || box_w <= 0 || box_h <= 0) return;
  int64_t fw = box_w;
  int64_t fh = box_h;
  // Cross products in 64 bits compare the shapes without division or overflow. A 1000x500 picture
  // in a 400x400 box is the wider one, so its width becomes 400 and its height 200.
  if (int64_t{w} * box_h > int64_t{h} * box_w) {
    fh = (int64_t{h} * box_w + w / 2) / w;
  } else {
    fw = (int64_t{w} * box_h + h / 2) / h;
  }
  w = std::max(2, static_cast<int>(fw) / 2 * 2);
  h = std::max(2, static_cast<int>(fh) / 2 * 2);
}

// Whether two sizes have the same shape, within a hundredth.
bool same_shape(int w1, int h1, int w2, int h2) {
  const int64_t a = int64_t{w1} * h2;
  const int64_t b = int64_t{w2} * h1;
  return std::abs(a - b) * 100 <= std::max(a, b);
}

// Overlay times are in microseconds while the filter's t is in seconds; between() includes both
// ends.
std::string enable_text(const Overlay& o) {
  return ":enable=between(t\\," + fixed6(o.from_us / 1e6) + "\\," + fixed6(overlay_end(o) / 1e6) +
         ")";
}

}  // namespace

std::string rotation_text(int rotation, int mode) {
  switch (rotation) {
    case 1: return "transpose=2";
    case 2: return "vflip, hflip";
    // Both forms turn a quarter clockwise; rotate keeps the frame size by default, so it needs ow
    // and oh swapped.
    case 3: return mode == 1 ? "rotate=PI/2:ow=ih:oh=iw" : "transpose=1";
    default: return {};
  }
}

std::string picture_filter_text(const Picture_Text_Input& in, CResolutionInfo& resolution) {
  std::string text = rotation_text(in.rotation, in.mode);
  const bool turned = in.rotation == 1 || in.rotation == 3;
  // Sizes as the pictures are shown: pixels that are not square widen or
  // narrow them.
  const int shown_w = shown_width(in.width, in.pixel_shape);
  const int clip_shown_w = shown_width(in.clip_width, in.clip_pixel_shape);
  // Photos, and clips whose own size is unknown (0), are laid out by the decoded picture alone.
  const bool other_size = !in.photo && in.clip_width > 0 && in.clip_height > 0 &&
                          (clip_shown_w != shown_w || in.clip_height != in.height);
  int w = other_size ? clip_shown_w : shown_w;
  int h = other_size ? in.clip_height : in.height;
  // The turn stands first in the text, so the scale after it sees the sides swapped.
  if (turned) std::swap(w, h);
  if (!in.encoding) resolution.scale_to_box(w, h);
  resolution.fit_picture(w, h);
  // A picture of another size takes the box the clip's own size takes: one
  // of the same shape fills it as the clip's own pictures do, another shape
  // is fitted into it.
  if (other_size && !same_shape(shown_w, in.height, clip_shown_w, in.clip_height)) {
    // With a 1280x720 box from a 1920x1080 clip, a 640x480 picture comes out at 960x720.
    const int box_w = w;
    const int box_h = h;
    w = turned ? in.height : shown_w;
    h = turned ? shown_w : in.height;
    fit_into_box(w, h, box_w, box_h);
  }
  const bool square = square_pixels(in.pixel_shape);
  if (w != in.width || h != in.height || !square) join(text, resolution.scale_text(w, h));

  const int bw = resolution.blur_width();
  const int bh = resolution.blur_height();
  const bool crop_enabled = resolution.fields().crop_enabled;
  const bool output_smaller = in.output_width < bw || in.output_height < bh;
  const bool picture_smaller = w < bw || h < bh;
  // A photo gets the blurred backdrop where a video would get padding, even when it already fills
  // the area. In each branch the crop comes last and only while encoding.
  if (in.photo) {
    join(text, blur_text(bw, bh));
    if (crop_enabled && in.encoding && output_smaller) join(text, resolution.crop_text());
  } else if (crop_enabled) {
    if (picture_smaller) join(text, resolution.pad_text(w, h));
    if (in.encoding && output_smaller) join(text, resolution.crop_text());
  } else if (picture_smaller) {
    join(text, resolution.pad_text(w, h));
  }
  // The scale leaves pixels nearly square; they are said to be square, as
  // the graphs after this one and the saved file take them.
  if (!square) join(text, "setsar=1");
  return text.empty() ? "null" : text;
}

Border_Box border_box(bool encoding, int output_width, int output_height,
                      CResolutionInfo& resolution) {
  Border_Box box;
  // The saved picture has no margins around it, so the border covers the whole output at offset
  // 0,0.
  if (encoding) {
    box.width = output_width;
    box.height = output_height;
    return box;
  }
  const CResolutionInfo::Fields f = resolution.fields();
  box.height = output_height;
  const double h = output_height;
  switch (f.opportunity) {
    case 2:
      box.width = static_cast<int>(h * f.ratio);
      if (f.crop_enabled) {
        box.x = resolution.border_offset_x();
        box.y = resolution.border_offset_y();
      }
      break;
    case 1:
      // The factor is 16/9 rounded up, so that cutting to an integer still gives the full width:
      // 720 makes 1280, not 1279.
      box.width = f.crop_on ? static_cast<int>(h * 1.7777778)
                            : static_cast<int>(h * CResolutionInfo::table_ratio(f.ratio_index));
      break;
    case 0:
      box.width = static_cast<int>(h * CResolutionInfo::table_ratio(f.ratio_index));
      if (f.crop_on && f.crop_finished) {
        box.x = resolution.border_offset_x();
        box.y = resolution.border_offset_y();
      }
      break;
    default: break;
  }
  return box;
}

std::string effect_filter_text(const std::string& colour_text,
                               const std::string& border_prepared_path, const Border_Box& box) {
  std::string text = colour_text;
  if (!border_prepared_path.empty()) {
    // With a colour text its output is labelled and becomes the overlay's lower input; without one
    // the graph's own [in] takes that place. The scaled border's label must be spelled alike where
    // it is written and where it is read.
    const bool after_colour = !text.empty();
    if (after_colour) text += "[pre_border];";
    text += "movie=" + border_prepared_path + "[border];[border]scale=" + int_text(box.width) +
            ":" + int_text(box.height) + "[border_sacled];" +
            (after_colour ? "[pre_border]" : "[in]") + "[border_sacled]overlay=" + int_text(box.x) +
            ":" + int_text(box.y);
  }
  return text.empty() ? "null" : text;
}

std::string overlay_filter_text(const std::vector<Overlay>& all, int W, int64_t range_start_us,
                                int64_t range_end_us, const Overlay_View& view) {
  std::vector<const Overlay*> taking;
  for (const Overlay& o : all) {
    if (!o.disabled_once && overlay_in_range(o, range_start_us, range_end_us)) taking.push_back(&o);
  }
  if (taking.empty()) return "null";
  // Equal range ends mean no range: the enable conditions are left out and the overlays show on
  // every frame.
  const bool ranged = range_start_us != range_end_us;
  std::string text;
  // Each overlay's picture source is written first, as its own chain ending in [simgN], so that
  // the chain below can refer to it.
  for (size_t n = 0; n < taking.size(); ++n) {
    const Overlay& o = *taking[n];
    text += "movie=" + o.second_file.prepared_path +
            ",scale=" + int_text(to_pixels(W * view.length_to_output(o.width))) + ":" +
            int_text(to_pixels(W * view.length_to_output(o.height)));
    // Moves the animation's first picture to the overlay's start: from_us 2500000 adds 2.5
    // seconds.
    if (o.kind == OVERLAY_GIF) text += ",setpts=PTS-STARTPTS+" + fixed6(o.from_us / 1e6) + "/TB";
    text += "[simg" + int_text(n) + "];";
  }
  // Each overlay is laid on the result of the one before, so later ones cover earlier ones. For
  // two the links run [in][simg0], then [sover0];[sover0][simg1]; the last output stays unlabelled
  // for the texts to follow.
  for (size_t n = 0; n < taking.size(); ++n) {
    const Overlay& o = *taking[n];
    if (n == 0) {
      text += "[in][simg0]";
    } else {
      text +=
          "[sover" + int_text(n - 1) + "];[sover" + int_text(n - 1) + "][simg" + int_text(n) + "]";
    }
    text += overlay_position_text(o, W, view);
    // An animation that runs out before its time would otherwise leave its last picture standing;
    // eof_action=pass lets the composed picture through alone.
    if (ranged) text += enable_text(o) + (o.kind == OVERLAY_GIF ? ":eof_action=pass" : "");
  }
  // Texts are drawn after all the pictures, so no overlay's picture can cover another's text.
  for (const Overlay* p : taking) {
    const Overlay& o = *p;
    if (o.kind != OVERLAY_TEXT || o.drawtext_form.empty()) continue;
    text += ",drawtext=fontfile=" + o.font_prepared_path + ":text=" + o.drawtext_form +
            DRAWTEXT_NO_EXPANSION + ":" + text_position_text(o, W, view) +
            ":fontsize=" + int_text(to_pixels(W * view.length_to_output(o.font_size) * 1.35)) +
            ":fontcolor=" + escape_filter_path(o.font_color);
    if (ranged) text += enable_text(o);
  }
  return text;
}

}  // namespace mev::svc::multimedia
