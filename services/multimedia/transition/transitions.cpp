/*
 * Draws one step of a picture transition into a BGRA picture. run_transition checks its arguments,
 * packs them into a Step and calls the drawing function that table() holds for the fade id. The
 * drawing functions turn the step number into shapes or rectangles, and for the most part leave
 * the mixing to a few helpers: reveal, cover and lay_over use black as the key colour for holes,
 * while regions_in_place copies rectangles whatever their colour. The result goes back through
 * Step::picture, a reference to the caller's matrix, which is either drawn on or replaced by
 * another one of the same size.
 */
#include "services/multimedia/transition/transitions.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace mev::svc::multimedia {

namespace {

using Polygon = std::vector<cv::Point>;
using Polygons = std::vector<Polygon>;
using Drawing = std::function<void(cv::Mat&)>;

// Shared state of one drawing: the new picture, the previous one, the frame
// number and the picture size.
struct Step {
  // Assigning to it replaces the caller's matrix; drawing on it changes the pixels of the matrix
  // the caller passed in.
  cv::Mat& picture;
  const cv::Mat& previous;
  // Within 1..9, as run_transition checks. Most drawings take it as tenths of the way, so that 10
  // would be the finished picture.
  int n;
  int fade_id;
  int w;
  int h;
};

using Transition = void (*)(Step&);

// The key colour: what is painted with it becomes a hole for not_black. Being zero in every
// channel, it also serves to clear the one-channel mask of cover_outside.
const cv::Scalar BLACK(0, 0, 0, 0);

// The size has to match because a copy of the previous picture often becomes the result: with
// another size the output picture would change its size too.
bool previous_fits(const Step& s) {
  return !s.previous.empty() && s.previous.size() == s.picture.size() &&
         s.previous.type() == s.picture.type();
}

// The picture the new one is laid on: a copy of the previous picture, or an
// almost black one (every byte 1) when there is none of this size.
cv::Mat work_picture(const Step& s) {
  // A clone, since the callers paint holes into it and the previous picture must stay as it was.
  if (previous_fits(s)) return s.previous.clone();
  // Grey 1 still counts as not black. With 0 the whole picture would be one hole, and reveal would
  // show all of the new picture at once.
  return cv::Mat(s.picture.size(), s.picture.type(), cv::Scalar::all(1));
}

// Mask of 255 where the grey value is not 0. Alpha has no part in it, and the grey is rounded:
// blue 4 without green or red gives 0.456, thus 0, and counts as black. This holds for the
// pictures' own pixels as well as for the painted shapes.
cv::Mat not_black(const cv::Mat& picture) {
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
  return grey != 0;
}

// The outline closes itself from the last point to the first, so callers list each corner once.
void fill(cv::Mat& target, const Polygon& polygon) {
  const cv::Point* points = polygon.data();
  int count = static_cast<int>(polygon.size());
  cv::fillPoly(target, &points, &count, 1, BLACK, cv::LINE_8);
}

// One call per polygon: within a single fillPoly call, areas where two polygons overlap would be
// left unfilled.
void fill_all(cv::Mat& target, const Polygons& polygons) {
  for (const Polygon& polygon : polygons) fill(target, polygon);
}

void fill_rect(cv::Mat& target, const cv::Rect& rect) {
  // blocks() can get here with height 0: 30 lines at n = 1 give 7 * 1 / 10 = 0.
  if (rect.width <= 0 || rect.height <= 0) return;
  cv::rectangle(target, rect, BLACK, cv::FILLED, cv::LINE_8);
}

// Black shapes on the previous picture; the new picture shows inside them.
void reveal(Step& s, const Drawing& draw) {
  cv::Mat work = work_picture(s);
  draw(work);
  // Size and type are equal, so this writes into the existing pixels of the new picture; where the
  // mask is 0 they stay, and the new picture shows.
  work.copyTo(s.picture, not_black(work));
}

// Black shapes on the new picture; the previous picture shows inside them.
void cover(Step& s, const Drawing& draw) {
  // Paints on the new picture itself, so its pixels under the shapes are lost; the previous
  // picture has to fill them below.
  draw(s.picture);
  // Without a usable previous picture the shapes simply stay black.
  if (!previous_fits(s)) return;
  // Starts from the previous picture and lays the new one over it wherever no shape was painted.
  cv::Mat result = s.previous.clone();
  s.picture.copyTo(result, not_black(s.picture));
  s.picture = result;
}

// Black everywhere but inside the shapes: the new picture shows inside them.
void cover_outside(Step& s, const Drawing& draw_shapes) {
  cover(s, [&](cv::Mat& picture) {
    // The shapes are cut out of a mask, not painted on the picture, because the picture has to
    // stay intact inside them. The mask is 255 outside the shapes and 0 within, and setTo blackens
    // where it is not 0.
    cv::Mat outside(picture.size(), CV_8UC1, cv::Scalar(255));
    draw_shapes(outside);
    picture.setTo(BLACK, outside);
  });
}

// Copies a rectangle of the new picture onto the work picture, at the same
// place or at another one; the work picture is the result.
void copy_region(const cv::Mat& from, const cv::Rect& source, cv::Mat& to, cv::Point at) {
  // Clips first to the source, then to the target, and moves the other rectangle along each time.
  // A source from x = -10, 100 wide, put at x = 0, becomes columns 0 to 89 put at x = 10.
  cv::Rect src = source & cv::Rect(0, 0, from.cols, from.rows);
  if (src.width <= 0 || src.height <= 0) return;
  cv::Rect dst(at.x + (src.x - source.x), at.y + (src.y - source.y), src.width, src.height);
  cv::Rect clipped = dst & cv::Rect(0, 0, to.cols, to.rows);
  if (clipped.width <= 0 || clipped.height <= 0) return;
  // What the target cut off at the left or top is skipped in the source too; both rectangles must
  // end up equal in size for the copy.
  src.x += clipped.x - dst.x;
  src.y += clipped.y - dst.y;
  src.width = clipped.width;
  src.height = clipped.height;
  from(src).copyTo(to(clipped));
}

// No colour key here: black pixels of the new picture are copied like others. Empty rectangles
// copy nothing.
void regions_in_place(Step& s, const std::vector<cv::Rect>& rects) {
  cv::Mat work = work_picture(s);
  for (const cv::Rect& rect : rects) copy_region(s.picture, rect, work, rect.tl());
  s.picture = work;
}

// Lays an already drawn picture over the base where it is not black.
void lay_over(Step& s, const cv::Mat& drawn, cv::Mat base) {
  // base shares its pixels with the matrix passed in, so callers hand over a picture of their own,
  // never s.previous itself.
  drawn.copyTo(base, not_black(drawn));
  s.picture = base;
}

// Reflects x about the vertical centre line: x = 0 becomes w. The points now run the other way
// round, which makes no difference to the fill.
Polygon mirrored(const Polygon& polygon, int w) {
  Polygon result;
  for (const cv::Point& p : polygon) result.emplace_back(w - p.x, p.y);
  return result;
}

// 0: fade in from black.
void fade_from_black(Step& s) { cv::add(s.picture, cv::Scalar::all(26.0 * (s.n - 11)), s.picture); }

// 1: blocks growing downward in ten columns.
void blocks(Step& s) {
  const int cw = s.w / 10;
  const int bh = (s.h / 4) * s.n / 10;
  cover_outside(s, [&](cv::Mat& shapes) {
    for (int i = 0; i < 10; ++i) {
      for (int b = 0; b < 4; ++b) {
        const bool odd = i % 2 != 0;
        const int y = odd ? (2 * b + 1) * s.h / 8 : b * s.h / 4;
        const int height = odd && b == 3 ? bh / 2 : bh;
        fill_rect(shapes, cv::Rect(i * cw, y, cw, height));
      }
    }
  });
}

// 2, 3: discs or squares on a 16 x 9 grid.
void grid_spots(Step& s) {
  const int cw = s.w / 16;
  const int ch = s.h / 9;
  reveal(s, [&](cv::Mat& work) {
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 9; ++j) {
        const cv::Point c(i * cw + cw / 2, j * ch + ch / 2);
        if (s.fade_id == 2) {
          // The radius goes up to 0.9 of the column width, beyond half of it, so late discs
          // overlap: 108 at n = 9 for columns of 120 pixels.
          cv::circle(work, c, cw * s.n / 10, BLACK, cv::FILLED, cv::LINE_8);
        } else {
          // Half a side, so squares of neighbouring columns never meet: 54 of 60 pixels at n = 9
          // for columns of 120.
          const int half = cw * s.n / 20;
          cv::rectangle(work, c - cv::Point(half, half), c + cv::Point(half, half), BLACK,
                        cv::FILLED, cv::LINE_8);
        }
      }
    }
  });
}

