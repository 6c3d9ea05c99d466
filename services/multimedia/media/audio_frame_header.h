#pragma once
// The header of one frame of coded sound, as the sound's packets carry it
// in a transport stream: AAC in ADTS, AC-3 and E-AC-3, MPEG audio (layers
// I to III). From it the frame's length in bytes and in samples, so that the
// frames of a PES packet tell how long its sound lasts without decoding it.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace mev::svc::multimedia {

// Bytes a header is read from: enough for each of the codecs above.
inline constexpr size_t AUDIO_FRAME_HEADER_BYTES = 7;

struct Audio_Frame_Header {
  int frame_bytes = 0;  // the whole frame, its header included
  int samples = 0;      // per channel
  int sample_rate = 0;
};

// Whether the codec's frames can be read by their headers.
bool audio_frame_headers_known(AVCodecID codec);

// Reads the header at `bytes` (AUDIO_FRAME_HEADER_BYTES of them); false when
// they hold none of the codec's (a frame is lost, or the codec is not one
// of the above).
bool read_audio_frame_header(AVCodecID codec, const uint8_t* bytes, Audio_Frame_Header& header);

}  // namespace mev::svc::multimedia
