/*
 * Connects the engine's voice recorder interface to CVoiceRecorder, and reports a stop that yields
 * no file as a failure.
 */
#include "services/multimedia/engine/voice_part.h"

#include "common/log/log_manager.h"
#include "services/multimedia/voice/voice_recorder.h"

namespace mev::svc::multimedia {

// The recorder is referenced, not owned, so one passed in must outlive this part.
Voice_Part::Voice_Part(CVoiceRecorder* recorder)
    : recorder_(recorder ? *recorder : CVoiceRecorder::instance()) {}

int Voice_Part::start(const std::string& path) { return recorder_.start_recording(path); }

int Voice_Part::stop(std::string& path) {
  Voice_File result;
  const int stopped = recorder_.stop_recording(result);
  if (stopped < 0) return stopped;
  // The recorder answers 0 also when nothing was recording: no file then.
  if (result.file_name.empty()) {
    bo_log(bo::common::LM_ERROR, "Voice_Part::stop: no recording was running\n");
    return -1;
  }
  // Written only on success; after a failure the caller's path is unchanged.
  path = result.file_name;
  return 0;
}

std::unique_ptr<Engine_Voice_Recorder> make_voice_part() { return std::make_unique<Voice_Part>(); }

}  // namespace mev::svc::multimedia