// 4: twelve growing rectangles.
void rectangles(Step& s) {
  // Half sizes, measured from the centre of a 4 x 3 grid cell. The division by 10 comes first, so
  // each step adds the same whole number of pixels: 24 and 18 for 1920 x 1080.
  const int hx = (s.w / 8) / 10 * s.n;
  const int hy = (s.h / 6) / 10 * s.n;
  reveal(s, [&](cv::Mat& work) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) {
        const cv::Point c((2 * i + 1) * s.w / 8, (2 * j + 1) * s.h / 6);
        const cv::Point a = c - cv::Point(hx, hy);
        const cv::Point b = c + cv::Point(hx, hy);
        cv::rectangle(work, a, b, cv::Scalar(255, 0, 0, 0), 1, cv::LINE_8);
        cv::rectangle(work, a, b, BLACK, cv::FILLED, cv::LINE_8);
      }
    }
  });
}

// 5: six widening diamonds.
void diamonds(Step& s) {
  // Only the width grows; each diamond spans its full half of the height from the first step. For
  // 1920 pixels the half width is 32 per step, 288 at n = 9, with neighbouring centres 640 apart.
  const int hw = (s.w / 6) / 10 * s.n;
  cover_outside(s, [&](cv::Mat& shapes) {
    for (int cx : {s.w / 6, s.w / 2, 5 * s.w / 6}) {
      for (int row = 0; row < 2; ++row) {
        const int top = row * s.h / 2;
        const int bottom = (row + 1) * s.h / 2;
        const int mid = (top + bottom) / 2;
        fill(shapes, {{cx, top}, {cx + hw, mid}, {cx, bottom}, {cx - hw, mid}});
      }
    }
  });
}

