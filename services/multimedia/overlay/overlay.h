#pragma once
// The records of the embellish effects: colour filter, border, music, theme
// and the overlays (subtitles, animations, sound stickers, decorations).

#include <cstdint>
#include <string>

namespace mev::svc::multimedia {

// One file of an effect: the path as the request gave it and the path
// prepared for a filter-graph text (escape_filter_path).
struct Effect_File {
  std::wstring path;
  std::string prepared_path;
  std::wstring extra1;
  std::wstring extra2;
};

struct Effect {
  std::wstring name;
  std::wstring uuid;
  std::wstring display_name;
  std::string filter_text;         // the colour filter's chain, checked, its file inserted
  std::string source_filter_text;  // the chain as the effect pack gave it
  Effect_File first_file;
  Effect_File second_file;  // the effect's own file (border, filter, music or overlay picture)
};

struct Theme_Effect : Effect {
  std::string opening_path;  // UTF-8
  std::string closing_path;  // UTF-8
};

enum Overlay_Type : int {
  OVERLAY_SUBTITLE = 510,
  OVERLAY_ANIMATION = 520,
  OVERLAY_SOUND_STICKER = 530,
  OVERLAY_DECORATION = 550,
};

enum Overlay_Kind : int {
  OVERLAY_STILL = 1,
  OVERLAY_GIF = 2,
  OVERLAY_TEXT = 3,
};

struct Overlay : Effect {
  uint8_t disabled_once = 0;  // left out of the next overlay graph only
  int id = -1;
  int effect_type = 0;
  int kind = 0;
  int64_t from_us = 0;
  int64_t duration_us = 6;
  int64_t clip_start_us = -1;
  int64_t clip_offset_us = -1;
  int clip_id = -1;
  // Fractions of the output width, the vertical ones too.
  double width = 0.3;
  double height = 0.3;
  double x = 0.2;
  double y = 0.2;
  std::string text;           // UTF-8, as the user wrote it
  std::string drawtext_form;  // the text as a drawtext option value; empty until set
  double font_size = 0.03;
  std::wstring font_name;
  std::string font_prepared_path;
  std::string font_color = "0xFF0000";
  uint8_t motion = 0;
  double motion_x = 0;
  double motion_y = 0;
  int motion_mode_x = 0;
  int motion_mode_y = 0;  // 1 = shake
  std::wstring sound_file;
};

// Where the output picture lies in the play window, and whether the
// positions are for the encoder's cropped output. Filled from the preview
// geometry and the output resolution record by the caller.
struct Overlay_View {
  int window_width = 1;
  int window_height = 1;
  int area_width = 1;
  int area_height = 1;
  int area_x = 0;
  int area_y = 0;
  int ratio_mode = 1;
  int prev_area_width = 1;
  int prev_area_height = 1;
  int prev_area_x = 0;
  int prev_area_y = 0;
  int prev_ratio_mode = 1;
  bool encoding = false;      // the timeline feeds the encoder
  bool crop_enabled = false;  // of the output resolution record
  float ratio = 0;            // of the output resolution record

  bool encoding_crop() const { return encoding && crop_enabled && window_height > 0 && ratio > 0; }
  // A length in window widths brought to the output's scale.
  double to_output(double length) const;
  // The same for the lengths of an encoding segment (crop considered).
  double length_to_output(double length) const;
};

// Whether an overlay takes part in a graph for the source range: it has a
// picture, does not end before the range and does not begin after it.
bool overlay_in_range(const Overlay& overlay, int64_t range_start_us, int64_t range_end_us);

// "overlay=..." position piece of an overlay at output width W.
std::string overlay_position_text(const Overlay& overlay, int W, const Overlay_View& view);
// "x=...:y=..." position piece of a subtitle's drawtext at output width W.
std::string text_position_text(const Overlay& overlay, int W, const Overlay_View& view);

}  // namespace mev::svc::multimedia
