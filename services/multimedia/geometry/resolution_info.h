#pragma once
// The engine's record of output geometry: play window, reference video size,
// aspect-ratio mode and crop. It gives the preview and encoding picture sizes
// and the "scale=", "pad=" and "crop=" pieces of the segments' filter texts.
//
// Requests change it on their own threads while the playback and encoding
// threads read it, so every operation takes the record's lock.

#include <functional>
#include <mutex>
#include <string>

#include "common/module/singleton.h"

namespace mev::svc::multimedia {

// Rounding helpers of the geometry.
int even(int value);    // an odd value plus one
int round8(int value);  // to a multiple of 8: remainders 1-4 down, 5-7 up
// Shrinks (w, h) to fit inside (max_w, max_h) keeping its ratio (the fitted
// side rounded half up); never enlarges. Non-positive sizes stay as they are.
void fit(int& w, int& h, int max_w, int max_h);

class CResolutionInfo : public bo::common::Singleton<CResolutionInfo> {
 public:
  static constexpr int LIMIT_WIDTH = 1920;
  static constexpr int LIMIT_HEIGHT = 1080;
  static constexpr float RATIO_16_9 = 1.7777778f;
  // The smallest reference size outside the embellish mode.
  static constexpr int MIN_REFERENCE_WIDTH = 672;
  static constexpr int MIN_REFERENCE_HEIGHT = 378;
  static constexpr int EMBELLISH_MODE = 2;

  // Ratio table of the aspect-ratio modes 0..3 (0: the source's own).
  static float table_ratio(int index);

  struct Fields {
    int picture_width = 0, picture_height = 0;
    bool crop_finished = false;
    int ratio_index = -1;
    bool crop_on = false;
    int opportunity = 0;
    int crop_x = 0, crop_y = 0;
    int box_width = 0, box_height = 0;
    int limit_width = LIMIT_WIDTH, limit_height = LIMIT_HEIGHT;
    int border_x = 0, border_y = 0;
    int border_x_scaled = 0, border_y_scaled = 0;
    int content_width = 0, content_height = 0;
    int frame_width = 0, frame_height = 0;
    float source_ratio = 0;
    int saved_picture_width = 0, saved_picture_height = 0;
    int saved_content_width = 0, saved_content_height = 0;
    int video_width = 0, video_height = 0;
    bool auto_size = true;
    float ratio = 0;
    bool crop_enabled = false;
    float crop_x_fraction = 0, crop_y_fraction = 0;
  };

  CResolutionInfo() = default;

  // Called after every change that needs the timeline to recompute its
  // output size and rebuild the segments' pictures (outside the lock).
  void set_rebuild_listener(std::function<void()> listener);

  // The timeline's encoding flag (it feeds the encoder, not the preview).
  void set_encoding(bool encoding);
  bool encoding() const;

  // The play-size request: ignored unless both are positive.
  void set_play_window(int width, int height);
  // The resolution request; -1 (nothing changed) for a size that is neither
  // -1 x -1 nor positive.
  int set_resolution(int opportunity, int ratio_mode, int width, int height, int crop_x, int crop_y,
                     bool crop_on, bool finished);
  // Offers a clip's picture size for the reference video size while a
  // project loads in the given timeline mode.
  void consider_clip(int width, int height, int timeline_mode);
  // Sets the reference size directly; ignored unless both are positive.
  void set_video_size(int width, int height);
  // Forgets the reference size (start of a project load).
  void clear_video_size();
  // Back to the start values; the limit size stays.
  void reset();

  // The timeline's output width and height.
  void output_size(int& width, int& height);

  // Helpers for the segments' picture texts.
  int blur_width() const;
  int blur_height() const;
  void scale_to_box(int& w, int& h) const;
  void fit_picture(int& w, int& h) const;
  int border_offset_x();
  int border_offset_y();

  std::string scale_text(int w, int h) const;
  std::string pad_text(int w, int h) const;
  // Empty unless the confirmed crop applies.
  std::string crop_text();

  Fields fields() const;

 private:
  void fit_box(float r, bool use_crop);
  void fit_content(int index, bool use_crop);
  float effective_ratio(int index) const;
  void set_reference(int width, int height);
  void notify();

  mutable std::recursive_mutex lock_;
  Fields f_;
  bool encoding_ = false;
  std::function<void()> rebuild_listener_;
};

}  // namespace mev::svc::multimedia
