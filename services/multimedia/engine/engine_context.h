#pragma once
// What the running engine is made of, owned in one place: the timeline, the
// preview player playing it, the encoder fed by it, the two frame sources
// they read through and the notifier every part reports through. The module
// makes it at "internal.init" and ends it at "internal.stop"; the parts hold
// references into it.

#include "services/multimedia/encoder/encoder_engine.h"
#include "services/multimedia/engine/timeline_encode_adapter.h"
#include "services/multimedia/notify/window_notifier.h"
#include "services/multimedia/player/play_engine.h"
#include "services/multimedia/player/timeline_frame_source.h"
#include "services/multimedia/timeline/timeline.h"

namespace mev::svc::multimedia {

class Engine_Context {
 public:
  // Notifications leave through sink.
  explicit Engine_Context(Window_Notifier::Sink sink);
  // Ends the player's threads and a running encode before the timeline they
  // read goes.
  ~Engine_Context();
  Engine_Context(const Engine_Context&) = delete;
  Engine_Context& operator=(const Engine_Context&) = delete;

  Window_Notifier& notifier() { return notifier_; }
  CTimeline& timeline() { return timeline_; }
  Play_Source& frame_source() { return frame_source_; }
  Encode_Timeline& encode_source() { return encode_source_; }
  CEncoderEngine& encoder() { return encoder_; }
  CPlayEngine& player() { return player_; }

 private:
  // Declared in the order they depend on each other: the threads' owners
  // (encoder, player) come last and so end first.
  Window_Notifier notifier_;
  CTimeline timeline_;
  Timeline_Frame_Source frame_source_{timeline_};
  Timeline_Encode_Adapter encode_source_{timeline_};
  CEncoderEngine encoder_;
  CPlayEngine player_;
};

}  // namespace mev::svc::multimedia
