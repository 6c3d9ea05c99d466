#pragma once
// An open picture decoder kept from one file for the next file alike. Clips
// of one camera or one export hold the same stream (codec, size, format and
// parameter sets): a save that joins them reads one after another, and each
// fresh decoder would start its threads, make their contexts and fill its
// picture pools again with memory touched for the first time, a cost over
// the join that the ffmpeg tool's concat demuxer, decoding every file with
// one decoder, does not pay. The decoder a reader closes waits here, flushed
// as a seek flushes it; a reader that opens a stream with the same
// parameters, time base and thread count takes it instead of a new one.
//
// Only H.264 and HEVC decoders with their parameter sets out of band (the
// extradata of MP4, MOV, MKV) are kept: a flush starts them again at the
// next key picture from the same parameter sets, as a new decoder would.

#include <cstddef>
#include <memory>
#include <mutex>

#include "services/multimedia/media/av_handles.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

namespace mev::svc::multimedia {

class Picture_Decoder_Shelf {
 public:
  // The engine's shelf, made on first use and emptied at process exit.
  static Picture_Decoder_Shelf& instance();

  Picture_Decoder_Shelf() = default;
  ~Picture_Decoder_Shelf();
  Picture_Decoder_Shelf(const Picture_Decoder_Shelf&) = delete;
  Picture_Decoder_Shelf& operator=(const Picture_Decoder_Shelf&) = delete;

  // Whether a decoder of such a stream is kept at all.
  static bool keeps(const AVCodecParameters& params);

  // Keeps decoder, opened for a stream of params on time_base with threads
  // threads, in place of the one kept before; a decoder of a stream it does
  // not keep is freed.
  void put(Codec_Context_Ptr decoder, const AVCodecParameters& params, AVRational time_base,
           int threads);
  // The kept decoder when it was opened for the same stream parameters,
  // time base and threads (then no longer kept); null otherwise.
  Codec_Context_Ptr take(const AVCodecParameters& params, AVRational time_base, int threads);
  // Frees the kept decoder (its threads and pictures).
  void clear();

  // Whether a decoder is kept now, and how many were taken again so far.
  bool holding() const;
  std::size_t taken_count() const;

 private:
  struct Params_Freer {
    void operator()(AVCodecParameters* params) const { avcodec_parameters_free(&params); }
  };
  using Params_Ptr = std::unique_ptr<AVCodecParameters, Params_Freer>;

  static bool same_stream(const AVCodecParameters& a, const AVCodecParameters& b);

  mutable std::mutex lock_;
  Codec_Context_Ptr decoder_;
  Params_Ptr params_;
  AVRational time_base_{0, 1};
  int threads_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace mev::svc::multimedia
