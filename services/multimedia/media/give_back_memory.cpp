/*
 * Trims the decoder pool first, so that malloc_trim can return its freed memory too.
 */
#include "services/multimedia/media/give_back_memory.h"

#include <malloc.h>

#include "services/multimedia/decoder/decoder_pool.h"

namespace mev::svc::multimedia {

void give_back_memory() {
  CDecoderPool::instance().trim();
  malloc_trim(0);
}

}  // namespace mev::svc::multimedia
