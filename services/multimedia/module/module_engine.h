#pragma once
// The engine as the module runs it: MediaEngine2 whose notifications leave
// through the manager's host entry, play states only while the window
// layer's frame receiver is attached. Without parts of its own it runs the
// real ones: the process-wide timeline, effect store, encoder and voice
// recorder, and the preview player showing pictures in the manager's live
// window, overlays placed by this engine's play-window geometry.

#include <memory>

#include "services/multimedia/engine/media_engine2.h"
#include "services/multimedia/overlay/overlay.h"

namespace mev::svc::multimedia {

class Manager;

class Module_Engine : public MediaEngine2 {
 public:
  explicit Module_Engine(Manager& manager, Engine_Parts parts = {});
  // Stops the player and takes the process-wide pieces' wiring back.
  ~Module_Engine() override;

  // Where the output lies in the play window, for the overlay positions.
  Overlay_View overlay_view();

 private:
  static Engine_Parts real_parts(Manager& manager, Module_Engine* engine, Engine_Parts given);

  int sink_token_ = 0;
  bool wired_ = false;
};

std::unique_ptr<Engine_Backend> make_module_engine(Manager& manager);

}  // namespace mev::svc::multimedia
