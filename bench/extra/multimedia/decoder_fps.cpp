// Pictures per second of the movie decoder over 10 s H.264 files at 720p and
// 1080p, one decoding thread, next to `ffmpeg -threads 1 -i FILE -f null -`
// run on the same files in the same run. Prints figures; checks nothing.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/decoder/movie_decoder2.h"

extern "C" {
#include <libavutil/frame.h>
}

extern char** environ;

namespace {

namespace mm = mev::svc::multimedia;
using Clock = std::chrono::steady_clock;

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Decodes every picture with one thread; returns pictures and seconds.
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

}  // namespace

int main() {
  char templ[] = "/tmp/aro-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  const std::filesystem::path dir = templ;
  struct Size {
    const char* name;
    const char* size;
  } sizes[] = {{"720p", "1280x720"}, {"1080p", "1920x1080"}};
  std::printf("%-6s %10s %12s %12s %8s\n", "file", "pictures", "decoder fps", "ffmpeg fps",
              "ratio");
  for (const auto& sz : sizes) {
    const std::string file = (dir / (std::string(sz.name) + ".mp4")).string();
    if (!run({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i",
              std::string("testsrc2=size=") + sz.size + ":rate=25:duration=10", "-c:v", "libx264",
              "-preset", "veryfast", "-pix_fmt", "yuv420p", file})) {
      std::printf("%-6s could not be made (is ffmpeg installed?)\n", sz.name);
      continue;
    }
    // Best of three for both, so a busy machine disturbs the figures less.
    double ours = 0, theirs = 0;
    int pictures = 0;
    for (int round = 0; round < 3; ++round) {
      auto [n, sec] = decode_all(file);
      pictures = n;
      if (sec > 0) ours = std::max(ours, n / sec);
      auto t0 = Clock::now();
      if (run({"ffmpeg", "-hide_banner", "-nostdin", "-threads", "1", "-i", file, "-f", "null",
               "-"})) {
        theirs = std::max(theirs, n / seconds_since(t0));
      }
    }
    std::printf("%-6s %10d %12.1f %12.1f %8.2f\n", sz.name, pictures, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
