/*
 * Supplies the process-wide pool, built on the first call to instance, with a factory for the real
 * decoders; a failed allocation becomes the null that the pool checks for.
 */
#include "services/multimedia/decoder/decoder_pool.h"

#include <new>

#include "services/multimedia/decoder/image_decoder2.h"
#include "services/multimedia/decoder/movie_decoder2.h"

namespace mev::svc::multimedia {

namespace {

CDecoder* make_decoder(bool picture, CDecoderPool* pool) {
  if (picture) return new (std::nothrow) CImageDecoder2(pool);
  return new (std::nothrow) CMovieDecoder2(pool);
}

}  // namespace

CDecoderPool& CDecoderPool::instance() {
  static CDecoderPool pool(make_decoder, INITIAL_PICTURE_DECODERS, INITIAL_MOVIE_DECODERS);
  return pool;
}

}  // namespace mev::svc::multimedia
