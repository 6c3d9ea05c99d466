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
// counts, not by time: a busy machine makes it no shorter.
int64_t measured_picture_bit_rate(AVFormatContext* input, const AVStream* video, bool may_read);

// Whether the pictures' rate the file lists is a figure they were made to,
// not one counted from their packets: Flash video's metadata and RealMedia's
// header give the rate the coder aimed at, an MPEG-1/2 sequence header the
// most the pictures may take (all ones for "variable"). Such a rate is no
// measure of the pictures: theirs is to be measured.
bool listed_picture_rate_is_a_claim(const AVFormatContext* input, const AVStream* video);

}  // namespace mev::svc::multimedia