// 6: a growing disc.
void disc(Step& s) {
  reveal(s, [&](cv::Mat& work) {
    // Measured on the width, so the disc fills the picture before the last step: at 1920 x 1080
    // the radius is 1152 at n = 6, more than the 1101 from centre to corner.
    cv::circle(work, cv::Point(s.w / 2, s.h / 2), s.w * s.n / 10, BLACK, cv::FILLED, cv::LINE_8);
  });
}

// 7: arrows from both sides and a diamond in the middle.
void arrows(Step& s) {
  const int sn = (s.w - s.h) / 20 * s.n;
  const int d = (s.h / 2) / 10 * s.n;
  const int w = s.w;
  const int h = s.h;
  reveal(s, [&](cv::Mat& work) {
    // A shape from the left edge with a notch whose tip is at x = sn at mid-height. The diamond
    // grows towards that tip: for 1920 x 1080 at n = 9 the tip is at 378 and the diamond's corner
    // at 474; a tenth step would join them at 420.
    const Polygon left = {{0, 0}, {h / 2 + sn, 0}, {sn, h / 2}, {h / 2 + sn, h}, {0, h}};
    fill(work, left);
    fill(work, mirrored(left, w));
    fill(work, {{w / 2, h / 2 - d}, {w / 2 + d, h / 2}, {w / 2, h / 2 + d}, {w / 2 - d, h / 2}});
  });
}

// 8, 9: thickening rings.
void rings(Step& s) {
  const cv::Point c(s.w / 2, s.h / 2);
  reveal(s, [&](cv::Mat& work) {
    if (s.fade_id == 8) {
      // The thickness is spread to both sides of the radius: for 1080 lines at n = 9 it is 243
      // around 270. The lower limit of 1 keeps a ring where the division gives 0, as with fewer
      // than 40 lines at n = 1.
      cv::circle(work, c, s.h / 4, BLACK, std::max(1, s.h * s.n / 40), cv::LINE_8);
      return;
    }
    // The rings lie h / 8 apart and the thickness stays below that: 121 against 135 for 1080 lines
    // at n = 9.
    const int thickness = std::max(1, s.h * s.n / 80);
    for (int radius : {s.h / 8, s.h / 4, 3 * s.h / 8})
      cv::circle(work, c, radius, BLACK, thickness, cv::LINE_8);
  });
}

