/*
 * Turns a play window, a reference video size and a resolution request into the sizes that preview
 * and encoding use. The private fitting steps run in sequence: fit_box shapes the box inside the
 * window limits, then fit_content compares the picture with that box. Requests end by calling the
 * listener after the lock is released. Confirmed requests also fill a saved set of sizes, and
 * output_size copies that set over the working one while encoding, so call it before the helpers
 * that read the content size.
 */
#include "services/multimedia/geometry/resolution_info.h"

#include <algorithm>
#include <cmath>

#include "services/multimedia/filter/graph_text.h"

namespace mev::svc::multimedia {

int even(int value) { return value % 2 != 0 ? value + 1 : value; }

// 1084 has remainder 4 and gives 1080, while 853 has remainder 5 and gives 856. A negative value
// has no positive remainder and comes back unchanged.
int round8(int value) {
  int rest = value % 8;
  if (rest >= 1 && rest <= 4) return value - rest;
  if (rest >= 5) return value - rest + 8;
  return value;
}

void fit(int& w, int& h, int max_w, int max_h) {
  if (w <= 0 || h <= 0 || max_w <= 0 || max_h <= 0) return;
  if (w <= max_w && h <= max_h) return;
  const float ratio = static_cast<float>(w) / static_cast<float>(h);
  const float max_ratio = static_cast<float>(max_w) / static_cast<float>(max_h);
  // The side that overshoots more is pinned to its maximum. 4000x3000 into 1920x1080 has ratio
  // 1.33 against 1.78, so the height becomes 1080 and the width 4000 * 1080 / 3000 = 1440. In both
  // branches the scaled side is computed first, because it needs the old value of the pinned one.
  if (ratio > max_ratio) {
    h = static_cast<int>(std::floor(static_cast<double>(h) * max_w / w + 0.5));
    w = max_w;
  } else {
    w = static_cast<int>(std::floor(static_cast<double>(w) * max_h / h + 0.5));
    h = max_h;
  }
}

float CResolutionInfo::table_ratio(int index) {
  static constexpr float table[] = {0.0f, 1.7777778f, 1.3333333f, 1.0f};
  if (index < 0 || index > 3) return RATIO_16_9;
  return table[index];
}

void CResolutionInfo::set_rebuild_listener(std::function<void()> listener) {
  std::lock_guard guard(lock_);
  rebuild_listener_ = std::move(listener);
}

void CResolutionInfo::set_encoding(bool encoding) {
  std::lock_guard guard(lock_);
  encoding_ = encoding;
}

bool CResolutionInfo::encoding() const {
  std::lock_guard guard(lock_);
  return encoding_;
}

CResolutionInfo::Fields CResolutionInfo::fields() const {
  std::lock_guard guard(lock_);
  return f_;
}

// The effective ratio of an aspect-ratio mode: the source's own for 0, the
// table's for 1..3; a mode outside the table (before the first resolution
// request, or a stray value from the window layer) counts as 16:9.
float CResolutionInfo::effective_ratio(int index) const {
  // Index 0 must be caught here, since its table entry is 0 and would collapse the box to no
  // width.
  if (index == 0) return f_.source_ratio;
  return table_ratio(index);
}

// Without crop, the largest box of ratio r inside the limits: a ratio of 1 in 1920x1080 gives
// 1080x1080. With crop the box keeps the whole limit size. The caller holds the lock.
void CResolutionInfo::fit_box(float r, bool use_crop) {
  f_.box_width = f_.limit_width;
  f_.box_height = f_.limit_height;
  if (!use_crop) {
    if (r > RATIO_16_9)
      f_.box_height = static_cast<int>(static_cast<float>(f_.limit_width) / r);
    else if (r < RATIO_16_9)
      f_.box_width = static_cast<int>(r * static_cast<float>(f_.limit_height));
  }
  // The truncated divisions and products above can leave an odd side.
  f_.box_width = even(f_.box_width);
  f_.box_height = even(f_.box_height);
}

// Needs the box from fit_box and the picture size already stored, and the lock held.
void CResolutionInfo::fit_content(int index, bool use_crop) {
  if (!use_crop || index == 1) {
    f_.content_width = f_.picture_width;
    f_.content_height = f_.picture_height;
  } else {
    // A cropped picture is cut from a 16:9 area of its own height, so a 1080x1080 picture gets
    // 1920x1080 content.
    f_.content_width = static_cast<int>(static_cast<float>(f_.picture_height) * RATIO_16_9);
    f_.content_height = f_.picture_height;
  }
  // One side shorter than the box is enough for the frame to take the content size; otherwise the
  // frame is the box.
  if (f_.content_width < f_.box_width || f_.content_height < f_.box_height) {
    f_.frame_width = f_.content_width;
    f_.frame_height = f_.content_height;
  } else {
    f_.frame_width = f_.box_width;
    f_.frame_height = f_.box_height;
  }
  f_.frame_width = even(f_.frame_width);
  f_.frame_height = even(f_.frame_height);
}

void CResolutionInfo::notify() {
  std::function<void()> listener;
  {
    std::lock_guard guard(lock_);
    // Calling a copy with the lock released lets the listener wait for another thread that reads
    // this record.
    listener = rebuild_listener_;
  }
  if (listener) listener();
}

void CResolutionInfo::set_play_window(int width, int height) {
  if (width <= 0 || height <= 0) return;
  {
    std::lock_guard guard(lock_);
    f_.limit_width = std::min(even(width), LIMIT_WIDTH);
    f_.limit_height = std::min(even(height), LIMIT_HEIGHT);
    // Moves the crop offset along with the window: 192 in a limit width of 1920 is kept as 0.1 and
    // becomes 96 at 960. Both fractions are relative to the width, matching how set_resolution
    // stores them, so change the two places together.
    if (f_.crop_x_fraction > 0)
      f_.crop_x = static_cast<int>(f_.crop_x_fraction * static_cast<float>(f_.limit_width));
    if (f_.crop_y_fraction > 0)
      f_.crop_y = static_cast<int>(f_.crop_y_fraction * static_cast<float>(f_.limit_width));
    // The box has to be refitted before the content, whose frame choice depends on it.
    fit_box(effective_ratio(f_.ratio_index), f_.crop_on);
    fit_content(f_.ratio_index, f_.crop_on);
  }
  notify();
}

int CResolutionInfo::set_resolution(int opportunity, int ratio_mode, int width, int height,
                                    int crop_x, int crop_y, bool crop_on, bool finished) {
  // The pair -1 x -1 asks for the reference video size at 16:9; ratio_mode and the crop offsets
  // passed with it are not used.
  const bool from_reference = width == -1 && height == -1;
  if (!from_reference && (width <= 0 || height <= 0)) return -1;
  {
    std::lock_guard guard(lock_);
    f_.opportunity = opportunity;
    f_.crop_finished = finished;
    f_.crop_on = crop_on;

    if (from_reference) {
      f_.ratio_index = 1;
      fit_box(RATIO_16_9, false);
      f_.picture_width = f_.video_width;
      f_.picture_height = f_.video_height;
      fit_content(1, false);
      // Once confirmed, output_size keeps following later changes of the reference size; an
      // unconfirmed request stops that.
      f_.auto_size = finished;
    } else {
      int index = ratio_mode;
      bool fit_crop = crop_on;
      // An unfinished crop with no offset yet is shown as the whole 16:9 area: a 1080x1080 request
      // is fitted as 1920x1080 without crop. Only the local index and flag change, so the
      // requested mode is still the one stored below.
      if (crop_on && !finished && crop_x == 0 && crop_y == 0) {
        width = static_cast<int>(static_cast<float>(height) * RATIO_16_9);
        index = 1;
        fit_crop = false;
      }
      fit_box(static_cast<float>(width) / static_cast<float>(height), fit_crop);
      f_.picture_width = width;
      f_.picture_height = height;
      fit_content(index, fit_crop);

      f_.ratio_index = ratio_mode;
      f_.auto_size = false;
      f_.crop_x = crop_x;
      f_.crop_y = crop_y;
      // For opportunity 2 the earlier fractions survive, so the next window change recomputes
      // nonzero offsets from those and not from the values just passed.
      if (opportunity != 2) {
        f_.crop_x_fraction = 0;
        f_.crop_y_fraction = 0;
        if (f_.limit_width > 0) {
          if (crop_x != 0)
            f_.crop_x_fraction = static_cast<float>(crop_x) / static_cast<float>(f_.limit_width);
          if (crop_y != 0)
            f_.crop_y_fraction = static_cast<float>(crop_y) / static_cast<float>(f_.limit_width);
        }
      }
    }

    // Unconfirmed requests change the working sizes only; encoding reads these saved ones. The
    // ratio is taken here because ratio_index must already hold the new mode.
    if (finished) {
      f_.saved_picture_width = f_.picture_width;
      f_.saved_picture_height = f_.picture_height;
      f_.saved_content_width = f_.content_width;
      f_.saved_content_height = f_.content_height;
      f_.ratio = effective_ratio(f_.ratio_index);
      f_.crop_enabled = f_.crop_on;
    }
  }
  notify();
  return 0;
}

// Callers hold the lock and pass a positive height, as the division requires.
void CResolutionInfo::set_reference(int width, int height) {
  f_.video_width = width;
  f_.video_height = height;
  f_.source_ratio = static_cast<float>(width) / static_cast<float>(height);
}

void CResolutionInfo::consider_clip(int width, int height, int timeline_mode) {
  if (width <= 0 || height <= 0) return;
  // Shrinking before widening to 16:9 keeps the candidate within the limits: 1080x1920 becomes
  // 608x1080 and then 1920x1080.
  fit(width, height, LIMIT_WIDTH, LIMIT_HEIGHT);
  const float r = static_cast<float>(width) / static_cast<float>(height);
  if (r < RATIO_16_9)
    width = static_cast<int>(static_cast<float>(height) * RATIO_16_9 + 0.5f);
  else if (r > RATIO_16_9)
    height = static_cast<int>(static_cast<float>(width) / RATIO_16_9 + 0.5f);

  std::lock_guard guard(lock_);
  // Outside this mode the reference only goes down: a clip replaces it when smaller in width or
  // height, and a clip at or below the minimum fixes it there for the rest of the load. In the
  // mode itself the latest clip wins.
  if (timeline_mode != EMBELLISH_MODE) {
    if (width <= MIN_REFERENCE_WIDTH || height <= MIN_REFERENCE_HEIGHT) {
      set_reference(MIN_REFERENCE_WIDTH, MIN_REFERENCE_HEIGHT);
      return;
    }
    if (f_.video_width == MIN_REFERENCE_WIDTH && f_.video_height == MIN_REFERENCE_HEIGHT) return;
    if (f_.video_width > 0 && f_.video_height > 0 && width >= f_.video_width &&
        height >= f_.video_height)
      return;
  }
  set_reference(width, height);
}

void CResolutionInfo::set_video_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::lock_guard guard(lock_);
  set_reference(width, height);
}

