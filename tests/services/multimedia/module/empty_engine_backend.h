#pragma once
// A test engine for the dispatcher's tests: a project without clips that
// cannot gain any. It keeps what the requests set (mode, volumes, output
// size, play-window geometry, transition list, the default showing time of
// pictures) and probes files for their length; everything that needs clips
// or the media pipeline answers as the project's state demands (no clip
// found, nothing to play or encode).

#include <mutex>
#include <vector>

#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

class Empty_Engine_Backend : public Engine_Backend {
 public:
  void init() override;
  void shutdown() override;
  int mode() override;
  int set_mode(int mode) override;
  int play(int64_t start_us, int64_t end_us, int disable_overlay_id) override;
  int stop_preview() override;
  Clip_Entry open_clip(const std::wstring& file_name, int sort_id) override;
  int add_opened_clips(const std::vector<int>& ids) override;
  void drop_opened_clips(const std::vector<int>& ids) override;
  int del_clips(bool all, const std::vector<int>& ids, std::wstring& answer) override;
  int sort_clips(const std::vector<std::pair<int, int>>& sort_ids, std::wstring& answer) override;
  int split_clip(int id, int64_t pos_us, std::vector<Clip_Entry>& halves) override;
  int rotate_clips(const std::vector<std::pair<int, int>>& steps) override;
  int set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids,
                          std::wstring& answer) override;
  int set_image_fade(int clip_id, int fade_id) override;
  int set_clip_trim(int id, int64_t trim_in_us, int64_t trim_out_us) override;
  int set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips,
                       std::vector<int64_t>& overlays_from_us) override;
  int revoke_split(std::vector<Clip_Entry>& restored) override;
  int set_available_transitions(const std::vector<int>& fade_ids) override;
  bool is_transition_in_use(int fade_id) override;
  int set_volume(int audio_type, float volume) override;
  Volumes volumes() override;
  int set_effects(const std::wstring& payload) override;
  int add_overlay(const std::wstring& payload) override;
  int del_overlay(int id) override;
  int set_overlay(const Overlay_Change& change) override;
  bool overlay_at(int64_t time_us, double x, double y, Overlay_Hit& hit) override;
  std::wstring overlays_from_text() override;
  bool is_effect_in_use(const std::wstring& uuid) override;
  int encode(int64_t start_us, int64_t end_us, const std::string& path) override;
  void send_effect_report() override;
  int stop_encode() override;
  int clear() override;
  int start_voice_record() override;
  int stop_voice_record(int64_t from_us) override;
  int delete_voice(int id) override;
  int set_play_win_size(int width, int height) override;
  int set_resolution_info(const Resolution_Settings& settings) override;
  void adjust_overlay_play_size(double& overlay_w, double& font_size) override;
  int64_t media_duration(const std::string& path) override;
  int enter_enhance_mode() override;
  int leave_enhance_mode(int dst_mode) override;
  int jumped_clip_data(int mode, std::vector<Clip_Entry>& clips) override;
  std::wstring resolution_info_text() override;
  Effect_Data jumped_effect_data(int mode) override;

  // The preview player's output volume, 0 to 128.
  int output_volume();

 private:
  // Where the video is drawn inside the play window.
  struct Geometry {
    int window_w = 1;
    int window_h = 1;
    int area_w = 1;
    int area_h = 1;
    int area_x = 0;
    int area_y = 0;
    int ratio_mode = 1;
  };
  void update_geometry(int ratio_mode, int window_w, int window_h, bool crop);

  std::mutex lock_;
  int mode_ = 0;
  int output_volume_ = 128;
  Volumes volumes_{1.0, 1.0, 1.0};
  Resolution_Settings resolution_;
  Geometry geometry_;
  std::vector<int> transitions_;
};

}  // namespace mev::svc::multimedia
