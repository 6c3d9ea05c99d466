#pragma once
// A test engine for the dispatcher's tests: a project without clips that
// cannot gain any. It keeps what the requests set (mode, volumes, output
// size, play-window geometry, transition list, the default showing time of
// pictures) and probes files for their length; everything that needs clips
// or the media pipeline answers as the project's state demands (no clip
// found, nothing to play or encode). One stand-in per concern, sharing the
// project's state, so a test replaces only the concern it is about.

#include <mutex>
#include <vector>

#include "services/multimedia/engine/preview_geometry.h"
#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

// What the concerns of the empty engine share.
struct Empty_State {
  int mode();

  std::mutex lock;
  int mode_value = 0;
  Volumes volumes{1.0, 1.0, 1.0};
  Resolution_Settings resolution;
  PreviewGeometry geometry;  // locks itself
  std::vector<int> transitions;
};

class Empty_Control : public Engine_Control {
 public:
  explicit Empty_Control(Empty_State& state) : state_(state) {}
  void init() override {}
  void shutdown() override {}
  int mode() override { return state_.mode(); }
  int set_mode(int mode) override;
  int enter_enhance_mode() override;
  int leave_enhance_mode(int dst_mode) override { return set_mode(dst_mode); }
  int clear() override;

 private:
  Empty_State& state_;
};

class Empty_Clips : public Clip_Requests {
 public:
  explicit Empty_Clips(Empty_State& state) : state_(state) {}
  Clip_Entry open_clip(const std::wstring& file_name, int sort_id) override;
  int add_opened_clips(const std::vector<int>& ids) override { return ids.empty() ? 0 : -1; }
  void drop_opened_clips(const std::vector<int>&) override {}
  int del_clips(bool all, const std::vector<int>& ids, std::wstring& answer) override;
  int sort_clips(const std::vector<std::pair<int, int>>& sort_ids, std::wstring& answer) override;
  int split_clip(int, int64_t, std::vector<Clip_Entry>&) override { return -1; }
  int rotate_clips(const std::vector<std::pair<int, int>>&) override { return 0; }
  int set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids,
                          std::wstring& answer) override;
  int set_image_fade(int clip_id, int fade_id) override;
  int set_clip_trim(int, int64_t, int64_t) override { return -1; }
  int set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips,
                       std::vector<int64_t>& overlays_from_us) override;
  int revoke_split(std::vector<Clip_Entry>& restored) override;
  int set_available_transitions(const std::vector<int>& fade_ids) override;
  bool is_transition_in_use(int) override { return false; }
  int jumped_clip_data(int mode, std::vector<Clip_Entry>& clips) override;

 private:
  Empty_State& state_;
};

class Empty_Preview : public Preview_Requests {
 public:
  explicit Empty_Preview(Empty_State& state) : state_(state) {}
  // Without clips the timeline cannot be positioned on any range.
  int play(int64_t, int64_t, int) override { return -1; }
  int stop_preview() override { return 0; }
  int set_volume(int audio_type, float volume) override;
  Volumes volumes() override;
  int set_play_win_size(int width, int height) override;
  int set_resolution_info(const Resolution_Settings& settings) override;
  void adjust_overlay_play_size(double& overlay_w, double& font_size) override;
  std::wstring resolution_info_text() override { return {}; }

 private:
  Empty_State& state_;
};

class Empty_Effects : public Effect_Requests {
 public:
  explicit Empty_Effects(Empty_State& state) : state_(state) {}
  // No effect store: nothing can be applied or found.
  int set_effects(const std::wstring&) override { return -1; }
  int add_overlay(const std::wstring&) override { return -1; }
  int del_overlay(int) override { return -1; }
  int set_overlay(const Overlay_Change&) override { return -1; }
  bool overlay_at(int64_t, double, double, Overlay_Hit&) override { return false; }
  std::wstring overlays_from_text() override;
  bool is_effect_in_use(const std::wstring&) override { return false; }
  Effect_Data jumped_effect_data(int mode) override;

 private:
  Empty_State& state_;
};

class Empty_Output : public Output_Requests {
 public:
  // An empty timeline cannot be positioned for encoding; nothing records.
  int encode(int64_t, int64_t, const std::string&) override { return -1; }
  void send_effect_report() override {}
  int stop_encode() override { return 0; }
  int start_voice_record() override { return -1; }
  int stop_voice_record(int64_t) override { return -1; }
  int delete_voice(int) override { return -1; }
  int64_t media_duration(const std::string& path) override;
};

// The five together.
struct Empty_Engine {
  Empty_State state;
  Empty_Control control{state};
  Empty_Clips clips{state};
  Empty_Preview preview{state};
  Empty_Effects effects{state};
  Empty_Output output;

  Engine_Concerns concerns() { return {&control, &clips, &preview, &effects, &output}; }
};

}  // namespace mev::svc::multimedia
