#pragma once
// Keeps a clip's sound on its own timestamps. The mixer after the segments
// counts samples, not times: sound that is missing (frames lost to damage,
// a sound that begins after the pictures or ends before them) would pull
// all the sound after it forward, and sound given twice would push it back.
// So gaps become silence and overlaps are cut, and a segment gives its range
// sample for sample.

#include <cstdint>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/filter/sound_converter.h"
#include "services/multimedia/media/av_handles.h"

struct AVFrame;

namespace mev::svc::multimedia {

class Sound_Timing {
 public:
  // Differences of timestamps within this are taken as rounding.
  static constexpr int64_t TOLERANCE_US = 2000;
  // Silence is given in frames of at most this many samples.
  static constexpr int SILENCE_CHUNK = 4096;
  static constexpr int64_t NO_TIME = INT64_MIN;

  // A pass over [from_us, to_us) of the clip (µs from the clip's start;
  // to_us NO_TIME: no end), in the sound format of params.
  void start(const Audio_Params& params, int64_t from_us, int64_t to_us);
  // Takes a decoded frame (its pts in 1/sample rate from the clip's start):
  // its data is moved out of frame. A frame of another format (a file of
  // two recordings joined, or damage that changed a frame header) is
  // resampled into the pass's format first. Call only while next() has
  // nothing more to give.
  void take(AVFrame* frame);
  // No more frames come: the rest of the range is silence.
  void finish();
  // The next frame for the sound graph, its pts in samples: true with out
  // filled, false when nothing is ready.
  bool next(AVFrame* out);
  // The format every frame leaves in: the pass's.
  const Audio_Params& params() const { return params_; }
  // Samples given so far from the range's start.
  int64_t position() const { return next_sample_; }

 private:
  bool give_silence(AVFrame* out, int64_t samples);
  // Cuts the first samples of the pending frame away.
  bool drop_front(int64_t samples);

  Audio_Params params_;
  Sound_Converter converter_;
  int64_t next_sample_ = 0;  // where the next sample given belongs (samples from the clip's start)
  int64_t end_sample_ = INT64_MAX;
  int64_t tolerance_ = 0;
  Av_Frame_Ptr pending_;
  bool finished_ = false;
};

}  // namespace mev::svc::multimedia
