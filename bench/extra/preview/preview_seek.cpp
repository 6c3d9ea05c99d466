// First-picture latency of the preview after a seek, through the engine as
// the window layer drives it: a 20 s 1080p H.264 file with a key frame every
// 2 s and a sine sound track (made with the ffmpeg tool) is added as the
// project, a frame receiver is attached and the play window sized; then for
// each seek target a "multimedia.play_start" request is sent (the engine stops
// the running pass, positions the timeline and starts the player, as for a
// user's seek during playback) and the wall time until the receiver gets its
// first picture is taken. The first seek after the project is loaded (cold)
// counts in the headline figure. The series runs with SDL's dummy sound
// driver and again with PulseAudio playing into a private null sink. A
// decoder-only pass over the same targets shows how much of it the movie
// decoder's own seek takes. Prints figures; checks nothing.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/media/itransfer_live.h"
#include "common/text/text_convert.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "bench/extra/preview/engine_clip.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

extern "C" {
#include <libavutil/frame.h>
}

extern char** environ;

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using bench_preview::request;
using Clock = std::chrono::steady_clock;

constexpr int64_t SECOND_US = 1000000;
constexpr int64_t DURATION_S = 20;
constexpr int64_t FRAME_US = 40000;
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

// The first picture of a pass: when it arrived and its time. Pictures of the
// pass being stopped may still come meanwhile; only one within a frame of
// the target counts.
class First_Picture_Receiver : public ITransferLive {
 public:
  void transferFrame(QImage*, int* time) override {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    ++pictures_;
    const int64_t time_us = static_cast<int64_t>(static_cast<uint32_t>(time[0])) |
                            (static_cast<int64_t>(time[1]) << 32);
    if (got_ || time_us < target_us_ || time_us >= target_us_ + FRAME_US) return;
    got_ = true;
    at_ = now;
    time_us_ = time_us;
    cond_.notify_all();
  }
  void arm(int64_t target_us) {
    std::lock_guard<std::mutex> guard(lock_);
    got_ = false;
    target_us_ = target_us;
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
  int64_t target_us_ = 0;
  Clock::time_point at_;
  int64_t time_us_ = 0;
  int64_t pictures_ = 0;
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

// One series of seeks through the engine; the first-picture times (cold
// first seek first), empty when the project could not be played.
std::vector<double> engine_series(const char* title, const fs::path& file, int play_width,
                                  int play_height, const std::vector<double>& targets) {
  std::vector<double> totals;
  mm::Manager manager;
  First_Picture_Receiver receiver;
  Clock::time_point load_begin;
  if (!bench_preview::open_with_clip(manager, static_cast<ITransferLive*>(&receiver), play_width,
                                     play_height, file, std::chrono::seconds(60), &load_begin)) {
    std::printf("%s: the project was not loaded\n", title);
    return totals;
  }
  std::printf("\n%s: project loaded in %.1f ms\n", title, ms_between(load_begin, Clock::now()));
  std::printf("seek target -> first picture shown after the play request\n");
  for (double target : targets) {
    receiver.arm(static_cast<int64_t>(target * SECOND_US));
    const auto t0 = Clock::now();
    const std::wstring answer =
        request(manager, "multimedia.play_start",
                L"{\"start_pos\":\"" + std::to_wstring(static_cast<int64_t>(target * SECOND_US)) +
                    L"\",\"end_pos\":\"-1\"}");
    if (answer != L"confirm") {
      std::printf("  %5.2f s: the play request failed\n", target);
      continue;
    }
    Clock::time_point shown;
    int64_t time_us = 0;
    if (!receiver.wait(shown, time_us)) {
      std::printf("  %5.2f s: no picture within %lld s\n", target,
                  static_cast<long long>(PICTURE_TIMEOUT.count()));
      continue;
    }
    totals.push_back(ms_between(t0, shown));
    std::printf("  %5.2f s: %6.1f ms  picture at %.3f s%s\n", target, totals.back(),
                static_cast<double>(time_us) / 1e6, totals.size() == 1 ? "  (cold)" : "");
    std::this_thread::sleep_for(PLAY_AFTER_FIRST);
  }
  request(manager, "multimedia.play_stop", L"{}");
  request(manager, "multimedia.set_livewindow", L"{\"ptr_addr\":\"0\"}");
  manager.on_stop();
  print_summary("first picture after a seek, the cold first seek included", totals);
  if (totals.size() > 1)
    print_summary("  without the cold first seek",
                  std::vector<double>(totals.begin() + 1, totals.end()));
  std::printf("  pictures shown in all: %lld\n", static_cast<long long>(receiver.pictures()));
  return totals;
}

// A private PulseAudio daemon with a null sink, ended by its id.
class Pulse_Server {
 public:
  explicit Pulse_Server(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder);
    const std::string socket = (folder / "native").string();
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disallow-module-loading=no",
                                     "--load=module-null-sink sink_name=bench_sink",
                                     "--load=module-native-protocol-unix socket=" + socket};
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder.string(), "HOME=" + folder.string(),
                                    "PULSE_RUNTIME_PATH=" + folder.string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_RUNTIME_DIR=", 0) && entry.rfind("HOME=", 0) &&
          entry.rfind("PULSE_RUNTIME_PATH=", 0))
        env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    server_ = "unix:" + socket;
    // Up when its socket answers (bounded).
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && Clock::now() < end && !fs::exists(socket))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(socket)) stop();
  }
  ~Pulse_Server() { stop(); }
  bool running() const { return pid_ > 0; }
  const std::string& server() const { return server_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  fs::path folder_;
  std::string server_;
  pid_t pid_ = -1;
};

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
  std::printf("\ndecoder only (CMovieDecoder2 with its default threads):\n");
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
      "(made in %.1f s); play window %dx%d\n",
      static_cast<long long>(DURATION_S), ms_between(made, Clock::now()) / 1000, play_width,
      play_height);

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine_series("SDL dummy sound driver", file, play_width, play_height, targets);

  {
    Pulse_Server pulse(folder / "pulse");
    if (!pulse.running()) {
      std::printf("\nPulseAudio: no private daemon could be started; row left out\n");
    } else {
      setenv("SDL_AUDIODRIVER", "pulse", 1);
      setenv("PULSE_SERVER", pulse.server().c_str(), 1);
      setenv("PULSE_SINK", "bench_sink", 1);
      engine_series("PulseAudio (private null sink)", file, play_width, play_height, targets);
      unsetenv("PULSE_SERVER");
      unsetenv("PULSE_SINK");
      setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
  }

  decoder_only(file, targets);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak memory (maximum resident set): %.1f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  fs::remove_all(folder);
  return 0;
}
