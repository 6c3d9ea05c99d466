#pragma once
// What the preview player pulls from: finished pictures (BGRA) and mixed
// sound of the positioned range, the end flags and the two "near the end"
// questions that decide which play state a finished pass reports. The
// engine's timeline stands behind it; tests drive the player with generated
// pictures and sound.

#include <cstdint>

#include "services/multimedia/decoder/audio_params.h"

struct AVFrame;

namespace mev::svc::multimedia {

class Play_Source {
 public:
  virtual ~Play_Source() = default;

  // Begins a pass over the positioned range; 0, or -1 when it cannot start.
  virtual int start() = 0;
  // 0 with a frame (pts in microseconds of timeline time), AVERROR(EAGAIN)
  // (-11) to call again, AVERROR_EOF at the end, -1 when nothing can be read.
  // read_audio is called on the sound card's thread, read_video on the
  // player's; the source serialises them.
  virtual int read_video(AVFrame* frame) = 0;
  virtual int read_audio(AVFrame* frame) = 0;
  // Ends the pass; both end flags are set afterwards.
  virtual void stop() = 0;

  virtual bool video_ended() = 0;
  virtual bool sound_ended() = 0;
  // t within 1 s of the project's end (the range reaching it).
  virtual bool near_project_end(int64_t t_us) = 0;
  // t within 4 s of the chosen range end.
  virtual bool near_range_end(int64_t t_us) = 0;
  // 0 when no project is positioned.
  virtual int active_segment_count() = 0;
  // The sound of the range; channels 0 when the range has no sound.
  virtual Audio_Params output_sound_params() = 0;
  virtual int64_t range_start_us() = 0;
  // Whether the sound comes through a mixer (its frames are then converted
  // with a fresh resampler each time).
  virtual bool has_mixer() = 0;
};

}  // namespace mev::svc::multimedia
