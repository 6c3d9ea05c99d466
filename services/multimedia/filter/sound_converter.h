#pragma once
// Brings decoded sound into one format, whatever format its frames come in.
// A file whose sound changes its rate, channels or sample format part-way
// (two recordings joined, a stream dump) keeps feeding the sound graph built
// for the format it began with: frames of another format are resampled into
// that one, the resampler set up again at each change.

#include <cstdint>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/media/av_handles.h"

struct AVFrame;

namespace mev::svc::multimedia {

class Sound_Converter {
 public:
  // The format frames leave in; the resampler of the last one is dropped.
  void set_target(const Audio_Params& params);
  const Audio_Params& target() const { return target_; }
  // Whether a frame's sound is in the target format (and goes as it is).
  bool matches(const AVFrame* frame) const;
  // Puts the frame's sound into the target format in place: a frame that
  // matches is left as it is; another is replaced by its samples resampled,
  // its pts (units of 1/sample rate, AV_NOPTS_VALUE kept) moved to the
  // target's rate, less what the resampler still holds back. The samples of
  // the resampled frame (0 while the resampler holds them all), or a
  // negative error with the frame emptied (a frame without a usable format).
  int convert(AVFrame* frame);

 private:
  int set_up(const AVFrame* frame);

  Audio_Params target_;
  Swr_Ptr resampler_;
  // The format the resampler takes.
  int source_format_ = -1;
  int source_rate_ = 0;
  int source_channels_ = 0;
  uint64_t source_mask_ = 0;
};

}  // namespace mev::svc::multimedia
