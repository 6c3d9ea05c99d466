#pragma once
// The project's embellish effects: one colour filter, one border, one music,
// one theme and the overlays by id. Request threads fill it while segment
// builders on the playback and encoding threads read it, so every access
// takes the store's lock; readers get copies.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/singleton.h"
#include "services/multimedia/overlay/overlay.h"
#include "services/multimedia/stat/effect_report.h"

namespace mev::svc::multimedia {

class OverlayStore : public bo::common::Singleton<OverlayStore> {
 public:
  // The marker in a colour filter's text that stands for its file.
  static constexpr const char* FILE_MARKER = "##!!&&";
  static constexpr const char* DEFAULT_FONT = "cuheisong.ttf";

  OverlayStore() = default;

  // Reads an overlay from wide JSON and stores it; its new id, or -1.
  int add_overlay(const std::wstring& json);
  // Copies position, times and (subtitles) text and style into the stored
  // overlay of the same id; -1 when there is none.
  int set_overlay(const Overlay& overlay);
  int del_overlay(int id);
  // The overlay is left out of the next overlay graph once.
  void disable_overlay(int id);
  // A copy of the stored overlay; null when there is none.
  std::unique_ptr<Overlay> find_overlay(int id) const;
  // Copies of all overlays in id order.
  std::vector<Overlay> overlays() const;
  // Overlays that take part in a graph for the source range; the ones
  // flagged disabled-once are left out and their flag cleared.
  std::vector<Overlay> take_overlays_for_range(int64_t range_start_us, int64_t range_end_us);
  bool has_overlays() const;

  int set_color(const std::wstring& json);
  int set_border(const std::wstring& json);
  int set_music(const std::wstring& json);
  int set_theme(const std::wstring& name, const std::wstring& uuid, const std::string& opening,
                const std::string& closing);
  // After a mode change: the given effects (null = none) replace the stored ones.
  void restore_effects(const Effect* border, const Effect* colour, const Effect* music);

  std::unique_ptr<Effect> color() const;
  std::unique_ptr<Effect> border() const;
  std::unique_ptr<Effect> music() const;
  std::unique_ptr<Theme_Effect> theme() const;

  bool is_in_use(const std::wstring& uuid) const;

  // The overlay under (x, y) at t, the highest id first; null when none.
  std::unique_ptr<Overlay> overlay_at(int64_t t_us, double x, double y) const;

  // Brings the overlays to a changed play area (only when its ratio mode changed).
  void rescale_overlays(const Overlay_View& view);

  // For every overlay attached to a clip: clip_start(clip id, start) answers
  // whether the clip exists and its timeline start; place_sound(overlay id,
  // sound file, from) puts a sound sticker's sound on the timeline.
  void update_times_from_clips(
      const std::function<bool(int clip_id, int64_t& start_us)>& clip_start,
      const std::function<void(int overlay_id, const std::wstring& sound_file, int64_t from_us)>&
          place_sound);

  std::vector<int64_t> overlays_from(int64_t base_us, int64_t range_start_us) const;
  // {"overlays_from": [{"from": "..."}, ...]}
  std::wstring overlays_from_text(int64_t base_us, int64_t range_start_us) const;

  void clear();

  // What the effect-usage report tells: theme, colour filter, border and
  // every overlay in id order (the music is not reported).
  Effect_Usage effect_usage() const;

  // The font folder: <data folder>/effects/font, created when missing.
  static std::string font_folder();

 private:
  mutable std::mutex lock_;
  std::unique_ptr<Effect> color_;
  std::unique_ptr<Effect> border_;
  std::unique_ptr<Effect> music_;
  std::unique_ptr<Theme_Effect> theme_;
  std::map<int, Overlay> overlays_;
};

// Position of an overlay at t (motion applied), as the hit test sees it.
void overlay_position_at(const Overlay& overlay, int64_t t_us, double& x, double& y);

}  // namespace mev::svc::multimedia
