// Feeds arbitrary bytes, written as a media file, to the media probe: it
// reads the file's head, its stream information and its tail (where the
// readable data of each stream ends). Whatever the file claims, probing must
// not crash, hang or claim a length beyond what it lists.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "services/multimedia/media/media_probe.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  av_log_set_level(AV_LOG_QUIET);
  char folder[] = "/tmp/fuzz_media_probe_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  // The name's extension lets the probe take the file for a video.
  g_file = std::string(folder) + "/input.mkv";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(g_file.c_str(), "wb");
  if (out == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) abort();
  std::fclose(out);
  mev::svc::multimedia::MediaProbe probe;
  if (probe.probe(g_file) == 0 && probe.damaged && probe.listed_duration_us > 0 &&
      probe.duration_us > probe.listed_duration_us)
    abort();
  return 0;
}
