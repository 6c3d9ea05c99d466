/*
 * Ends the player, then the encoder, and clears the timeline only after neither reads it.
 */
#include "services/multimedia/engine/engine_context.h"

namespace mev::svc::multimedia {

Engine_Context::Engine_Context(Window_Notifier::Sink sink) { notifier_.set_sink(std::move(sink)); }

Engine_Context::~Engine_Context() {
  player_.fini();
  encoder_.stop();
  encoder_.cleanup();
  timeline_.clear();
}

}  // namespace mev::svc::multimedia
