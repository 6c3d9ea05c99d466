// Pictures per second of the movie decoder over 10 s H.264 files at 720p and
// 1080p, one decoding thread, next to the ffmpeg tool decoding the same files
// with one thread (`ffmpeg -benchmark -threads 1 -i FILE -f null -`), timed
// by the tool's own figure for its decoding loop, without its start-up. The
// sides alternate over several rounds and the medians are printed. Prints
// figures; checks nothing. Usage: bench_multimedia_decoder [ROUNDS, 5]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/extra/multimedia/tool_run.h"
#include "services/multimedia/decoder/movie_decoder2.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

namespace mm = mev::svc::multimedia;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Decodes every picture with one thread; pictures and seconds (opening
// included, as the tool's figure includes its decoders' opening).
std::pair<int, double> decode_all(const std::string& file) {
  auto t0 = Clock::now();
  mm::CMovieDecoder2 d;
  d.set_decoder_threads(1);
  if (d.open(file, nullptr) != 0) return {0, 0.0};
  d.set_flags(false, true);
  int64_t s = 0, e = -1;
  d.set_range(&s, &e);
  d.start();
  AVFrame* f = av_frame_alloc();
  int pictures = 0;
  while (true) {
    int r = d.read_video_frame(f);
    av_frame_unref(f);
    if (r >= 0) {
      ++pictures;
    } else if (r == mm::DECODER_AGAIN) {
      std::this_thread::yield();
    } else {
      break;
    }
  }
  av_frame_free(&f);
  d.stop();
  d.close();
  return {pictures, seconds_since(t0)};
}

// The tool's own real time of its decoding loop ("rtime=" of -benchmark),
// or -1.
double tool_decoding_seconds(const std::string& file, const std::string& messages) {
  const aro::bench::Tool_Run run =
      aro::bench::run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-benchmark", "-threads", "1",
                            "-i", file, "-an", "-f", "null", "-"},
                           true, messages);
  if (!run.ok) return -1;
  std::ifstream in(messages);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t at = all.rfind("rtime=");
  return at == std::string::npos ? -1 : std::strtod(all.c_str() + at + 6, nullptr);
}

}  // namespace

using aro::bench::median;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char templ[] = "/tmp/aro-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  const std::filesystem::path dir = templ;
  struct Size {
    const char* name;
    const char* size;
  } sizes[] = {{"720p", "1280x720"}, {"1080p", "1920x1080"}};
  std::printf("%d rounds, the sides alternating; medians\n", rounds);
  std::printf("%-6s %10s %12s %12s %8s\n", "file", "pictures", "decoder fps", "ffmpeg fps",
              "ratio");
  for (const auto& sz : sizes) {
    const std::string file = (dir / (std::string(sz.name) + ".mp4")).string();
    if (!aro::bench::run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i",
                               std::string("testsrc2=size=") + sz.size + ":rate=25:duration=10",
                               "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                               file})
             .ok) {
      std::printf("%-6s could not be made (is ffmpeg installed?)\n", sz.name);
      continue;
    }
    std::vector<double> ours, theirs;
    int pictures = 0;
    for (int round = 0; round < rounds; ++round) {
      auto [n, sec] = decode_all(file);
      pictures = n;
      if (sec > 0) ours.push_back(n / sec);
      const double tool_s = tool_decoding_seconds(file, (dir / "messages.txt").string());
      if (tool_s > 0) theirs.push_back(n / tool_s);
    }
    const double a = median(ours), b = median(theirs);
    std::printf("%-6s %10d %12.1f %12.1f %8.2f\n", sz.name, pictures, a, b, b > 0 ? a / b : 0.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
