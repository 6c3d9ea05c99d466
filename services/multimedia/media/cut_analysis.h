#pragma once
// A stream analysis that its bound on work cut short (a damaged input, or a
// machine that makes the work itself slow) may leave a stream undescribed:
// sound without its rate or channels, pictures without their size. Such
// an input is refused with that reason; read on, its sound would be lost
// without a word. A stream left undescribed by an analysis that ran its
// course is the caller's to judge (sound that begins with a later
// recording).

struct AVFormatContext;

namespace mev::svc::multimedia {

class Work_Deadline;

// What the cut analysis left a stream the input reads without ("the
// sound's format", "the pictures' size"), or nullptr when the deadline has
// not passed or every stream is described.
const char* undescribed_by_cut_analysis(const AVFormatContext* input,
                                        const Work_Deadline& deadline);

}  // namespace mev::svc::multimedia
