#pragma once
// The bit rate of a file's pictures as their packets give it, for files
// whose container lists none per stream (MPEG-TS, Matroska, WebM): a save
// that keeps the source's rate must not take the sound's for it.

#include <cstdint>

struct AVFormatContext;
struct AVStream;

namespace mev::svc::multimedia {

// The bytes of the stream's packets over the time they span (bits per
// second); 0 when it cannot be told. From the container's index where it
// lists every packet with its size (the input is then left where it
// stood); otherwise, when may_read, from a bounded reading of the packets
// at the file's start, which moves the input's reading position, and is
// kept for the file while it does not change. The reading is bounded by
// counts, not by time: a busy machine makes it no shorter. A reading takes
// only the packets that begin before end_pos (bytes; -1: all), where the
// stream's later packets are of another codec than the stream's.
int64_t measured_picture_bit_rate(AVFormatContext* input, const AVStream* video, bool may_read,
                                  int64_t end_pos = -1);

}  // namespace mev::svc::multimedia
