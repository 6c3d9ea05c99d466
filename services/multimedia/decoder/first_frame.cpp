#include "services/multimedia/decoder/first_frame.h"

#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/reader_progress.h"

namespace mev::svc::multimedia {

namespace {

// The longest wait for the decoder's reading to do some work after it had
// nothing ready.
constexpr std::chrono::milliseconds AGAIN_WAIT{100};

}  // namespace

int read_first_frame(CDecoder& decoder, bool video, AVFrame* frame,
                     std::chrono::milliseconds limit) {
  int64_t start = 0;
  int64_t end = std::numeric_limits<int64_t>::max();
  decoder.set_flags(!video, video);
  decoder.set_range(&start, &end);
  if (decoder.start() < 0) return AVERROR_EOF;
  const auto until = std::chrono::steady_clock::now() + limit;
  int result = DECODER_AGAIN;
  while (result == DECODER_AGAIN && std::chrono::steady_clock::now() < until) {
    av_frame_unref(frame);
    const uint64_t seen = Reader_Progress::count();
    result = video ? decoder.read_video_frame(frame) : decoder.read_audio_frame(frame);
    // Nothing yet: the decoder's reading brings it.
    if (result == DECODER_AGAIN) Reader_Progress::wait_past(seen, AGAIN_WAIT);
  }
  decoder.stop();
  if (result >= 0) return 0;
  av_frame_unref(frame);
  return AVERROR_EOF;
}

}  // namespace mev::svc::multimedia
