#pragma once
// Where a reading by bytes of an input without an index (MPEG transport
// and program streams) starts so that it shows the picture at a time: at the
// key picture at or before it. The reader's own seek by time searches the
// packets' times and lands on whatever packet lies before the time, seldom a
// key picture; a decoder then shows nothing up to the next key picture, a
// whole group of pictures late. Used where the file was not read whole at
// its add (too long for the reading's bound), so no places were noted.

#include <cstdint>

struct AVFormatContext;
struct AVStream;

namespace mev::svc::multimedia {

// The byte position to read from so that the key picture of `video` at or
// before at_us (µs on the input's clock) and the sound of `audio` (may be
// null) from at_us on are read. Looks back from at_us ever further, a
// bounded number of times; -1 when no such key picture was found (the
// caller seeks by time as before). Moves the input's reading position.
int64_t key_place_before(AVFormatContext* input, const AVStream* video, const AVStream* audio,
                         int64_t at_us);

}  // namespace mev::svc::multimedia
