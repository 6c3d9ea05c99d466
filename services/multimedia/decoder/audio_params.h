#pragma once
// The sound format record that decoders report and stream filters take:
// sample rate, channel count, channel mask and sample format.

#include <cstdint>

namespace mev::svc::multimedia {

struct Audio_Params {
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;  // channel mask; 0 = unknown
  int sample_format = -1;       // AVSampleFormat; -1 = none
};

}  // namespace mev::svc::multimedia
