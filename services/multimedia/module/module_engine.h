#pragma once
// The engine as the module runs it: MediaEngine2 over the parts of the
// engine's context (timeline, preview player, encoder and notifier), the
// preview player showing pictures in the manager's live window, overlays
// placed by this engine's play-window geometry, and play states sent only
// while the window layer's frame receiver is attached.

#include "services/multimedia/engine/media_engine2.h"
#include "services/multimedia/overlay/overlay.h"

namespace mev::svc::multimedia {

class Engine_Context;
class Manager;

class Module_Engine : public MediaEngine2 {
 public:
  // The context must outlive the engine.
  Module_Engine(Manager& manager, Engine_Context& context);

  // Where the output lies in the play window, for the overlay positions.
  Overlay_View overlay_view();

 private:
  static Engine_Parts context_parts(Manager& manager, Engine_Context& context,
                                    Module_Engine* engine);
};

}  // namespace mev::svc::multimedia
