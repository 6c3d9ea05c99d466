/*
 * Lets the preview player pull from the engine's timeline. Calls go straight through and results
 * come back unchanged, so return codes and the state of a pass are the timeline's. Only the mixer
 * question is worked out here, from a count.
 */
#include "services/multimedia/player/timeline_frame_source.h"

#include "services/multimedia/timeline/timeline.h"

namespace mev::svc::multimedia {

int Timeline_Frame_Source::start() { return timeline_.start(); }

int Timeline_Frame_Source::read_video(AVFrame* frame) { return timeline_.read_video(frame); }

int Timeline_Frame_Source::read_audio(AVFrame* frame) { return timeline_.read_audio(frame); }

void Timeline_Frame_Source::stop() { timeline_.stop(); }

bool Timeline_Frame_Source::video_ended() { return timeline_.video_ended(); }

bool Timeline_Frame_Source::sound_ended() { return timeline_.sound_ended(); }

bool Timeline_Frame_Source::near_project_end(int64_t t_us) {
  return timeline_.near_project_end(t_us);
}

bool Timeline_Frame_Source::near_range_end(int64_t t_us) { return timeline_.near_range_end(t_us); }

int Timeline_Frame_Source::active_segment_count() { return timeline_.active_segment_count(); }

Audio_Params Timeline_Frame_Source::output_sound_params() {
  return timeline_.output_sound_params();
}

int64_t Timeline_Frame_Source::range_start_us() { return timeline_.range_start(); }

// One mixer input is enough for a yes; the player then converts each sound frame with a fresh
// resampler.
bool Timeline_Frame_Source::has_mixer() { return timeline_.mixer_inputs() > 0; }

}  // namespace mev::svc::multimedia
