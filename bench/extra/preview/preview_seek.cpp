// First-picture latency of the preview after a seek: a 20 s 1080p H.264 file
// with a key frame every 2 s and a sine sound track is made with the ffmpeg
// tool, loaded as the project through the engine's timeline, and played by
// the engine's player into a test receiver. For each seek target the player
// is stopped, the range set and the player started, as the engine does on a
// play request; the wall time until the receiver gets its first picture is
// printed, split into its steps, with the median, the worst and the
// process's peak memory. A decoder-only pass over the same targets shows how
// much of it the movie decoder's own seek takes. Prints figures; checks
// nothing.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "common/fs/module_path.h"
#include "common/media/itransfer_live.h"
#include "services/multimedia/audio/audio_track.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/live_window.h"
#include "services/multimedia/player/play_engine.h"
#include "services/multimedia/player/timeline_frame_source.h"
#include "services/multimedia/timeline/timeline.h"

extern "C" {
#include <libavutil/frame.h>
}

extern char** environ;

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t SECOND_US = 1000000;
constexpr int64_t DURATION_S = 20;
constexpr double GOAL_MS = 200.0;
constexpr auto PICTURE_TIMEOUT = std::chrono::seconds(10);
// How long each target plays before the next seek, as a user watching a
// moment before jumping on.
constexpr auto PLAY_AFTER_FIRST = std::chrono::milliseconds(300);

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool make_file(const fs::path& out) {
  const std::string seconds = std::to_string(DURATION_S);
  return run({"ffmpeg",    "-hide_banner",
              "-nostdin",  "-y",
              "-loglevel", "error",
              "-f",        "lavfi",
              "-i",        "testsrc2=size=1920x1080:rate=25:duration=" + seconds,
              "-f",        "lavfi",
              "-i",        "sine=frequency=440:sample_rate=44100:duration=" + seconds,
              "-c:v",      "libx264",
              "-pix_fmt",  "yuv420p",
              "-g",        "50",
              "-c:a",      "aac",
              "-b:a",      "128k",
              "-shortest", out.string()});
}

// The first picture of a pass: when it arrived and its time.
class First_Picture_Receiver : public ITransferLive {
 public:
  void transferFrame(QImage*, int* time) override {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    ++pictures_;
    if (got_) return;
    got_ = true;
    at_ = now;
    time_us_ = static_cast<int64_t>(static_cast<uint32_t>(time[0])) |
               (static_cast<int64_t>(time[1]) << 32);
    cond_.notify_all();
  }
  void arm() {
    std::lock_guard<std::mutex> guard(lock_);
    got_ = false;
  }
  bool wait(Clock::time_point& at, int64_t& time_us) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!cond_.wait_for(lock, PICTURE_TIMEOUT, [&] { return got_; })) return false;
    at = at_;
    time_us = time_us_;
    return true;
  }
  int64_t pictures() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pictures_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable cond_;
  bool got_ = false;
  Clock::time_point at_;
  int64_t time_us_ = 0;
  int64_t pictures_ = 0;
};

// The timeline as the player's source, noting when a pass's start ended and
// when its first picture came out of the timeline.
class Timed_Source : public mm::Play_Source {
 public:
  explicit Timed_Source(mm::CTimeline& timeline) : inner_(timeline) {}

  void arm() {
    std::lock_guard<std::mutex> guard(lock_);
    start_begin_ = start_end_ = first_call_ = first_read_ = Clock::time_point{};
  }
  // When the player first asked for a picture in this pass (after opening
  // the sound card).
  Clock::time_point first_call() const {
    std::lock_guard<std::mutex> guard(lock_);
    return first_call_;
  }
  void marks(Clock::time_point& start_begin, Clock::time_point& start_end,
             Clock::time_point& first_read) const {
    std::lock_guard<std::mutex> guard(lock_);
    start_begin = start_begin_;
    start_end = start_end_;
    first_read = first_read_;
  }

  int start() override {
    const auto begin = Clock::now();
    const int result = inner_.start();
    const auto end = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    start_begin_ = begin;
    start_end_ = end;
    return result;
  }
  int read_video(AVFrame* frame) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (first_call_ == Clock::time_point{}) first_call_ = Clock::now();
    }
    const int result = inner_.read_video(frame);
    if (result >= 0) {
      const auto now = Clock::now();
      std::lock_guard<std::mutex> guard(lock_);
      if (first_read_ == Clock::time_point{}) first_read_ = now;
    }
    return result;
  }
  int read_audio(AVFrame* frame) override { return inner_.read_audio(frame); }
  void stop() override { inner_.stop(); }
  bool video_ended() override { return inner_.video_ended(); }
  bool sound_ended() override { return inner_.sound_ended(); }
  bool near_project_end(int64_t t_us) override { return inner_.near_project_end(t_us); }
  bool near_range_end(int64_t t_us) override { return inner_.near_range_end(t_us); }
  int active_segment_count() override { return inner_.active_segment_count(); }
  mm::Audio_Params output_sound_params() override { return inner_.output_sound_params(); }
  int64_t range_start_us() override { return inner_.range_start_us(); }
  bool has_mixer() override { return inner_.has_mixer(); }

 private:
  mm::Timeline_Frame_Source inner_;
  mutable std::mutex lock_;
  Clock::time_point start_begin_;
  Clock::time_point start_end_;
  Clock::time_point first_call_;
  Clock::time_point first_read_;
};