// 10: twenty vertical blinds.
void blinds(Step& s) {
  const int sw = s.w / 20;
  // Each strip uncovers from its left edge: 1920 pixels give strips of 96, of which 9 more columns
  // show per step, 81 at n = 9.
  const int width = sw / 10 * s.n;
  std::vector<cv::Rect> rects;
  for (int i = 0; i < 20; ++i) rects.emplace_back(i * sw, 0, width, s.h);
  regions_in_place(s, rects);
}

// 11: the previous picture in a shrinking cross.
void cross(Step& s) {
  // Size of the corner cut out of the rectangle to leave a cross. For 1920 x 1080 it grows by 96 x
  // 54 per step, leaving arms 192 wide and 108 high at n = 9.
  const int cw = (s.w / 20) * s.n;
  const int ch = (s.h / 20) * s.n;
  const int w = s.w;
  const int h = s.h;
  cover(s, [&](cv::Mat& picture) {
    fill(picture, {{cw, 0},
                   {w - cw, 0},
                   {w - cw, ch},
                   {w, ch},
                   {w, h - ch},
                   {w - cw, h - ch},
                   {w - cw, h},
                   {cw, h},
                   {cw, h - ch},
                   {0, h - ch},
                   {0, ch},
                   {cw, ch}});
  });
}

// 12: the previous picture in four shrinking corners.
void corners(Step& s) {
  // Size of a corner: a width of 864 at n = 1 down to 96 at n = 9 for 1920 pixels.
  const int a = s.w / 2 - (s.w / 20) * s.n;
  const int b = s.h / 2 - (s.h / 20) * s.n;
  cover(s, [&](cv::Mat& picture) {
    fill_rect(picture, cv::Rect(0, 0, a, b));
    fill_rect(picture, cv::Rect(s.w - a, 0, a, b));
    fill_rect(picture, cv::Rect(0, s.h - b, a, b));
    fill_rect(picture, cv::Rect(s.w - a, s.h - b, a, b));
  });
}

// 13: thickening lines through the centre.
void star_lines(Step& s) {
  // Returning without drawing leaves the new picture whole, so this transition is over one step
  // early.
  if (s.n > 8) return;
  const int w = s.w;
  const int h = s.h;
  // In pixels, whatever the size of the picture: 30 at n = 1, 240 at n = 8.
  const int thickness = 30 * s.n;
  reveal(s, [&](cv::Mat& work) {
    cv::line(work, {w / 2, 0}, {w / 2, h}, BLACK, thickness, cv::LINE_8);
    cv::line(work, {0, h / 2}, {w, h / 2}, BLACK, thickness, cv::LINE_8);
    cv::line(work, {0, 0}, {w, h}, BLACK, thickness, cv::LINE_8);
    cv::line(work, {w, 0}, {0, h}, BLACK, thickness, cv::LINE_8);
  });
}

// 14: six bands sliding in alternately from both sides.
void bands(Step& s) {
  const int bh = s.h / 6;
  // Width of the uncovered part, at the left in even bands and at the right in odd ones. Only the
  // edge moves: the new picture's pixels stay in their places.
  const int d = (s.w / 10) * s.n;
  cover(s, [&](cv::Mat& picture) {
    for (int i = 0; i < 6; ++i) {
      if (i % 2 == 0)
        fill_rect(picture, cv::Rect(d, i * bh, s.w - d, bh));
      else
        fill_rect(picture, cv::Rect(0, i * bh, s.w - d, bh));
    }
  });
}

// 15: four triangles retreating to the edges.
void triangles(Step& s) {
  const int w = s.w;
  const int h = s.h;
  // How far the tips have drawn back from the centre. At 0 the four triangles would cover the
  // whole picture; as they shrink, the new picture opens along the diagonals.
  const int dx = (w / 20) * s.n;
  const int dy = (h / 20) * s.n;
  cover(s, [&](cv::Mat& picture) {
    fill(picture, {{0, 0}, {w, 0}, {w / 2, h / 2 - dy}});
    fill(picture, {{0, 0}, {0, h}, {w / 2 - dx, h / 2}});
    fill(picture, {{0, h}, {w, h}, {w / 2, h / 2 + dy}});
    fill(picture, {{w, 0}, {w, h}, {w / 2 + dx, h / 2}});
  });
}

