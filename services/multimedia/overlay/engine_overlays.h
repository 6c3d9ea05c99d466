#pragma once
// The engine's view of the process-wide effect store: the requests' payloads
// read into store operations, and the store's overlays as places on the
// timeline.

#include <functional>

#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/engine/preview_geometry.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/overlay/overlay.h"

namespace mev::svc::multimedia {

class OverlayStore;

// The overlay positions' view from the preview geometry's current and
// previous area and the output record's crop (crop_enabled, ratio).
Overlay_View make_overlay_view(const PreviewGeometry::Area& now,
                               const PreviewGeometry::Area& before, bool encoding,
                               bool crop_enabled, float ratio);

class Store_Engine_Overlays : public Engine_Overlays {
 public:
  // view: the current play area and output record (for rescale);
  // report: sends the effect-usage report from the store; when empty the
  // report goes to the statistics server.
  Store_Engine_Overlays(OverlayStore& store, std::function<Overlay_View()> view,
                        std::function<void(const OverlayStore&)> report = {});

  int set_global_effect(const std::wstring& name, const std::wstring& payload) override;
  int add(const std::wstring& payload) override;
  int remove(int id) override;
  // Effect type 0 is read as a subtitle; the place gives the absolute
  // start and the clip.
  int change(const Overlay_Change& change, const Overlay_Place& place) override;
  bool find(int id, Overlay_Place& place) override;
  // hit.from_us is the overlay's absolute start.
  bool hit(int64_t time_us, double x, double y, Overlay_Hit& hit) override;
  std::vector<Overlay_Place> places() override;
  void follow_clips(const std::map<int, int64_t>& clip_starts) override;
  bool is_effect_in_use(const std::wstring& uuid) override;
  std::wstring effect_uuid(const std::wstring& kind) override;
  void set_theme(const std::wstring& uuid, const std::wstring& pre_name,
                 const std::wstring& post_name, const std::wstring& pre_file,
                 const std::wstring& post_file) override;
  void disable_once(int id) override;
  void rescale() override;
  void send_effect_report() override;
  void clear() override;

 private:
  OverlayStore& store_;
  std::function<Overlay_View()> view_;
  std::function<void(const OverlayStore&)> report_;
};

}  // namespace mev::svc::multimedia
