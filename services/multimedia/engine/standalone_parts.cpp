// The engine's default parts: the process-wide timeline with its sound
// tracks, the process-wide effect store, the encoder fed by the timeline and
// the voice recorder. Only the preview player is a stand-in here: it needs
// the module's live window, and the module engine (module/module_engine.h)
// plugs the real one in.

#include <mutex>

#include "services/multimedia/engine/default_parts.h"
#include "services/multimedia/engine/encoder_part.h"
#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/engine/timeline_encode_adapter.h"
#include "services/multimedia/engine/voice_part.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/geometry/size_info_text.h"
#include "services/multimedia/notify/window_notifier.h"
#include "services/multimedia/overlay/engine_overlays.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/timeline/timeline.h"
#include "services/multimedia/timeline/timeline_part.h"

namespace mev::svc::multimedia {

namespace {

class Standalone_Player : public Engine_Player {
 public:
  void init() override {}
  void fini() override {}
  int start() override { return -1; }
  void stop_and_wait() override {}
  void set_report_stop() override {}
  void set_output_volume(int volume) override {
    std::lock_guard<std::mutex> guard(lock_);
    volume_ = volume < 0 ? 0 : (volume > 128 ? 128 : volume);
  }
  int output_volume() override {
    std::lock_guard<std::mutex> guard(lock_);
    return volume_;
  }

 private:
  std::mutex lock_;
  int volume_ = 128;
};

}  // namespace

Overlay_View output_only_overlay_view() {
  const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
  return make_overlay_view(PreviewGeometry::Area{}, PreviewGeometry::Area{}, false,
                           fields.crop_enabled, fields.ratio);
}

Engine_Overlays_Ptr make_store_overlays(std::function<Overlay_View()> view) {
  return std::make_unique<Store_Engine_Overlays>(OverlayStore::instance(), std::move(view));
}

std::unique_ptr<Engine_Encoder> make_timeline_encoder_part() {
  return make_encoder_part([]() -> Encode_Timeline* {
    static Timeline_Encode_Adapter adapter(CTimeline::instance());
    return &adapter;
  });
}

void listen_to_timeline(std::function<Overlay_View()> view) {
  CTimeline& timeline = CTimeline::instance();
  timeline.set_overlay_view_source(std::move(view));
  // A load that works the output size out again tells the window layer the
  // new size choices.
  timeline.set_resolution_listener([&timeline] {
    const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
    Window_Notifier::instance().resolution_info(
        size_info_text(timeline.mode(), fields.video_width, fields.video_height));
  });
}

Engine_Parts standalone_parts() {
  listen_to_timeline(output_only_overlay_view);
  Engine_Parts parts;
  parts.timeline = make_timeline_part();
  parts.overlays = make_store_overlays(output_only_overlay_view);
  parts.player = std::make_unique<Standalone_Player>();
  parts.encoder = make_timeline_encoder_part();
  parts.voice = make_voice_part();
  return parts;
}

}  // namespace mev::svc::multimedia