// Zero sizes make the next clip count as the first. The source ratio stays until a new reference
// replaces it.
void CResolutionInfo::clear_video_size() {
  std::lock_guard guard(lock_);
  f_.video_width = 0;
  f_.video_height = 0;
}

// The encoding flag and the listener live outside the fields and are kept too.
void CResolutionInfo::reset() {
  std::lock_guard guard(lock_);
  Fields start;
  start.limit_width = f_.limit_width;
  start.limit_height = f_.limit_height;
  f_ = start;
}

void CResolutionInfo::output_size(int& width, int& height) {
  std::lock_guard guard(lock_);
  // Derives everything again from the reference on each call, so clips considered since the last
  // one are taken into account. This also overwrites the saved sizes and switches crop off.
  if (f_.auto_size) {
    f_.ratio_index = 1;
    fit_box(RATIO_16_9, false);
    f_.picture_width = f_.video_width;
    f_.picture_height = f_.video_height;
    fit_content(0, false);
    f_.saved_picture_width = f_.picture_width;
    f_.saved_picture_height = f_.picture_height;
    f_.saved_content_width = f_.content_width;
    f_.saved_content_height = f_.content_height;
    f_.ratio = RATIO_16_9;
    f_.crop_enabled = false;
  }
  if (!encoding_) {
    width = even(f_.box_width);
    height = even(f_.box_height);
    return;
  }
  // Drops any unconfirmed preview sizes, so that the blur, fit, pad and crop helpers work with the
  // confirmed picture and content. The box is left as it was.
  f_.picture_width = f_.saved_picture_width;
  f_.picture_height = f_.saved_picture_height;
  f_.content_width = f_.saved_content_width;
  f_.content_height = f_.saved_content_height;
  width = round8(f_.saved_picture_width);
  height = round8(f_.saved_picture_height);
}

