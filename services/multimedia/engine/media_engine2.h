#pragma once
// The engine behind every request: it owns the project's clips (a
// Clip_Project) and ties them to the timeline, overlay store, preview player,
// encoder and voice recorder.
//
// Requests arrive on several threads at once. Playback is stopped before
// every change of the project so that the player never reads clips being
// changed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/multimedia/clip/clip_project.h"
#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/engine/preview_geometry.h"
#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

class VolumeSettingThread;

class MediaEngine2 : public Engine_Backend {
 public:
  // How long the preview stays unused before the clip where it starts next
  // is readied: a person looks at what was just added before seeking in it.
  // A seek that comes sooner pays the decoder's first use itself, which
  // costs less in all than a warm-up it would have to wait for.
  static constexpr int WARM_UP_IDLE_MS = 250;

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
  void warm_up() override;
  // How long the preview must stay unused before a warm-up begins (tests
  // shorten it to meet the warm-up at once).
  void set_warm_up_idle_ms(int idle_ms) { warm_up_idle_ms_ = idle_ms; }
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
  // Held by every change of the project: playback is stopped, and plays and
  // warm-ups asked from any thread until the hold goes are refused, so that
  // none can start a pass over clips being changed.
  class Playback_Hold {
   public:
    explicit Playback_Hold(MediaEngine2& engine);
    ~Playback_Hold();
    Playback_Hold(const Playback_Hold&) = delete;
    Playback_Hold& operator=(const Playback_Hold&) = delete;

   private:
    MediaEngine2& engine_;
  };
  // The clip covering an absolute position: its id and start (unchanged
  // when none covers it).
  void clip_at(int64_t position_us, int& clip_id, int64_t& clip_start_us);

  PreviewGeometry& geometry() { return geometry_; }
  Engine_Parts& parts() { return parts_; }

  // A snapshot of the main map (or of the backup map), in sort order, for
  // replies and tests.
  std::vector<Clip_Entry> clip_entries(bool backup = false);

  // Told of a clip whose file is no longer the one it was made from, found
  // as a preview (encoding false) or a save was asked for: that pass is
  // refused. Set once, before the first request.
  using Source_Report = std::function<void(const Source_Problem& problem, bool encoding)>;
  void set_source_report(Source_Report report) { source_report_ = std::move(report); }
  // The first clip the last pass asked for reads whose file changed since
  // its add (a pass that stopped part-way tells why with it); false when
  // none did.
  bool changed_source_of_last_pass(Source_Problem& problem);

 private:
  // The timeline loading the project's laid-out clips.
  int load_timeline(const std::vector<const Clip*>& ordered, bool keep_size);
  // Notes the range of a pass asked for; false (and the change told) when a
  // clip it reads has a changed file.
  bool sources_unchanged(int64_t from_us, int64_t to_us, bool encoding);

  Engine_Parts parts_;
  Clip_Project project_;
  Resolution_Settings resolution_;
  std::mutex resolution_lock_;
  PreviewGeometry geometry_;
  std::mutex volume_lock_;
  std::unique_ptr<VolumeSettingThread> volume_thread_;
  std::atomic<int> voice_counter_{0};
  std::atomic<int64_t> preview_start_us_{0};  // where the last preview started
  std::atomic<int> warm_up_idle_ms_{WARM_UP_IDLE_MS};
  // A play's stop, seek and start, against the beginning of a hold.
  std::mutex play_lock_;
  int playback_holds_ = 0;  // under play_lock_
  Source_Report source_report_;
  // The range of the last pass asked for (to negative: to the end).
  std::atomic<int64_t> pass_from_us_{0};
  std::atomic<int64_t> pass_to_us_{-1};
};

}  // namespace mev::svc::multimedia
