#include "services/multimedia/decoder/decoder_pool.h"

namespace mev::svc::multimedia {

namespace {

// The movie and picture decoder classes plug in here.
CDecoder* make_decoder(bool /*picture*/, CDecoderPool* /*pool*/) { return nullptr; }

}  // namespace

CDecoderPool& CDecoderPool::instance() {
  static CDecoderPool pool(make_decoder, INITIAL_PICTURE_DECODERS, INITIAL_MOVIE_DECODERS);
  return pool;
}

}  // namespace mev::svc::multimedia