int CResolutionInfo::blur_width() const {
  std::lock_guard guard(lock_);
  return encoding_ ? round8(f_.content_width) : even(f_.frame_width);
}

int CResolutionInfo::blur_height() const {
  std::lock_guard guard(lock_);
  return encoding_ ? round8(f_.content_height) : even(f_.frame_height);
}

void CResolutionInfo::scale_to_box(int& w, int& h) const {
  std::lock_guard guard(lock_);
  if (encoding_ || f_.picture_width == 0 || f_.picture_height == 0) return;
  // Without a fitted content size there is nothing to scale against.
  if (f_.content_width <= 0 || f_.content_height <= 0) return;
  // A box wider than tall is applied only when smaller than the content on both sides; a square or
  // upright box is applied in either case and may enlarge.
  const bool box_inside = f_.box_width < f_.content_width && f_.box_height < f_.content_height;
  if (!box_inside && f_.box_width > f_.box_height) return;
  w = static_cast<int>(static_cast<int64_t>(w) * f_.box_width / f_.content_width);
  h = static_cast<int>(static_cast<int64_t>(h) * f_.box_height / f_.content_height);
}

void CResolutionInfo::fit_picture(int& w, int& h) const {
  std::lock_guard guard(lock_);
  if (!encoding_) {
    fit(w, h, f_.frame_width, f_.frame_height);
    return;
  }
  // pad_text rounds the content the same way, and round8 never reverses an order, so the rounded
  // picture cannot exceed its padding area.
  fit(w, h, f_.content_width, f_.content_height);
  w = round8(w);
  h = round8(h);
}

