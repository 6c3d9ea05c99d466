#pragma once
// Where a stream's data stops decoding. A file whose bytes were lost past
// some point (zeroed by a copy or a download that failed, overwritten) keeps
// its index and its packet headers: it reads to its listed end, but from
// that point on no decoder takes its packets. Such a file is readable only
// at its start, and its length is where its last frame that decodes ends.

#include <cstdint>

struct AVFormatContext;
struct AVStream;

namespace mev::svc::multimedia {

// The end (µs on the file's clock) of the stream's last frame that decodes
// at or before readable_end_us, the end its packets were read to; first_us
// is where the media begins. readable_end_us itself when the packets near
// it decode or when that cannot be told (no decoder, no seeking);
// MEDIA_NO_TIME when not one frame of the stream decodes. Lost data in the
// middle (damage that a decoder refuses, then frames that decode again) is
// read past, as the engine's reading does: the end is that of the last
// frames that decode. The search halves the span between a place from which
// frames decode and one from which none do. by_index: the packets
// are read through the container's index, which must list every one of the
// stream's packets within the file (index_shows_whole), and the input is
// left where it stood; otherwise through the demuxer, whose reading
// position moves.
int64_t decodable_end_us(AVFormatContext* input, const AVStream* stream, int64_t first_us,
                         int64_t readable_end_us, bool by_index);

}  // namespace mev::svc::multimedia
