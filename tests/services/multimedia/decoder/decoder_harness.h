#pragma once
// Drives a decoder the way the engine's consumers do: alternately asking for
// pictures and sound until both streams end, within a bounded time.

#include <cstdint>
#include <functional>
#include <vector>

struct AVFrame;

namespace mev::svc::multimedia {
class CDecoder;
}

namespace aro::test {

struct Decoded_Streams {
  std::vector<int64_t> video_us;  // picture times
  std::vector<int64_t> audio_us;  // sound frame times (from the 1/rate pts)
  std::vector<int> audio_samples;
  bool video_ended = false;
  bool audio_ended = false;
  bool timed_out = false;
};

// Reads until both streams answer the end, max_frames pictures came (or as
// many sound frames after the pictures ended), or the time-out passes. The
// callbacks, when given, see every delivered frame.
Decoded_Streams read_all(mev::svc::multimedia::CDecoder& decoder, int timeout_ms = 20000,
                         const std::function<void(const AVFrame*)>& on_video = {},
                         const std::function<void(const AVFrame*)>& on_audio = {},
                         int max_frames = 1 << 20);

}  // namespace aro::test
