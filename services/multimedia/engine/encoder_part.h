#pragma once
// The engine's encoder part: CEncoderEngine fed by the timeline, its states
// forwarded to the window layer as "gui.livewindow.encode_state".

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/multimedia/engine/encode_timeline.h"
#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/media/source_identity.h"

namespace mev::svc::multimedia {

class CEncoderEngine;
class Window_Notifier;

class Encoder_Part : public Engine_Encoder {
 public:
  // A clip of the encode whose file changed since its add, when there is one.
  using Source_Check = std::function<bool(Source_Problem& problem)>;

  // The encoder and where its states go; both must outlive the part. An
  // encode that fails is told with the clip source_check finds, if any.
  Encoder_Part(Encode_Timeline_Provider timeline, CEncoderEngine& encoder,
               Window_Notifier& notifier, Source_Check source_check = nullptr);
  // Stops an encode this part started: its thread reads the timeline.
  ~Encoder_Part() override;

  bool running() override;
  // Opens the output with the timeline's streams, lets the timeline take
  // over the streams the output has and prepare, configures the streams from
  // the timeline and starts the encode thread. 0, or -1 without a timeline or
  // while an encode runs, or the encoder's error (the output is then closed
  // and no file is left).
  int start(const std::string& path) override;
  int stop() override;

 private:
  int fail(const char* step, int error);

  Encode_Timeline_Provider timeline_;
  CEncoderEngine& encoder_;
  Window_Notifier& notifier_;
  const Source_Check source_check_;
  std::mutex lock_;  // one start or stop at a time
  bool started_ = false;
};

}  // namespace mev::svc::multimedia