// 16, 17, 18: the new picture growing from the centre.
void stretch(Step& s) {
  int rw = s.w;
  int rh = s.h;
  // 16 scales the width only, 18 the height only, 17 both: for 1920 pixels at n = 3 the width is
  // 576.
  if (s.fade_id == 16 || s.fade_id == 17) rw = s.w * s.n / 10;
  if (s.fade_id == 17 || s.fade_id == 18) rh = s.h * s.n / 10;
  cv::Mat work = work_picture(s);
  // cv::resize refuses an empty size, which a picture under 10 pixels can give at n = 1; the base
  // then goes out alone.
  if (rw > 0 && rh > 0) {
    cv::Mat small;
    cv::resize(s.picture, small, cv::Size(rw, rh), 0, 0, cv::INTER_LINEAR);
    copy_region(small, cv::Rect(0, 0, rw, rh), work, {(s.w - rw) / 2, (s.h - rh) / 2});
  }
  s.picture = work;
}

// 19: a wedge cut down from the top centre, then two closing triangles.
void wedge(Step& s) {
  // At n = 8 and 9 the new picture is already whole.
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  cover(s, [&](cv::Mat& picture) {
    if (s.n <= 4) {
      // The whole picture less a triangle hanging from the top edge; its tip reaches the bottom at
      // n = 4, which leaves two triangles at the sides.
      fill(picture, {{0, 0}, {w / 2, s.n * h / 4}, {w, 0}, {w, h}, {0, h}});
      return;
    }
    // Base of each side triangle, an eighth of the width less per step, following on from w / 2 at
    // n = 4.
    const int a = s.n == 5 ? 3 * w / 8 : s.n == 6 ? w / 4 : w / 8;
    fill(picture, {{0, 0}, {a, h}, {0, h}});
    fill(picture, {{w, 0}, {w, h}, {w - a, h}});
  });
}

// 20, 21: a widening centred band.
void centre_band(Step& s) {
  if (s.fade_id == 20)
    regions_in_place(s, {cv::Rect(s.w / 2 - s.w * s.n / 20, 0, s.w * s.n / 10, s.h)});
  else
    regions_in_place(s, {cv::Rect(0, s.h / 2 - s.h * s.n / 20, s.w, s.h * s.n / 10)});
}

// 22 to 25: the new picture pushes the previous one out.
void push(Step& s) {
  const cv::Mat base = work_picture(s);
  // A second picture to write to: the shifted area overlaps the one it is read from.
  cv::Mat result = base.clone();
  const int w = s.w;
  const int h = s.h;
  switch (s.fade_id) {
    case 22: {
      const int d = w * s.n / 10;
      // The previous picture moves left by d and the new one follows from the right, its left
      // columns first. For 1920 pixels at n = 3, d is 576: columns 576 onward go to 0, and the new
      // picture's first 576 to column 1344. The two copies together fill the picture, as in the
      // other cases.
      copy_region(base, cv::Rect(d, 0, w - d, h), result, {0, 0});
      copy_region(s.picture, cv::Rect(0, 0, d, h), result, {w - d, 0});
      break;
    }
    case 25: {
      const int d = w * s.n / 10;
      copy_region(base, cv::Rect(0, 0, w - d, h), result, {d, 0});
      copy_region(s.picture, cv::Rect(w - d, 0, d, h), result, {0, 0});
      break;
    }
    case 23: {
      const int d = h * s.n / 10;
      copy_region(base, cv::Rect(0, 0, w, h - d), result, {0, d});
      copy_region(s.picture, cv::Rect(0, h - d, w, d), result, {0, 0});
      break;
    }
    // 24, upward: the new picture enters at the bottom with its top lines first.
    default: {
      const int d = h * s.n / 10;
      copy_region(base, cv::Rect(0, d, w, h - d), result, {0, 0});
      copy_region(s.picture, cv::Rect(0, 0, w, d), result, {0, h - d});
      break;
    }
  }
  s.picture = result;
}

// Eleven points of a zigzag edge, every tenth of the height, alternating
// between x = a and x = b.
Polygon zigzag(int a, int b, int h) {
  // Both ends lie on x = a, since points 0 and 10 are even. The points run downward, so callers go
  // on with the bottom corner and then the top one; another order would make the outline cross
  // itself.
  Polygon edge;
  for (int k = 0; k <= 10; ++k) edge.emplace_back(k % 2 == 0 ? a : b, k * h / 10);
  return edge;
}

