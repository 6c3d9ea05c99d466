#include "services/multimedia/decoder/first_frame.h"

#include <cstdint>
#include <limits>
#include <thread>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "services/multimedia/decoder/decoder.h"

namespace mev::svc::multimedia {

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
    result = video ? decoder.read_video_frame(frame) : decoder.read_audio_frame(frame);
    if (result == DECODER_AGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  decoder.stop();
  if (result >= 0) return 0;
  av_frame_unref(frame);
  return AVERROR_EOF;
}

}  // namespace mev::svc::multimedia
