// Encodes a generated 720p source (25 fps, stereo sine) through the encoder
// and the same length through the ffmpeg tool with the same settings (H.264
// at the encoder's 720p bit rate, key frame every 50 pictures, AAC), and
// prints the wall times, their ratio, the peak memory of each and the rate of
// progress reports. Usage: bench_encoder [seconds, default 60].

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "generated_source.h"
#include "services/multimedia/encoder/encode_rules.h"
#include "services/multimedia/encoder/encoder_engine.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

extern char** environ;

namespace {

using namespace mev::svc::multimedia;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int RATE = 25;

struct Run {
  double seconds = -1;
  long peak_kib = 0;
  int reports = 0;
};

Run run_encoder(const std::string& file, int length_s) {
  test::Generated_Source_Options o;
  o.width = WIDTH;
  o.height = HEIGHT;
  o.rate_num = RATE;
  o.frames = int64_t{length_s} * RATE;
  test::Generated_Source source(o);

  std::mutex lock;
  std::condition_variable ended_cond;
  bool ended = false;
  int error = 0;
  Run run;
  CEncoderEngine encoder;
  encoder.set_source(&source);
  encoder.set_report([&](int state, int64_t, int e) {
    std::lock_guard<std::mutex> guard(lock);
    if (state == 1) ++run.reports;
    if (state == 0) {
      ended = true;
      error = e;
      ended_cond.notify_all();
    }
  });
  const auto begin = Clock::now();
  const AVRational rate{RATE, 1};
  const AVRational sar{1, 1};
  Audio_Params sound;
  sound.sample_rate = 44100;
  sound.channels = 2;
  sound.channel_layout = AV_CH_LAYOUT_STEREO;
  sound.sample_format = AV_SAMPLE_FMT_S16;
  if (encoder.open_output(file, true, true) < 0 ||
      encoder.init_streams(&rate, &sar, WIDTH, HEIGHT, &sound) < 0 || encoder.start() < 0) {
    encoder.cleanup();
    return run;
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    ended_cond.wait(guard, [&] { return ended; });
  }
  encoder.stop();
  if (error) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

Run run_tool(const std::string& file, int length_s) {
  const std::string length = std::to_string(length_s);
  const std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-y",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=1280x720:rate=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:sample_rate=44100",
                                         "-t",
                                         length,
                                         "-c:v",
                                         "libx264",
                                         "-b:v",
                                         std::to_string(BIT_RATE_HIGH),
                                         "-g",
                                         "50",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-threads",
                                         "auto",
                                         "-c:a",
                                         "aac",
                                         "-ac",
                                         "2",
                                         "-ar",
                                         "44100",
                                         file};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Run run;
  const auto begin = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  run.peak_kib = usage.ru_maxrss;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int length_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  av_log_set_level(AV_LOG_ERROR);
  char pattern[] = "/tmp/aro-bench-encoder-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;

  const Run ours = run_encoder((folder / "ours.mp4").string(), length_s);
  const Run tool = run_tool((folder / "tool.mp4").string(), length_s);
  std::filesystem::remove_all(folder);

  std::printf("source: %d s of %dx%d at %d fps with stereo sound, H.264 %lld bit/s + AAC\n",
              length_s, WIDTH, HEIGHT, RATE, static_cast<long long>(BIT_RATE_HIGH));
  if (ours.seconds < 0 || tool.seconds < 0) {
    std::printf("a run failed: encoder %.2f s, ffmpeg %.2f s\n", ours.seconds, tool.seconds);
    return 1;
  }
  std::printf("encoder: %.2f s wall, peak memory %ld KiB, %d progress reports (%.2f per second)\n",
              ours.seconds, ours.peak_kib, ours.reports, ours.reports / ours.seconds);
  std::printf("ffmpeg:  %.2f s wall, peak memory %ld KiB\n", tool.seconds, tool.peak_kib);
  std::printf("wall-time ratio encoder/ffmpeg: %.2f\n", ours.seconds / tool.seconds);
  return 0;
}