// The crop offset scaled from the box to the content; 0 while no box has
// been fitted (a crop confirmed before the first play-size request).
static int scaled_offset(int content, int offset, int box) {
  if (box <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(content) * offset / box);
}

// Preview gets the offset in box pixels, encoding in content pixels: 96 in a box of 960 becomes
// 128 in content of 1280. Both are recorded as well, so this is not a pure read.
int CResolutionInfo::border_offset_x() {
  std::lock_guard guard(lock_);
  f_.border_x = f_.crop_x;
  f_.border_x_scaled = scaled_offset(f_.content_width, f_.crop_x, f_.box_width);
  return encoding_ ? f_.border_x_scaled : f_.crop_x;
}

int CResolutionInfo::border_offset_y() {
  std::lock_guard guard(lock_);
  f_.border_y = f_.crop_y;
  f_.border_y_scaled = scaled_offset(f_.content_height, f_.crop_y, f_.box_height);
  return encoding_ ? f_.border_y_scaled : f_.crop_y;
}

// Reads no field and therefore takes no lock.
std::string CResolutionInfo::scale_text(int w, int h) const {
  return "scale=" + join_ints(":", w, h);
}

std::string CResolutionInfo::pad_text(int w, int h) const {
  std::lock_guard guard(lock_);
  int p = 0;
  int q = 0;
  if (encoding_) {
    p = round8(f_.content_width);
    q = round8(f_.content_height);
  } else {
    p = even(f_.frame_width);
    q = even(f_.frame_height);
  }
  // Halving the spare space centres the picture: 720 wide in 960 starts at 120.
  return "pad=" + join_ints(":", p, q, (p - w) / 2, (q - h) / 2) + ":black";
}

std::string CResolutionInfo::crop_text() {
  std::lock_guard guard(lock_);
  if (!f_.crop_enabled) return {};
  // The offsets are scaled to the content in preview too, unlike those border_offset_x and
  // border_offset_y return there.
  f_.border_x_scaled = scaled_offset(f_.content_width, f_.crop_x, f_.box_width);
  f_.border_y_scaled = scaled_offset(f_.content_height, f_.crop_y, f_.box_height);
  return "crop=" + join_ints(":", round8(f_.picture_width), round8(f_.picture_height),
                             f_.border_x_scaled, f_.border_y_scaled);
}

}  // namespace mev::svc::multimedia
