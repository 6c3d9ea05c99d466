#pragma once
// The turn a stream's display matrix asks for: a phone recording stores its
// pictures as the sensor saw them and says in its side data how far they are
// turned for showing.

struct AVStream;

namespace mev::svc::multimedia {

// Quarter turns anticlockwise (0..3) that show the stream's pictures
// upright, as players show them; 0 without a display matrix.
int display_turns(const AVStream* stream);

}  // namespace mev::svc::multimedia
