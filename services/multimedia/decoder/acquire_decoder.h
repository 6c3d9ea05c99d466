#pragma once
// Turns a probed media description into an opened decoder.

namespace mev::svc::multimedia {

class CDecoder;
class CDecoderPool;
struct MediaProbe;

// Takes a spare decoder for the probe's kind from the pool and opens the
// probe's file with it ("lavfi" input for a filter source). On success the
// decoder keeps a copy of the probe and is returned; otherwise the decoder
// goes back to the pool and the answer is null.
CDecoder* acquire_decoder(const MediaProbe& probe);
CDecoder* acquire_decoder(const MediaProbe& probe, CDecoderPool& pool);

}  // namespace mev::svc::multimedia
