/*
 * Names the pixel formats a decoder can deliver, preferring the one format already settled in its
 * context over the codec's list.
 */
#include "services/multimedia/media/choose_pixel_formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace mev::svc::multimedia {

std::string choose_pixel_formats(const AVCodecContext* context, const AVCodec* codec) {
  if (context != nullptr && context->pix_fmt != AV_PIX_FMT_NONE) {
    const char* name = av_get_pix_fmt_name(context->pix_fmt);
    // A format without a name falls through to the codec's list.
    if (name != nullptr) return name;
  }
  std::string text;
  if (codec == nullptr || codec->pix_fmts == nullptr) return text;
  // The list ends with AV_PIX_FMT_NONE; unnamed formats are skipped without leaving an empty entry
  // between separators.
  for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
    const char* name = av_get_pix_fmt_name(*format);
    if (name == nullptr) continue;
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}

}  // namespace mev::svc::multimedia
