#pragma once
// The engine's voice recorder part over CVoiceRecorder.

#include <memory>
#include <string>

#include "services/multimedia/engine/engine_parts.h"

namespace mev::svc::multimedia {

class CVoiceRecorder;

class Voice_Part : public Engine_Voice_Recorder {
 public:
  // The process-wide recorder unless another is given.
  explicit Voice_Part(CVoiceRecorder* recorder = nullptr);

  // The recorder's result: 0, or negative when nothing records.
  int start(const std::string& path) override;
  // 0 with the finished recording's path; negative when the recorder fails to
  // stop or left no file (nothing was recording).
  int stop(std::string& path) override;

 private:
  CVoiceRecorder& recorder_;
};

std::unique_ptr<Engine_Voice_Recorder> make_voice_part();

}  // namespace mev::svc::multimedia
