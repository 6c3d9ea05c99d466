#pragma once
// The pieces the default parts are made of, for the module engine, which
// puts its own view of the play window and its player beside them.

#include <functional>
#include <memory>

#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/overlay/overlay.h"

namespace mev::svc::multimedia {

using Engine_Overlays_Ptr = std::unique_ptr<Engine_Overlays>;

// The overlay view without a play window: only the output record's crop.
Overlay_View output_only_overlay_view();
// The process-wide effect store seen through the given view.
Engine_Overlays_Ptr make_store_overlays(std::function<Overlay_View()> view);
// Sets where the process-wide timeline finds the overlay view, and lets its
// loads tell the window layer the output size choices.
void listen_to_timeline(std::function<Overlay_View()> view);
// The process-wide encoder fed by the process-wide timeline.
std::unique_ptr<Engine_Encoder> make_timeline_encoder_part();

}  // namespace mev::svc::multimedia
