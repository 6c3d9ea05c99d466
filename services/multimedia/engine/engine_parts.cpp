/*
 * By default an encode's effect report is the store's usage, dropped when empty.
 */
#include "services/multimedia/engine/engine_parts.h"

namespace mev::svc::multimedia {

void Engine_Overlays::send_effect_report() {
  const Effect_Usage usage = effect_usage();
  if (usage.empty()) return;
  multimedia::send_effect_report(usage);
}

}  // namespace mev::svc::multimedia
