#pragma once
// The pieces the module engine puts together from the engine's context, and
// the overlay views the effect store is seen through.

#include <functional>
#include <memory>

#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/overlay/overlay.h"

namespace mev::svc::multimedia {

class CTimeline;
class Window_Notifier;

using Engine_Overlays_Ptr = std::unique_ptr<Engine_Overlays>;

// The overlay view without a play window: only the output record's crop.
Overlay_View output_only_overlay_view();
// The process-wide effect store seen through the given view.
Engine_Overlays_Ptr make_store_overlays(std::function<Overlay_View()> view);
// Sets where the timeline finds the overlay view, and lets its loads tell the
// window layer the output size choices through notifier.
void listen_to_timeline(CTimeline& timeline, Window_Notifier& notifier,
                        std::function<Overlay_View()> view);

}  // namespace mev::svc::multimedia
