#pragma once
// Turns a probed media description into an opened decoder.

#include "services/multimedia/media/av_handles.h"

namespace mev::svc::multimedia {

class CDecoder;
class CDecoderPool;
struct MediaProbe;

// Takes a spare decoder for the probe's kind from the pool and opens the
// probe's file with it ("lavfi" input for a filter source). On success the
// decoder keeps a copy of the probe and is returned; otherwise the decoder
// goes back to the pool and the answer is null. analysed is the input the
// probe opened and handed over (see MediaProbe::probe), if any.
CDecoder* acquire_decoder(const MediaProbe& probe, Input_Ptr analysed = nullptr);
CDecoder* acquire_decoder(const MediaProbe& probe, CDecoderPool& pool,
                          Input_Ptr analysed = nullptr);

}  // namespace mev::svc::multimedia
