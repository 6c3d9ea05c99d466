// Encodes the same generated 720p material (lavfi testsrc2 at 25 fps and a
// stereo sine) through the encoder and through the ffmpeg tool with the same
// settings (H.264 at the encoder's 720p bit rate, key frame every 50
// pictures, AAC), and prints the wall times, their ratio, the peak memory of
// each and the rate of progress reports. Usage: bench_encoder [seconds, 60].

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

#include "services/multimedia/encoder/encode_rules.h"
#include "services/multimedia/encoder/encoder_engine.h"

#include "services/multimedia/encoder/encode_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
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
  double source_seconds = 0;
  long peak_kib = 0;
  int reports = 0;
};

std::string picture_graph(int length_s) {
  return "testsrc2=size=1280x720:rate=25:duration=" + std::to_string(length_s) + ",format=yuv420p";
}
std::string sound_graph(int length_s) {
  return "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(length_s) +
         ",aformat=sample_fmts=s16:channel_layouts=stereo,asetnsamples=n=1024";
}

// One lavfi graph read as decoded frames, stamped in microseconds.
class Lavfi_Reader {
 public:
  bool open(const std::string& graph) {
    if (avformat_open_input(&input_, graph.c_str(), av_find_input_format("lavfi"), nullptr) < 0)
      return false;
    if (avformat_find_stream_info(input_, nullptr) < 0) return false;
    const AVCodecParameters* par = input_->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoder_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder_, par);
    packet_ = av_packet_alloc();
    return avcodec_open2(decoder_, codec, nullptr) >= 0 && packet_;
  }
  ~Lavfi_Reader() {
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&input_);
  }
  int read(AVFrame* frame) {
    for (;;) {
      int r = avcodec_receive_frame(decoder_, frame);
      if (r >= 0) {
        frame->pts = av_rescale_q(frame->best_effort_timestamp, input_->streams[0]->time_base,
                                  AVRational{1, 1000000});
        return 0;
      }
      if (r != AVERROR(EAGAIN)) return r;
      if (av_read_frame(input_, packet_) < 0) {
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
  }

 private:
  AVFormatContext* input_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
};

class Lavfi_Source : public Encode_Source {
 public:
  explicit Lavfi_Source(int length_s) : length_s_(length_s) {}
  int start() override {
    const bool ok = pictures_.open(picture_graph(length_s_)) && sound_.open(sound_graph(length_s_));
    return ok ? 0 : -1;
  }
  int read_video(AVFrame* frame) override {
    return timed([&] { return pictures_.read(frame); });
  }
  int read_audio(AVFrame* frame) override {
    return timed([&] { return sound_.read(frame); });
  }
  // Time spent making the material on the encode thread (the tool makes it on
  // input threads of its own).
  double source_seconds() const { return source_seconds_; }
  void stop() override {}
  int mode() const override { return 1; }
  int64_t largest_bit_rate() const override { return 0; }

 private:
  template <typename F>
  int timed(F read) {
    const auto begin = Clock::now();
    const int r = read();
    source_seconds_ += std::chrono::duration<double>(Clock::now() - begin).count();
    return r;
  }

  int length_s_;
  double source_seconds_ = 0;
  Lavfi_Reader pictures_;
  Lavfi_Reader sound_;
};

Run run_encoder(const std::string& file, int length_s) {
  Lavfi_Source source(length_s);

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
  run.source_seconds = source.source_seconds();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

Run run_tool(const std::string& file, int length_s) {
  // clang-format off
  const std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error",
      "-f", "lavfi", "-i", picture_graph(length_s), "-f", "lavfi", "-i", sound_graph(length_s),
      "-c:v", "libx264", "-b:v", std::to_string(BIT_RATE_HIGH), "-g", "50", "-pix_fmt", "yuv420p",
      "-threads", "auto", "-c:a", "aac", "-ac", "2", "-ar", "44100", file};
  // clang-format on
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
  avdevice_register_all();
  char pattern[] = "/tmp/aro-bench-encoder-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;

  const Run ours = run_encoder((folder / "ours.mp4").string(), length_s);
  const Run tool = run_tool((folder / "tool.mp4").string(), length_s);
  std::filesystem::remove_all(folder);

  std::printf(
      "source: %d s of testsrc2 %dx%d at %d fps with a stereo sine, H.264 %lld bit/s + AAC\n",
      length_s, WIDTH, HEIGHT, RATE, static_cast<long long>(BIT_RATE_HIGH));
  if (ours.seconds < 0 || tool.seconds < 0) {
    std::printf("a run failed: encoder %.2f s, ffmpeg %.2f s\n", ours.seconds, tool.seconds);
    return 1;
  }
  std::printf("encoder: %.2f s wall, peak memory %ld KiB, %d progress reports (%.2f per second)\n",
              ours.seconds, ours.peak_kib, ours.reports, ours.reports / ours.seconds);
  std::printf("ffmpeg:  %.2f s wall, peak memory %ld KiB\n", tool.seconds, tool.peak_kib);
  std::printf("wall-time ratio encoder/ffmpeg: %.2f\n", ours.seconds / tool.seconds);
  std::printf("of which making the material on the encode thread: %.2f s; ratio without it: %.2f\n",
              ours.source_seconds, (ours.seconds - ours.source_seconds) / tool.seconds);
  return 0;
}
