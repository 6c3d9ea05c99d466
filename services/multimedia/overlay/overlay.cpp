/*
 * Works out where overlays lie in the output picture and writes the position pieces of the
 * filter-graph texts. Stored positions are fractions of the window width; for a still overlay or a
 * subtitle's text they are first mapped to the play area or to the encoder's crop. They are then
 * multiplied by the output width W to give pixels. A moving overlay becomes an expression in the
 * time t instead of a fixed number.
 */
#include "services/multimedia/overlay/overlay.h"

#include "services/multimedia/overlay/number_text.h"

namespace mev::svc::multimedia {

namespace {

constexpr double WIDE_RATIO = 1.7777778;

// Returns 0 for a mode without a fixed ratio, which makes output_position() leave Y as stored.
double mode_ratio(int mode) {
  static constexpr double RATIOS[] = {0, 1.7777778, 1.3333334, 1.0};
  if (mode < 0 || mode > 3) return 0;
  return RATIOS[mode];
}

// The overlay's top-left corner in output fractions of the width.
void output_position(const Overlay& o, const Overlay_View& view, double& X, double& Y) {
  const double Ww = view.window_width;
  // The crop keeps a centred part Wh_r wide. With a 1600x900 window and ratio 1 that is 900, with
  // 350 cut at the left: x 0.5 stays (800-350)/900 = 0.5, and y 0.25 becomes 400/900 = 0.444.
  if (view.encoding_crop()) {
    const double Wh_r = view.window_height * static_cast<double>(view.ratio);
    X = (Ww * o.x - (Ww - Wh_r) * 0.5) / Wh_r;
    Y = o.y * Ww / Wh_r;
    return;
  }
  X = o.x;
  Y = o.y;
  if (view.area_width == view.window_width || view.area_width <= 0) return;
  // With a 1600 window and an area 1200 wide at 200, x 0.125 is pixel 200 and becomes 0. In ratio
  // mode 2, y 0.3 becomes 0.4.
  X = (Ww * o.x - view.area_x) / view.area_width;
  const double r = mode_ratio(view.ratio_mode);
  if (r > 0) Y = o.y * WIDE_RATIO / r;
}

// Truncates towards zero: 1280 * 0.1234 gives 157.
int scaled(int W, double fraction) { return static_cast<int>(W * fraction); }

// "(t-t0)*(d)/D" moving over [t0, t1] seconds.
std::string moving_piece(int start, double t0, double t1, int distance, double D) {
  // The commas are escaped so that the filter-graph parser does not split the expression. Outside
  // the time span the added part is 0. Start 100, distance 200 and 2 s to 6 s give 200 at t = 4.
  return int_text(start) + "+if(gte(t\\," + fixed6(t0) + ")*lte(t\\," + fixed6(t1) + ")\\,(t-" +
         fixed6(t0) + ")*(" + int_text(distance) + ")/" + fixed6(D) + ")";
}

// Swings by 2.5% of the width, twice a second: 32 pixels either way at 1280.
std::string shake_piece(int W) { return "+" + int_text(W) + "*" + fixed6(0.025) + "*sin(t*4*PI)"; }

}  // namespace

double Overlay_View::to_output(double length) const {
  if (area_width == window_width || area_width <= 0) return length;
  return length * window_width / area_width;
}

// With a 1600x900 window and a crop of ratio 1, a length of 0.3 becomes 480/900 = 0.533.
double Overlay_View::length_to_output(double length) const {
  if (encoding_crop()) return length * window_width / (window_height * static_cast<double>(ratio));
  return to_output(length);
}

// Both ends count: an overlay ending exactly at the range's start is still in.
bool overlay_in_range(const Overlay& o, int64_t range_start_us, int64_t range_end_us) {
  return !o.second_file.prepared_path.empty() && o.from_us + o.duration_us >= range_start_us &&
         o.from_us <= range_end_us;
}

std::string overlay_position_text(const Overlay& o, int W, const Overlay_View& view) {
  if (!o.motion) {
    double X = 0, Y = 0;
    output_position(o, view, X, Y);
    return "overlay=x=" + int_text(scaled(W, X)) + ":y=" + int_text(scaled(W, Y));
  }
  const double t0 = o.from_us / 1e6;
  const double t1 = (o.from_us + o.duration_us) / 1e6;
  const double D = o.duration_us / 1e6;
  // Horizontal motion goes first: motion_y is read just when motion_x is 0. The axis that does not
  // move may shake.
  if (o.motion_x != 0) {
    std::string text =
        "overlay=x=" + moving_piece(scaled(W, o.x), t0, t1, scaled(W, o.motion_x), D) +
        ":y=" + int_text(scaled(W, o.y));
    if (o.motion_mode_y == 1) text += shake_piece(W);
    return text;
  }
  std::string text = "overlay=x=" + int_text(scaled(W, o.x));
  if (o.motion_mode_x == 1) text += shake_piece(W);
  text += ":y=" + moving_piece(scaled(W, o.y), t0, t1, scaled(W, o.motion_y), D);
  return text;
}

// Centres the text in the overlay's box; text_w and text_h are filled in by drawtext. W 1280,
// width 0.5 and X 0.25 give x=(640-text_w)/2+320.
std::string text_position_text(const Overlay& o, int W, const Overlay_View& view) {
  double X = 0, Y = 0;
  output_position(o, view, X, Y);
  const double w = view.length_to_output(o.width);
  const double h = view.length_to_output(o.height);
  return "x=(" + int_text(scaled(W, w)) + "-text_w)/2+" + int_text(scaled(W, X)) + ":y=(" +
         int_text(scaled(W, h)) + "-text_h)/2+" + int_text(scaled(W, Y));
}

}  // namespace mev::svc::multimedia