// 26: a zigzag edge sweeping from the left.
void zigzag_wipe(Step& s) {
  const int step = s.w / 10;
  // The black part lies to the right of the edge. For 1920 pixels the teeth span 0 to 192 at n = 1
  // and 1536 to 1728 at n = 9.
  Polygon polygon = zigzag(step * (s.n - 1), step * s.n, s.h);
  polygon.emplace_back(s.w, s.h);
  polygon.emplace_back(s.w, 0);
  cover(s, [&](cv::Mat& picture) { fill(picture, polygon); });
}

// 27: two zigzag edges opening from the centre.
void zigzag_split(Step& s) {
  const int step = s.w / 20;
  // Left border of the opening, with its teeth between 960 and 864 at n = 1 for 1920 pixels; the
  // right one is its mirror image.
  Polygon left = zigzag(s.w / 2 - step * (s.n - 1), s.w / 2 - step * s.n, s.h);
  left.emplace_back(0, s.h);
  left.emplace_back(0, 0);
  cover(s, [&](cv::Mat& picture) {
    fill(picture, left);
    fill(picture, mirrored(left, s.w));
  });
}

// 28 to 31: wipes from the right, left, bottom and top.
void wipe(Step& s) {
  // For steps 1..9 the remainder is n itself.
  const int p = s.n % 10;
  const int dw = s.w * p / 10;
  const int dh = s.h * p / 10;
  switch (s.fade_id) {
    case 28: regions_in_place(s, {cv::Rect(s.w - dw, 0, dw, s.h)}); break;
    case 29: regions_in_place(s, {cv::Rect(0, 0, dw, s.h)}); break;
    case 30: regions_in_place(s, {cv::Rect(0, s.h - dh, s.w, dh)}); break;
    default: regions_in_place(s, {cv::Rect(0, 0, s.w, dh)}); break;
  }
}

