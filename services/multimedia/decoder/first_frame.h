#pragma once
// Whether a file holds anything that decodes: a file whose index is whole
// but whose data is not (zeroed, overwritten) opens and reports a length,
// yet not one picture or sound frame of it can be decoded.

#include <chrono>

struct AVFrame;

namespace mev::svc::multimedia {

class CDecoder;

// Decodes from the file's start up to its first picture (video) or sound
// frame, for at most limit: 0 with it in frame, AVERROR_EOF when the file
// ends, or the limit passes, without one. The decoder is stopped after.
int read_first_frame(CDecoder& decoder, bool video, AVFrame* frame,
                     std::chrono::milliseconds limit);

}  // namespace mev::svc::multimedia
