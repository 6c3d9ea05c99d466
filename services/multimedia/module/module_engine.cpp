#include "services/multimedia/module/module_engine.h"

#include "services/multimedia/engine/default_parts.h"
#include "services/multimedia/engine/encoder_part.h"
#include "services/multimedia/engine/engine_context.h"
#include "services/multimedia/engine/voice_part.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/module/ffmpeg_log.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/overlay/engine_overlays.h"
#include "services/multimedia/player/player_part.h"
#include "services/multimedia/timeline/timeline_part.h"

namespace mev::svc::multimedia {

Engine_Parts Module_Engine::context_parts(Manager& manager, Engine_Context& context,
                                          Module_Engine* engine) {
  Window_Notifier& notifier = context.notifier();
  notifier.set_attached([&manager] { return manager.live_window().attached(); });
  // The view is asked for only once the engine is built.
  listen_to_timeline(context.timeline(), notifier, [engine] { return engine->overlay_view(); });

  CPlayEngine& player = context.player();
  player.set_source(&context.frame_source());
  player.set_live_window(&manager.live_window());
  // A play state ends a preview pass: its decoders' repeated messages are
  // counted, and a clip's file that changed meanwhile (the pass could not
  // read it) is told.
  player.set_state_sender([&notifier, engine](int state) {
    Ffmpeg_Log::flush();
    Source_Problem source;
    if (engine->changed_source_of_last_pass(source)) notifier.source_changed(source);
    notifier.play_state(state);
  });
  player.set_silence_sender([&notifier](const std::string& why) { notifier.silent_preview(why); });

  Engine_Parts parts;
  parts.timeline = std::make_unique<Timeline_Part>(context.timeline());
  parts.overlays = make_store_overlays([engine] { return engine->overlay_view(); });
  parts.player = std::make_unique<Player_Part>(player);
  parts.encoder = std::make_unique<Encoder_Part>(
      [&context]() -> Encode_Timeline* { return &context.encode_source(); }, context.encoder(),
      notifier,
      [engine](Source_Problem& problem) { return engine->changed_source_of_last_pass(problem); });
  parts.voice = make_voice_part();
  return parts;
}

Module_Engine::Module_Engine(Manager& manager, Engine_Context& context)
    : MediaEngine2(context_parts(manager, context, this)) {
  // A pass refused for a clip's changed file: the window layer is told which
  // file and why, a save's refusal before the refusal itself.
  Window_Notifier& notifier = context.notifier();
  set_source_report([&notifier](const Source_Problem& problem, bool encoding) {
    notifier.source_changed(problem);
    if (encoding) notifier.encode_state(0, -1, ENCODE_SOURCE_CHANGED, &problem);
  });
}

Overlay_View Module_Engine::overlay_view() {
  const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
  return make_overlay_view(geometry().area(), geometry().previous(), false, fields.crop_enabled,
                           fields.ratio);
}

}  // namespace mev::svc::multimedia
