#include "services/multimedia/module/module_engine.h"

#include "services/multimedia/engine/default_parts.h"
#include "services/multimedia/engine/voice_part.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/notify/window_notifier.h"
#include "services/multimedia/overlay/engine_overlays.h"
#include "services/multimedia/player/play_engine.h"
#include "services/multimedia/player/player_part.h"
#include "services/multimedia/player/timeline_frame_source.h"
#include "services/multimedia/timeline/timeline.h"
#include "services/multimedia/timeline/timeline_part.h"

namespace mev::svc::multimedia {

namespace {

bool no_parts(const Engine_Parts& parts) {
  return !parts.timeline && !parts.overlays && !parts.player && !parts.encoder && !parts.voice;
}

}  // namespace

// Parts handed in (tests) are used as they are; the engine fills the gaps
// with its stand-ins.
Engine_Parts Module_Engine::real_parts(Manager& manager, Module_Engine* engine,
                                       Engine_Parts given) {
  if (!no_parts(given)) return given;
  Engine_Parts parts;
  parts.timeline = make_timeline_part();
  // The view is asked for only once the engine is built.
  parts.overlays = make_store_overlays([engine] { return engine->overlay_view(); });

  CPlayEngine& player = CPlayEngine::instance();
  static Timeline_Frame_Source source(CTimeline::instance());
  player.set_source(&source);
  player.set_live_window(&manager.live_window());
  player.set_state_sender([](int state) { Window_Notifier::instance().play_state(state); });
  parts.player = std::make_unique<Player_Part>(player);

  parts.encoder = make_timeline_encoder_part();
  parts.voice = make_voice_part();
  return parts;
}

Module_Engine::Module_Engine(Manager& manager, Engine_Parts parts)
    : MediaEngine2(real_parts(manager, this, std::move(parts))) {
  wired_ = dynamic_cast<Player_Part*>(this->parts().player.get()) != nullptr;
  if (wired_) listen_to_timeline([this] { return overlay_view(); });
  Window_Notifier& notifier = Window_Notifier::instance();
  sink_token_ =
      notifier.set_sink([&manager](const std::string& target, const std::wstring& payload) {
        manager.notify(target, payload);
      });
  notifier.set_attached([&manager] { return manager.live_window().attached(); });
}

Module_Engine::~Module_Engine() {
  if (wired_) {
    // The player's threads read the live window and the timeline: end them
    // before the window goes.
    stop_playback();
    parts().player->fini();
    CPlayEngine& player = CPlayEngine::instance();
    player.set_live_window(nullptr);
    player.set_state_sender({});
    listen_to_timeline(output_only_overlay_view);
  }
  Window_Notifier::instance().clear_sink(sink_token_);
}

Overlay_View Module_Engine::overlay_view() {
  const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
  return make_overlay_view(geometry().area(), geometry().previous(), false, fields.crop_enabled,
                           fields.ratio);
}

std::unique_ptr<Engine_Backend> make_module_engine(Manager& manager) {
  return std::make_unique<Module_Engine>(manager);
}

}  // namespace mev::svc::multimedia