struct Figures {
  double target_s = 0;
  bool ok = false;
  double stop_ms = 0;      // stop_and_wait of the previous pass
  double seek_ms = 0;      // the timeline's seek (range set)
  double to_start_ms = 0;  // player start() until the source's start begins
  double start_ms = 0;     // the source's start: segment graphs and decoder start
  double sound_ms = 0;     // end of start until the player asks for pictures (sound card)
  double decode_ms = 0;    // first ask until the first picture left the timeline
  double show_ms = 0;      // from there until the receiver had it
  double total_ms = 0;     // stop_and_wait called until the receiver had the picture
  double picture_s = 0;    // time of the first picture
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_summary(const char* what, const std::vector<double>& values) {
  if (values.empty()) {
    std::printf("%s: no figures\n", what);
    return;
  }
  const double worst = *std::max_element(values.begin(), values.end());
  std::printf("%s: median %.1f ms, worst %.1f ms (goal <= %.0f ms: %s)\n", what, median(values),
              worst, GOAL_MS, worst <= GOAL_MS ? "met" : "NOT met");
}

// The movie decoder alone: open once, then per target set the range, start
// and read until the first picture of the range comes out.
void decoder_only(const fs::path& file, const std::vector<double>& targets) {
  mm::CMovieDecoder2 decoder;
  if (decoder.open(file.string(), nullptr) != 0) {
    std::printf("decoder only: cannot open the file\n");
    return;
  }
  decoder.set_flags(true, true);
  AVFrame* frame = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  std::vector<double> figures;
  std::printf("\ndecoder only (CMovieDecoder2, codec's own threads):\n");
  for (double target : targets) {
    decoder.stop();
    int64_t from = static_cast<int64_t>(target * SECOND_US);
    int64_t to = -1;
    const auto t0 = Clock::now();
    decoder.set_range(&from, &to);
    decoder.start();
    const auto t1 = Clock::now();
    int result = 0;
    const auto deadline = t0 + PICTURE_TIMEOUT;
    while (Clock::now() < deadline) {
      av_frame_unref(frame);
      result = decoder.read_video_frame(frame);
      // Take the sound too, as the segment does, so the read-ahead never
      // stalls on a full sound queue.
      av_frame_unref(sound);
      decoder.read_audio_frame(sound);
      if (result >= 0 || result != mm::DECODER_AGAIN) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto t2 = Clock::now();
    if (result < 0) {
      std::printf("  %5.1f s: no picture (%d)\n", target, result);
      continue;
    }
    figures.push_back(ms_between(t0, t2));
    std::printf("  %5.1f s: first picture %.3f s after %6.1f ms (range+start %.1f ms)\n", target,
                frame->pts == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(frame->pts) / 1e6,
                ms_between(t0, t2), ms_between(t0, t1));
  }
  av_frame_free(&frame);
  av_frame_free(&sound);
  decoder.stop();
  decoder.close();
  print_summary("decoder only", figures);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  int play_width = 960;
  int play_height = 540;
  std::vector<double> targets = {1.0, 7.3, 13.9, 3.1, 19.5, 0.0, 11.96, 5.2, 16.04, 9.9};
  // Optional: bench_preview_seek [WIDTH HEIGHT [TARGET_S ...]]
  if (argc >= 3) {
    play_width = std::atoi(argv[1]);
    play_height = std::atoi(argv[2]);
  }
  if (argc > 3) {
    targets.clear();
    for (int i = 3; i < argc; ++i) targets.push_back(std::strtod(argv[i], nullptr));
  }

  char folder_template[] = "/tmp/aro_bench_preview_XXXXXX";
  if (!mkdtemp(folder_template)) {
    std::printf("cannot make a temporary folder\n");
    return 0;
  }
  const fs::path folder = folder_template;
  const fs::path file = folder / "gop2s_1080p.mp4";
  const auto made = Clock::now();
  if (!make_file(file)) {
    std::printf("cannot make the test file with the ffmpeg tool\n");
    fs::remove_all(folder);
    return 0;
  }
  std::printf(
      "file: 1920x1080 H.264, 25 fps, key frame every 50 pictures, %lld s, AAC sine "
      "(made in %.1f s)\n",
      static_cast<long long>(DURATION_S), ms_between(made, Clock::now()) / 1000);

  const fs::path filler = fs::path(bo::utils::module_folder()) / "../bin/res/sound/virtual.mp3";
  if (fs::exists(filler)) mm::CAudioTrack::set_silent_filler_path(filler.string());
  mm::CResolutionInfo::instance().reset();
  mm::CResolutionInfo::instance().set_play_window(play_width, play_height);

  mm::MediaProbe probe;
  if (probe.probe(file.string()) < 0) {
    std::printf("the probe failed\n");
    fs::remove_all(folder);
    return 0;
  }
  mm::CDecoder* decoder = mm::acquire_decoder(probe);
  if (!decoder) {
    std::printf("no decoder\n");
    fs::remove_all(folder);
    return 0;
  }
  mm::Timeline_Clip entry;
  entry.segment.id = 7;
  entry.segment.timeline_start_us = 0;
  entry.segment.timeline_end_us = DURATION_S * SECOND_US;
  entry.segment.source_in_us = 0;
  entry.segment.source_out_us = DURATION_S * SECOND_US;
  entry.segment.decoder = decoder;
  entry.media_kind = probe.media_kind;
  entry.width = probe.width;
  entry.height = probe.height;

  {
    mm::CTimeline timeline;
    timeline.set_music_source({});
    if (timeline.load(std::vector<mm::Timeline_Clip>{entry}, false) != 0) {
      std::printf("the timeline did not load\n");
      decoder->release();
      fs::remove_all(folder);
      return 0;
    }
    std::printf("play window %dx%d, preview output %dx%d\n", play_width, play_height,
                timeline.width(), timeline.height());

    Timed_Source source(timeline);
    First_Picture_Receiver receiver;
    mm::Live_Window window;
    window.set_target(&receiver);
    mm::CPlayEngine player;
    player.set_source(&source);
    player.set_live_window(&window);
    player.set_state_sender([](int) {});
    if (player.init() != 0) {
      std::printf("the player did not start\n");
    } else {
      std::printf(
          "\nseek target -> first picture (stop, seek, start->source start, source start, "
          "first picture out of the timeline, shown)\n");
      std::vector<Figures> all;
      for (double target : targets) {
        Figures f;
        f.target_s = target;
        const auto t0 = Clock::now();
        player.stop_and_wait();
        const auto t1 = Clock::now();
        const bool positioned = timeline.seek(static_cast<int64_t>(target * SECOND_US), -1, false);
        const auto t2 = Clock::now();
        receiver.arm();
        source.arm();
        if (!positioned || player.start() != 0) {
          std::printf("  %5.2f s: could not start\n", target);
          all.push_back(f);
          continue;
        }
        Clock::time_point shown;
        int64_t time_us = 0;
        f.ok = receiver.wait(shown, time_us);
        Clock::time_point start_begin, start_end, first_read;
        source.marks(start_begin, start_end, first_read);
        f.stop_ms = ms_between(t0, t1);
        f.seek_ms = ms_between(t1, t2);
        if (f.ok) {
          f.to_start_ms = ms_between(t2, start_begin);
          f.start_ms = ms_between(start_begin, start_end);
          f.sound_ms = ms_between(start_end, source.first_call());
          f.decode_ms = ms_between(source.first_call(), first_read);
          f.show_ms = ms_between(first_read, shown);
          f.total_ms = ms_between(t0, shown);
          f.picture_s = static_cast<double>(time_us) / 1e6;
          std::printf(
              "  %5.2f s: %6.1f ms  (%.1f + %.1f + %.1f + %.1f + %.1f + %.1f + %.1f)  picture at "
              "%.3f s\n",
              target, f.total_ms, f.stop_ms, f.seek_ms, f.to_start_ms, f.start_ms, f.sound_ms,
              f.decode_ms, f.show_ms, f.picture_s);
          std::this_thread::sleep_for(PLAY_AFTER_FIRST);
        } else {
          std::printf("  %5.2f s: no picture within %lld s\n", target,
                      static_cast<long long>(PICTURE_TIMEOUT.count()));
        }
        all.push_back(f);
      }
      player.stop_and_wait();
      player.fini();

      std::vector<double> totals, starts, decodes;
      for (const Figures& f : all) {
        if (!f.ok) continue;
        totals.push_back(f.total_ms);
        starts.push_back(f.start_ms);
        decodes.push_back(f.decode_ms);
      }
      std::printf("\n");
      print_summary("first picture after a seek", totals);
      // The first pass after the load also pays for the codec's first use
      // (its threads' frame buffers and tables) in this process.
      if (totals.size() > 1) {
        print_summary("  without the first (cold) seek",
                      std::vector<double>(totals.begin() + 1, totals.end()));
      }
      std::printf(
          "  of which source start (graphs + decoder start): median %.1f ms, worst %.1f "
          "ms\n",
          median(starts), starts.empty() ? 0.0 : *std::max_element(starts.begin(), starts.end()));
      std::printf("  of which first picture out of the timeline: median %.1f ms, worst %.1f ms\n",
                  median(decodes),
                  decodes.empty() ? 0.0 : *std::max_element(decodes.begin(), decodes.end()));
      std::printf("  pictures shown in all: %lld\n", static_cast<long long>(receiver.pictures()));
    }
    window.set_target(nullptr);
    timeline.clear();
  }
  decoder->release();

  decoder_only(file, targets);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory (maximum resident set): %.1f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  fs::remove_all(folder);
  return 0;
}
