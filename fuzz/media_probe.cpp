// Feeds arbitrary bytes, written as a media file, to the engine's way into a
// file: the probe (head, stream information, the tail where each stream's
// readable data ends), then a movie decoder as a clip opens it (with the
// probe, taking over the probe's input where the probe hands it over): the
// thumbnail's picture near the start, a pass over the whole file with both
// streams and one from its middle. Whatever the file claims, nothing may
// crash or hang, and a damaged file's readable length never exceeds the
// length it lists.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/media/media_probe.h"

namespace {

namespace mm = mev::svc::multimedia;

std::string g_file;

// Calls of a read that may answer "again" while the reading thread works.
constexpr int MAX_READ_CALLS = 4000;
constexpr int64_t THUMBNAIL_US = 100000;

void read_pass(mm::CMovieDecoder2& decoder, int64_t start) {
  int64_t end = -1;
  decoder.set_flags(decoder.has_audio(), decoder.has_video());
  decoder.set_range(&start, &end);
  if (decoder.start() < 0) return;
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) abort();
  bool video_done = !decoder.has_video();
  bool audio_done = !decoder.has_audio();
  for (int i = 0; i < MAX_READ_CALLS && !(video_done && audio_done); ++i) {
    bool got = false;
    if (!video_done) {
      const int r = decoder.read_video_frame(frame);
      av_frame_unref(frame);
      got = r == mm::DECODER_OK;
      video_done = r != mm::DECODER_OK && r != mm::DECODER_AGAIN;
    }
    if (!audio_done) {
      const int r = decoder.read_audio_frame(frame);
      av_frame_unref(frame);
      got = got || r == mm::DECODER_OK;
      audio_done = r != mm::DECODER_OK && r != mm::DECODER_AGAIN;
    }
    if (!got) std::this_thread::yield();
  }
  av_frame_free(&frame);
  decoder.stop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  av_log_set_level(AV_LOG_QUIET);
  char folder[] = "/tmp/fuzz_media_probe_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  // The name's extension lets a file of no clear format pass for a video.
  g_file = std::string(folder) + "/input.mkv";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(g_file.c_str(), "wb");
  if (out == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) abort();
  std::fclose(out);

  mm::MediaProbe probe;
  mm::Input_Ptr analysed;
  if (probe.probe(g_file, &analysed) < 0) return 0;
  if (probe.damaged && probe.listed_duration_us > 0 && probe.duration_us > probe.listed_duration_us)
    abort();
  if (probe.media_kind != mm::MEDIA_KIND_VIDEO && probe.media_kind != mm::MEDIA_KIND_AUDIO)
    return 0;

  // Without a pool the decoder deletes itself when released.
  auto* decoder = new mm::CMovieDecoder2(nullptr);
  decoder->set_decoder_threads(1);
  // As the engine acquires it: with the probe, which tells where a file of
  // joined recordings may be read from and where sound begins late.
  decoder->set_media_probe(std::make_shared<const mm::MediaProbe>(probe));
  // As a clip opens it: from the probe's input where the probe hands it over.
  if (decoder->open_analysed(g_file, std::move(analysed)) >= 0) {
    if (decoder->has_video()) {
      int64_t position = THUMBNAIL_US;
      AVFrame* frame = nullptr;
      decoder->decode_frame_at(&position, &frame);
      av_frame_free(&frame);
    }
    read_pass(*decoder, 0);
    // A pass from the middle starts at a place of joined recordings, or
    // where a seek by time lands.
    if (probe.duration_us > 0) read_pass(*decoder, probe.duration_us / 2);
  }
  decoder->release();
  return 0;
}
