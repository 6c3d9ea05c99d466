/*
 * Works out which rectangle of the play window the video covers and converts lengths between that
 * rectangle and the full window. An update stores the new layout after saving the one before it,
 * and the two conversions and the getters read the result. One lock covers both layouts, and the
 * getters return copies, so a caller keeps a consistent set of numbers while another thread
 * updates.
 */
#include "services/multimedia/engine/preview_geometry.h"

namespace mev::svc::multimedia {

namespace {

constexpr double RATIO_4_3 = 4.0 / 3.0;
constexpr double RATIO_1_1 = 1.0;
constexpr double AREA_RATIO = 1.7777778;

}  // namespace

void PreviewGeometry::update(int ratio_mode, int window_w, int window_h, bool crop) {
  std::lock_guard<std::mutex> guard(lock_);
  // Saved on every call, even when nothing changes, so after two equal updates both layouts are
  // the same.
  previous_ = current_;
  Area& a = current_;
  a.ratio_mode = ratio_mode;
  if (window_w != 0 && window_h != 0) {
    a.window_w = window_w;
    a.window_h = window_h;
  }
  if (ratio_mode < 2 || crop) {
    a.area_w = a.window_w;
    a.area_h = a.window_h;
    a.area_x = 0;
    a.area_y = 0;
    return;
  }
  const double ratio = ratio_mode == 2 ? RATIO_4_3 : RATIO_1_1;
  // The ratio sets only the width; the height follows from that width. A 1600x900 window in mode 2
  // gives width 1200, height 674 (the fraction is cut off), x 200 and y 113.
  a.area_w = static_cast<int>(ratio * a.window_h);
  a.area_h = static_cast<int>(a.area_w / AREA_RATIO);
  a.area_x = (a.window_w - a.area_w) / 2;
  a.area_y = (a.window_h - a.area_h) / 2;
}

void PreviewGeometry::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  Area& a = current_;
  a.area_w = a.window_w;
  a.area_h = a.window_h;
  a.area_x = 0;
  a.area_y = 0;
  a.ratio_mode = 1;
  // Both layouts become equal here, so the one from before the reset is gone.
  previous_ = a;
}

float PreviewGeometry::to_output(float length) {
  std::lock_guard<std::mutex> guard(lock_);
  // A full-width area needs no scaling, and a zero width must not become the divisor. With window
  // 1600 and area 1200, a length of 30 gives 40.
  if (current_.area_w == current_.window_w || current_.area_w == 0) return length;
  return length * static_cast<float>(current_.window_w) / static_cast<float>(current_.area_w);
}

double PreviewGeometry::to_play(double length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (current_.window_w == 0) return length;
  return length * current_.area_w / current_.window_w;
}

PreviewGeometry::Area PreviewGeometry::area() {
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

PreviewGeometry::Area PreviewGeometry::previous() {
  std::lock_guard<std::mutex> guard(lock_);
  return previous_;
}

}  // namespace mev::svc::multimedia
