// Encodes the same generated 720p material (lavfi testsrc2 at 25 fps and a
// stereo sine) through the encoder and through the ffmpeg tool with the same
// settings (H.264 at the encoder's 720p bit rate, key frame every 50
// pictures, AAC). Both make the material from the same lavfi graphs while
// they encode. The two sides alternate over several rounds; the medians of
// the wall and CPU times, their ratios, the peak memory of each and the rate
// of progress reports are printed.
// Usage: bench_encoder [SECONDS, 60 [ROUNDS, 5]].

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench/extra/multimedia/tool_run.h"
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

namespace {

using namespace mev::svc::multimedia;
using Clock = std::chrono::steady_clock;

// Each side of a round is reduced to one Run: run_encoder feeds a Lavfi_Source to the engine
// inside this process, while run_tool hands the same graph strings to an ffmpeg child.
// Lavfi_Source pairs two independent Lavfi_Readers, one for pictures and one for sound. The engine
// reports from its callback, and run_encoder blocks on a condition variable until the end is
// reported. A negative time marks a failed Run, at which main gives up, so only complete rounds
// enter the medians.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int RATE = 25;

// seconds stays at -1 until a run has fully succeeded, and main tests only that field for failure.
struct Run {
  double seconds = -1;
  double cpu_seconds = 0;
  long peak_kib = 0;
  int reports = 0;
};

std::string picture_graph(int length_s) {
  // The size and rate are spelled out here as well as in WIDTH, HEIGHT and RATE, which go to
  // init_streams, so the two places must change together.
  return "testsrc2=size=1280x720:rate=25:duration=" + std::to_string(length_s) + ",format=yuv420p";
}
std::string sound_graph(int length_s) {
  // The sample rate, s16 format and stereo layout must match the Audio_Params filled in
  // run_encoder. Frames are cut to 1024 samples, the frame length of AAC-LC.
  return "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(length_s) +
         ",aformat=sample_fmts=s16:channel_layouts=stereo,asetnsamples=n=1024";
}

// One lavfi graph read as decoded frames, stamped in microseconds.
class Lavfi_Reader {
 public:
  // May fail halfway: whatever was already allocated stays in the members for the destructor to
  // release.
  bool open(const std::string& graph) {
    // The lavfi input format is found only after avdevice_register_all, which main calls before
    // the first run.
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
  // The three FFmpeg calls accept null pointers, so a reader that never opened, or only partly
  // did, can be destroyed too.
  ~Lavfi_Reader() {
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&input_);
  }
  // Asks the decoder first and feeds it a packet only when it answers EAGAIN. Returns 0 with a
  // frame, or the decoder's negative code, which is AVERROR_EOF once everything is drained.
  int read(AVFrame* frame) {
    for (;;) {
      int r = avcodec_receive_frame(decoder_, frame);
      if (r >= 0) {
        // With a time base of 1/25, timestamp 50 becomes 2,000,000 microseconds.
        frame->pts = av_rescale_q(frame->best_effort_timestamp, input_->streams[0]->time_base,
                                  AVRational{1, 1000000});
        return 0;
      }
      if (r != AVERROR(EAGAIN)) return r;
      if (av_read_frame(input_, packet_) < 0) {
        // The null packet switches the decoder to draining: later passes collect the frames it
        // still holds, then get AVERROR_EOF instead of EAGAIN, which ends the loop.
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      avcodec_send_packet(decoder_, packet_);
      // Sending does not take over the caller's reference, so it is dropped here before the packet
      // is reused.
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
  int read_video(AVFrame* frame) override { return pictures_.read(frame); }
  int read_audio(AVFrame* frame) override { return sound_.read(frame); }
  // Nothing to do here: the readers close their inputs when the source is destroyed.
  void stop() override {}
  // Widened before multiplying, since a plain int product would overflow from 2148 s on.
  int64_t listed_duration_us() const override { return int64_t{length_s_} * 1000000; }
  int mode() const override { return 1; }
  int64_t largest_bit_rate() const override { return 0; }

 private:
  int length_s_;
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
  // Declared after the source and the variables the callback captures by reference, so the engine
  // is destroyed before them.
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
  // getrusage counts CPU time since the process began, over all its threads, so the run's share is
  // the difference of two readings. RUSAGE_SELF leaves out the ffmpeg children.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu_begin = aro::bench::cpu_seconds(usage);
  // The wall time covers opening the output and setting up the streams as well as stop() at the
  // end.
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
    // The predicate covers an end reported before the wait begins. There is no timeout: only a
    // report with state 0 releases it.
    ended_cond.wait(guard, [&] { return ended; });
  }
  encoder.stop();
  if (error) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  getrusage(RUSAGE_SELF, &usage);
  run.cpu_seconds = aro::bench::cpu_seconds(usage) - cpu_begin;
  // This is the high-water mark of the whole process, not of this run, so it never falls from one
  // round to the next.
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// "-y" lets each round overwrite the previous tool.mp4, and "-g 50" is a key frame every 2 s at 25
// fps.
Run run_tool(const std::string& file, int length_s) {
  // clang-format off
  const aro::bench::Tool_Run tool = aro::bench::run_tool({
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error",
      "-f", "lavfi", "-i", picture_graph(length_s), "-f", "lavfi", "-i", sound_graph(length_s),
      "-c:v", "libx264", "-b:v", std::to_string(BIT_RATE_HIGH), "-g", "50", "-pix_fmt", "yuv420p",
      "-threads", "auto", "-c:a", "aac", "-ac", "2", "-ar", "44100", file});
  // clang-format on
  Run run;
  if (!tool.ok) return run;
  run.seconds = tool.seconds;
  run.cpu_seconds = tool.cpu_seconds;
  run.peak_kib = tool.peak_kib;
  return run;
}

// Sorts its own copy, so the caller's order is kept. An even count averages the middle two: 3, 1,
// 10, 2 gives 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, which the lower bound turns into 1.
  const int length_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  av_log_set_level(AV_LOG_ERROR);
  avdevice_register_all();
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/aro-bench-encoder-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;

  std::printf(
      "source: %d s of testsrc2 %dx%d at %d fps with a stereo sine, H.264 %lld bit/s + AAC; "
      "%d rounds, the sides alternating\n",
      length_s, WIDTH, HEIGHT, RATE, static_cast<long long>(BIT_RATE_HIGH), rounds);
  std::vector<double> ours_wall, ours_cpu, tool_wall, tool_cpu, report_rates;
  long ours_peak = 0, tool_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    const Run ours = run_encoder((folder / "ours.mp4").string(), length_s);
    const Run tool = run_tool((folder / "tool.mp4").string(), length_s);
    if (ours.seconds < 0 || tool.seconds < 0) {
      std::printf("a run failed: encoder %.2f s, ffmpeg %.2f s\n", ours.seconds, tool.seconds);
      std::filesystem::remove_all(folder);
      return 1;
    }
    std::printf("round %d: encoder %.2f s, CPU %.2f s; ffmpeg %.2f s, CPU %.2f s\n", round + 1,
                ours.seconds, ours.cpu_seconds, tool.seconds, tool.cpu_seconds);
    ours_wall.push_back(ours.seconds);
    ours_cpu.push_back(ours.cpu_seconds);
    tool_wall.push_back(tool.seconds);
    tool_cpu.push_back(tool.cpu_seconds);
    report_rates.push_back(ours.reports / ours.seconds);
    // Peaks keep the largest value over the rounds, unlike the times, which are reduced to
    // medians.
    ours_peak = std::max(ours_peak, ours.peak_kib);
    tool_peak = std::max(tool_peak, tool.peak_kib);
  }
  std::filesystem::remove_all(folder);
  std::printf(
      "medians: encoder %.2f s wall, CPU %.2f s, peak memory %ld KiB, %.2f progress "
      "reports per second\n",
      median(ours_wall), median(ours_cpu), ours_peak, median(report_rates));
  std::printf("         ffmpeg  %.2f s wall, CPU %.2f s, peak memory %ld KiB\n", median(tool_wall),
              median(tool_cpu), tool_peak);
  // These are ratios of medians, not medians of per-round ratios: 10 s against 8 s prints 1.25,
  // meaning the encoder took longer.
  std::printf("wall-time ratio encoder/ffmpeg: %.2f; CPU-time ratio: %.2f\n",
              median(ours_wall) / median(tool_wall), median(ours_cpu) / median(tool_cpu));
  return 0;
}
