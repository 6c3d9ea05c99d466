#pragma once
// The pixel-format text of a "format" filter for a decoder's pictures.

#include <string>

struct AVCodecContext;
struct AVCodec;

namespace mev::svc::multimedia {

// The context's own pixel format name when it has one, else the codec's
// supported formats joined with "|"; empty when neither says anything.
std::string choose_pixel_formats(const AVCodecContext* context, const AVCodec* codec);

}  // namespace mev::svc::multimedia
