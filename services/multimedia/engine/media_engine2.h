#pragma once
// The engine behind every request: it owns the project's clips (the main
// map, and in the embellish mode the backup map holding the real clips), the
// undo record of the last split, and ties the timeline, overlay store,
// preview player, encoder and voice recorder together.
//
// Requests arrive on several threads at once; the engine lock guards both
// maps, the clips kept aside by the add worker, the undo record and every
// clip in them. Playback is stopped before every change of the project so
// that the player never reads clips being changed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/engine/preview_geometry.h"
#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

class Clip;
class VolumeSettingThread;

class MediaEngine2 : public Engine_Backend {
 public:
  // With the stand-in parts until the real ones are plugged in.
  MediaEngine2();
  explicit MediaEngine2(Engine_Parts parts);
  ~MediaEngine2() override;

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

  // Stops preview playback and waits until the player is idle.
  void stop_playback();
  // A free clip id, never one of the fixed ids. Engine lock held.
  int new_clip_id();
  // The clip with this id: the backup map while it is non-empty, else the
  // main map. Engine lock held.
  Clip* find_clip(int id);
  // Lays the clips out in sort order and reloads the timeline. Engine lock
  // held.
  int relayout_timeline(bool keep_size);
  // The clip covering an absolute position: its id and start (unchanged
  // when none covers it).
  void clip_at(int64_t position_us, int& clip_id, int64_t& clip_start_us);

  PreviewGeometry& geometry() { return geometry_; }
  Engine_Parts& parts() { return parts_; }

  // A snapshot of the main map (or of the backup map), in sort order, for
  // replies and tests.
  std::vector<Clip_Entry> clip_entries(bool backup = false);

 private:
  // Shared: in the embellish mode the theme videos are in both maps.
  using Clip_Map = std::map<int, std::shared_ptr<Clip>>;

  // The first half's and second half's ids of the last split, and the
  // clip they replaced.
  struct Undo_Record {
    std::string file_name;
    int64_t trim_in = 0;
    int64_t trim_out = 0;
    int id = 0;
    int sort_id = 0;
    int rotate = 0;
    int fade_id = -1;
    int first_half = 0;
    int second_half = 0;
  };

  Clip_Map& layout_map();
  std::wstring time_list_text();

  void give_showing_time(Clip& clip, int64_t duration_us);
  void remove_theme_clips();
  void insert_clips(const std::vector<std::shared_ptr<Clip>>& clips);
  int new_clip_id_except(int taken);
  Clip_Entry entry_of(const Clip& clip, bool with_duration);

  Engine_Parts parts_;
  std::recursive_mutex lock_;
  Clip_Map main_;
  Clip_Map backup_;
  Clip_Map opened_;  // opened by the add worker, not yet in the project
  std::unique_ptr<Undo_Record> undo_;
  std::vector<int> transitions_;
  std::mt19937 random_;
  Resolution_Settings resolution_;
  PreviewGeometry geometry_;
  std::mutex volume_lock_;
  std::unique_ptr<VolumeSettingThread> volume_thread_;
  int voice_counter_ = 0;
};

}  // namespace mev::svc::multimedia
