#include "services/multimedia/decoder/picture_decoder_shelf.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mev::svc::multimedia {

Picture_Decoder_Shelf& Picture_Decoder_Shelf::instance() {
  static Picture_Decoder_Shelf shelf;
  return shelf;
}

Picture_Decoder_Shelf::~Picture_Decoder_Shelf() = default;

bool Picture_Decoder_Shelf::keeps(const AVCodecParameters& params) {
  // Parameter sets out of band (avcC, hvcC) begin with their version, 1;
  // those a TS reader gathers from the packets begin with a start code, and
  // such a file may change them anywhere.
  return params.codec_type == AVMEDIA_TYPE_VIDEO &&
         (params.codec_id == AV_CODEC_ID_H264 || params.codec_id == AV_CODEC_ID_HEVC) &&
         params.extradata != nullptr && params.extradata_size > 0 && params.extradata[0] == 1;
}

bool Picture_Decoder_Shelf::same_stream(const AVCodecParameters& a, const AVCodecParameters& b) {
  // Everything a decoder is opened with but the bit rate, which differs
  // from file to file and which these decoders do not read.
  return a.codec_type == b.codec_type && a.codec_id == b.codec_id && a.codec_tag == b.codec_tag &&
         a.extradata_size == b.extradata_size &&
         std::memcmp(a.extradata, b.extradata, static_cast<size_t>(a.extradata_size)) == 0 &&
         a.format == b.format && a.bits_per_coded_sample == b.bits_per_coded_sample &&
         a.bits_per_raw_sample == b.bits_per_raw_sample && a.profile == b.profile &&
         a.level == b.level && a.width == b.width && a.height == b.height &&
         av_cmp_q(a.sample_aspect_ratio, b.sample_aspect_ratio) == 0 &&
         a.field_order == b.field_order && a.color_range == b.color_range &&
         a.color_primaries == b.color_primaries && a.color_trc == b.color_trc &&
         a.color_space == b.color_space && a.chroma_location == b.chroma_location &&
         a.video_delay == b.video_delay;
}

void Picture_Decoder_Shelf::put(Codec_Context_Ptr decoder, const AVCodecParameters& params,
                                AVRational time_base, int threads) {
  if (!decoder || !keeps(params)) return;
  Params_Ptr copy(avcodec_parameters_alloc());
  if (!copy || avcodec_parameters_copy(copy.get(), &params) < 0) return;
  // Its pictures go back to its pools, and the next file starts at a key
  // picture, as after a seek.
  avcodec_flush_buffers(decoder.get());
  Codec_Context_Ptr before;
  {
    std::lock_guard<std::mutex> guard(lock_);
    before = std::move(decoder_);
    decoder_ = std::move(decoder);
    params_ = std::move(copy);
    time_base_ = time_base;
    threads_ = threads;
  }
  // Freed outside the lock: freeing joins the decoder's threads.
}

Codec_Context_Ptr Picture_Decoder_Shelf::take(const AVCodecParameters& params, AVRational time_base,
                                              int threads) {
  if (!keeps(params)) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  if (!decoder_ || threads != threads_ || av_cmp_q(time_base, time_base_) != 0 ||
      !same_stream(params, *params_))
    return nullptr;
  params_.reset();
  ++taken_;
  return std::move(decoder_);
}

void Picture_Decoder_Shelf::clear() {
  Codec_Context_Ptr kept;
  {
    std::lock_guard<std::mutex> guard(lock_);
    kept = std::move(decoder_);
    params_.reset();
  }
}

bool Picture_Decoder_Shelf::holding() const {
  std::lock_guard<std::mutex> guard(lock_);
  return decoder_ != nullptr;
}

std::size_t Picture_Decoder_Shelf::taken_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return taken_;
}

}  // namespace mev::svc::multimedia