// 32: a clockwise sweep from the top centre.
void clock_sweep(Step& s) {
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  // The part still showing the previous picture. The moving edge turns about the centre, going
  // from corner to edge middle in turn: top right corner at n = 1, right middle at 2, bottom
  // middle at 4, top left corner at 7. The index n - 1 relies on the return above.
  const Polygon frames[7] = {
      {{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {w, 0}, {w, h}, {0, h}},
      {{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {w, h / 2}, {w, h}, {0, h}},
      {{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {w, h}, {0, h}},
      {{0, 0}, {w / 2, 0}, {w / 2, h}, {0, h}},
      {{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {0, h}},
      {{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {0, h / 2}},
      {{0, 0}, {w / 2, 0}, {w / 2, h / 2}},
  };
  cover(s, [&](cv::Mat& picture) { fill(picture, frames[s.n - 1]); });
}

// 33: sweeps from the top and bottom centre at once.
void double_sweep(Step& s) {
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  // Two edges half a turn apart, each covering half a turn, with a pair of remaining areas per
  // step. The first one meets the border at 3w/4 on top, the top right corner, then h/4, h/2 and
  // 3h/4 down the right side, the bottom right corner, and 3w/4 at the bottom.
  const Polygons frames[7] = {
      {{{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {w / 4, h}, {0, h}},
       {{3 * w / 4, 0}, {w, 0}, {w, h}, {w / 2, h}, {w / 2, h / 2}}},
      {{{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {0, h}}, {{w, 0}, {w, h}, {w / 2, h}, {w / 2, h / 2}}},
      {{{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {0, 3 * h / 4}},
       {{w, h / 4}, {w, h}, {w / 2, h}, {w / 2, h / 2}}},
      {{{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {0, h / 2}},
       {{w, h / 2}, {w / 2, h / 2}, {w / 2, h}, {w, h}}},
      {{{0, 0}, {w / 2, 0}, {w / 2, h / 2}, {0, h / 4}},
       {{w / 2, h / 2}, {w, 3 * h / 4}, {w, h}, {w / 2, h}}},
      {{{0, 0}, {w / 2, 0}, {w / 2, h / 2}}, {{w / 2, h / 2}, {w, h}, {w / 2, h}}},
      {{{w / 4, 0}, {w / 2, 0}, {w / 2, h / 2}}, {{w / 2, h / 2}, {w / 2, h}, {3 * w / 4, h}}},
  };
  cover(s, [&](cv::Mat& picture) { fill_all(picture, frames[s.n - 1]); });
}

// 34: four sweeps, one per quadrant.
void quadrant_sweep(Step& s) {
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  const int n = s.n;
  const cv::Point c(w / 2, h / 2);
  Polygons polygons;
  // Each edge starts at the middle of a side and turns clockwise by an eighth of a side per step.
  // The first goes up the left side, at 3h/8 for n = 1 and h/8 for n = 3, and reaches the corner
  // at n = 4.
  if (n <= 3) {
    polygons = {{{0, 0}, {w / 2, 0}, c, {0, (4 - n) * h / 8}},
                {{(4 + n) * w / 8, 0}, {w, 0}, {w, h / 2}, c},
                {{w, (4 + n) * h / 8}, {w, h}, {w / 2, h}, c},
                {{0, h / 2}, c, {(4 - n) * w / 8, h}, {0, h}}};
  } else if (n == 4) {
    polygons = {{{0, 0}, {w / 2, 0}, c},
                {{w, 0}, {w, h / 2}, c},
                {{w, h}, {w / 2, h}, c},
                {{0, h / 2}, c, {0, h}}};
  } else {
    // Past the corner the edges run along the next side: the first is on the top at w/8 for n = 5
    // and 3w/8 for n = 7.
    polygons = {{{(n - 4) * w / 8, 0}, {w / 2, 0}, c},
                {{w, (n - 4) * h / 8}, {w, h / 2}, c},
                {{(12 - n) * w / 8, h}, {w / 2, h}, c},
                {{0, h / 2}, c, {0, (12 - n) * h / 8}}};
  }
  cover(s, [&](cv::Mat& picture) { fill_all(picture, polygons); });
}

// 35: a fan from the top centre.
void top_fan(Step& s) {
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  Polygon polygon;
  if (s.n <= 4) {
    // Spreads along the bottom edge, from 3w/8 to 5w/8 at n = 1 up to the full width at n = 4.
    polygon = {{w / 2, 0}, {(4 - s.n) * w / 8, h}, {(4 + s.n) * w / 8, h}};
  } else {
    const int y = (8 - s.n) * h / 4;  // 3h/4, h/2, h/4
    polygon = {{w / 2, 0}, {0, y}, {0, h}, {w, h}, {w, y}};
  }
  reveal(s, [&](cv::Mat& work) { fill(work, polygon); });
}

// 36: a fan from the centre, opening upward and then all round.
void centre_fan(Step& s) {
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  const cv::Point c(w / 2, h / 2);
  Polygon polygon;
  if (s.n == 1) {
    polygon = {c, {w / 4, 0}, {3 * w / 4, 0}};
  } else if (s.n == 2) {
    polygon = {c, {0, 0}, {w, 0}};
  } else if (s.n <= 6) {
    // The rays now end on the sides, moving down a quarter of the height per step, so the top
    // corners join the outline.
    const int y = (s.n - 2) * h / 4;  // h/4, h/2, 3h/4, h
    polygon = {c, {0, y}, {0, 0}, {w, 0}, {w, y}};
  } else {
    // Everything but a triangle between the centre and the middle half of the bottom edge.
    polygon = {c, {w / 4, h}, {0, h}, {0, 0}, {w, 0}, {w, h}, {3 * w / 4, h}};
  }
  reveal(s, [&](cv::Mat& work) { fill(work, polygon); });
}

// 37: two mirrored fans from the centre to the top and bottom edges.
void twin_fan(Step& s) {
  if (s.n > 7) return;
  const int w = s.w;
  const int h = s.h;
  const cv::Point c(w / 2, h / 2);
  Polygons polygons;
  if (s.n <= 4) {
    const int a = (4 - s.n) * w / 8;
    const int b = (4 + s.n) * w / 8;
    polygons = {{c, {a, 0}, {b, 0}}, {c, {a, h}, {b, h}}};
  } else {
    // Distance from the top and bottom corners along the sides: h/8 to 3h/8. At h/2 the fans would
    // meet.
    const int y = (s.n - 4) * h / 8;
    polygons = {{c, {0, y}, {0, 0}, {w, 0}, {w, y}}, {c, {0, h - y}, {0, h}, {w, h}, {w, h - y}}};
  }
  reveal(s, [&](cv::Mat& work) { fill_all(work, polygons); });
}

// 38: the new picture spinning in while it grows.
void spin(Step& s) {
  // Turn and scale move together: half size at 180 degrees for n = 5, and a tenth step would be a
  // full turn at full size.
  const cv::Mat rotation =
      cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(s.w) / 2, static_cast<float>(s.h) / 2),
                              36.0 * s.n, s.n / 10.0);
  cv::Mat rotated;
  cv::warpAffine(s.picture, rotated, rotation, s.picture.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, BLACK);
  // Without a previous picture the border stays plain black.
  if (!previous_fits(s)) {
    s.picture = rotated;
    return;
  }
  lay_over(s, rotated, s.previous.clone());
}

// 39 to 43: a growing box in the centre or a corner.
void box(Step& s) {
  const int p = s.n % 10;
  const int bw = s.w * p / 10;
  const int bh = s.h * p / 10;
  cv::Point at;
  switch (s.fade_id) {
    // Centred: for 1920 x 1080 at n = 4 a box of 768 x 432 at (576, 324).
    case 39: at = {(s.w - bw) / 2, (s.h - bh) / 2}; break;
    case 40: at = {0, 0}; break;
    case 41: at = {0, s.h - bh}; break;
    case 42: at = {s.w - bw, 0}; break;
    default: at = {s.w - bw, s.h - bh}; break;
  }
  regions_in_place(s, {cv::Rect(at.x, at.y, bw, bh)});
}

// 44: the new picture turning away like a door hinged on the right.
void door(Step& s) {
  const float w = static_cast<float>(s.w);
  const float h = static_cast<float>(s.h);
  const int n = s.n;
  // Corners are paired by index with the targets: top left, top right, bottom left, bottom right.
  const cv::Point2f from[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  const cv::Point2f to[4] = {
      {static_cast<float>(s.w * n / 10), static_cast<float>(s.h * n / 20)},
      {w, static_cast<float>(9 * s.h / 20 + s.h * n / 200)},
      {static_cast<float>(s.w * n / 10), static_cast<float>(s.h - s.h * n / 20)},
      {w, static_cast<float>(11 * s.h / 20 - s.h * n / 200)}};
  const cv::Mat transform = cv::getPerspectiveTransform(from, to);
  cv::Mat warped;
  cv::warpPerspective(s.picture, warped, transform, s.picture.size(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, BLACK);
  lay_over(s, warped, work_picture(s));
}

// The fade id is the index, so the order of the entries matters. A function listed several times
// reads Step::fade_id to tell its variants apart; an entry left out at the end would be a null
// pointer.
const std::array<Transition, TRANSITION_COUNT>& table() {
  static const std::array<Transition, TRANSITION_COUNT> transitions = {
      fade_from_black,  // 0
      blocks,           // 1
      grid_spots,
      grid_spots,  // 2, 3
      rectangles,  // 4
      diamonds,    // 5
      disc,        // 6
      arrows,      // 7
      rings,
      rings,       // 8, 9
      blinds,      // 10
      cross,       // 11
      corners,     // 12
      star_lines,  // 13
      bands,       // 14
      triangles,   // 15
      stretch,
      stretch,
      stretch,  // 16 to 18
      wedge,    // 19
      centre_band,
      centre_band,  // 20, 21
      push,
      push,
      push,
      push,          // 22 to 25
      zigzag_wipe,   // 26
      zigzag_split,  // 27
      wipe,
      wipe,
      wipe,
      wipe,            // 28 to 31
      clock_sweep,     // 32
      double_sweep,    // 33
      quadrant_sweep,  // 34
      top_fan,         // 35
      centre_fan,      // 36
      twin_fan,        // 37
      spin,            // 38
      box,
      box,
      box,
      box,
      box,   // 39 to 43
      door,  // 44
  };
  return transitions;
}

}  // namespace

bool has_transition(int fade_id) { return fade_id >= 0 && fade_id < TRANSITION_COUNT; }

int run_transition(int fade_id, cv::Mat& picture, const cv::Mat& previous, int n) {
  // The lookup below has no bounds check, and the seven-frame drawings index with n - 1.
  if (!has_transition(fade_id) || n < 1 || n > TRANSITION_FRAMES) return 0;
  // not_black converts from four channels, so another picture type is left unchanged.
  if (picture.empty() || picture.type() != CV_8UC4) return 0;
  Step step{picture, previous, n, fade_id, picture.cols, picture.rows};
  // OpenCV reports failed checks by throwing; other exceptions pass on to the caller.
  try {
    table()[fade_id](step);
  } catch (const cv::Exception&) {
    // A drawing that fails leaves whatever was drawn so far; the picture
    // still goes out.
  }
  return 0;
}

}  // namespace mev::svc::multimedia
