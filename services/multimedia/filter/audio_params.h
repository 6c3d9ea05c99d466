#pragma once
// The sound format record passed between every audio component of the
// engine: decoders report it, stream filters take it per input and give it
// for their output.

#include <cstdint>

namespace mev::multimedia {

struct Audio_Params {
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;  // FFmpeg channel mask; 0 = unknown
  int sample_format = -1;       // AVSampleFormat; -1 = none
};

}  // namespace mev::multimedia
