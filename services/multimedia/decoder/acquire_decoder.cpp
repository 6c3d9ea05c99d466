/*
 * Opens a probed file with a decoder borrowed from a pool, the shared one unless the caller names
 * another, and gives the decoder back when the open fails.
 */
#include "services/multimedia/decoder/acquire_decoder.h"

#include <memory>

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/decoder_pool.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

CDecoder* acquire_decoder(const MediaProbe& probe, Input_Ptr analysed) {
  return acquire_decoder(probe, CDecoderPool::instance(), std::move(analysed));
}

CDecoder* acquire_decoder(const MediaProbe& probe, CDecoderPool& pool, Input_Ptr analysed) {
  CDecoder* decoder = nullptr;
  if (pool.take(probe.media_kind, &decoder) < 0 || decoder == nullptr) return nullptr;

  // Before the open: it reads what the probe found further into the file.
  decoder->set_media_probe(std::make_shared<const MediaProbe>(probe));
  // A filter source is a description, not a file, so it goes through the plain open with its
  // format named, and any analysed input is left unused.
  const char* format = probe.media_kind == MEDIA_KIND_LAVFI ? "lavfi" : nullptr;
  const int opened = analysed && format == nullptr
                         ? decoder->open_analysed(probe.file_name, std::move(analysed))
                         : decoder->open(probe.file_name, format);
  if (opened < 0) {
    bo_log(bo::common::LM_INFO, "acquire_decoder: cannot open %s\n", probe.file_name.c_str());
    // The decoder has already left the pool, so without this release a failed open would lose it.
    decoder->release();
    return nullptr;
  }
  return decoder;
}

}  // namespace mev::svc::multimedia
