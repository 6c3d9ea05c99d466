// Shown pictures per second of the live preview: a 1080p 25 fps H.264 clip
// with sound (20 s unless given) is made with the ffmpeg tool, loaded as the
// project through the engine's timeline and played twice from its start by
// the engine's player, in the same run and with the same settings:
//   1. into a bare receiver that only copies each picture;
//   2. into the window layer's CTransferLive, whose CLiveWindow (offscreen,
//      960 x 540) takes and paints the pictures on the UI thread.
// Both passes run the UI thread's event loop. Printed: pictures per second
// in each pass and their ratio (goal >= 0.95), and how long transferFrame
// held the engine's picture thread (median, p99, worst). Checks nothing.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "common/fs/module_path.h"
#include "common/media/itransfer_live.h"
#include "services/gui/editing/live_window.h"
#include "services/multimedia/audio/audio_track.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/live_window.h"
#include "services/multimedia/player/play_engine.h"
#include "services/multimedia/player/timeline_frame_source.h"
#include "services/multimedia/timeline/timeline.h"

extern char** environ;

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t SECOND_US = 1000000;
constexpr double GOAL_RATIO = 0.95;
constexpr int PLAY_WIDTH = 960;
constexpr int PLAY_HEIGHT = 540;

// Ends of playback the player reported (project or range end).
std::atomic<int> g_ends{0};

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

bool make_file(const fs::path& out, int seconds) {
  const std::string s = std::to_string(seconds);
  return run({"ffmpeg",    "-hide_banner",
              "-nostdin",  "-y",
              "-loglevel", "error",
              "-f",        "lavfi",
              "-i",        "testsrc2=size=1920x1080:rate=25:duration=" + s,
              "-f",        "lavfi",
              "-i",        "sine=frequency=440:sample_rate=44100:duration=" + s,
              "-c:v",      "libx264",
              "-pix_fmt",  "yuv420p",
              "-g",        "50",
              "-c:a",      "aac",
              "-shortest", out.string()});
}

// A receiver that only copies, as the least any receiver must do.
class Copy_Receiver : public ITransferLive {
 public:
  void transferFrame(QImage* image, int*) override {
    if (!image || image->isNull()) return;
    QImage copy = image->copy(0, 0, image->width(), image->height());
    std::lock_guard<std::mutex> guard(lock_);
    last_.swap(copy);
  }

 private:
  std::mutex lock_;
  QImage last_;
};

// Times each call of the receiver it forwards to, on the engine's thread.
class Timed_Receiver : public ITransferLive {
 public:
  explicit Timed_Receiver(ITransferLive* inner) : inner_(inner) {}
  void transferFrame(QImage* image, int* time) override {
    const auto t0 = Clock::now();
    inner_->transferFrame(image, time);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    std::lock_guard<std::mutex> guard(lock_);
    held_us_.push_back(us);
  }
  std::vector<double> held_us() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_us_;
  }

 private:
  ITransferLive* inner_;
  std::mutex lock_;
  std::vector<double> held_us_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Pass {
  bool ended = false;
  double seconds = 0;
  long long delivered = 0;  // calls of transferFrame
  long long shown = 0;      // pictures the receiver kept (pass 2: painted)
  std::vector<double> held_us;
};

// Plays the whole project once into `target`, running the UI thread's
// events meanwhile; `shown` counts what the receiver kept.
Pass play(mm::CTimeline& timeline, mm::CPlayEngine& player, mm::Live_Window& window,
          ITransferLive* target, const std::atomic<long long>* shown, int seconds) {
  Pass pass;
  Timed_Receiver timed(target);
  player.stop_and_wait();
  timeline.seek(0, -1, false);
  window.set_target(&timed);
  const int ends_before = g_ends.load();
  const auto ended = [&] { return g_ends.load() != ends_before; };
  const long long shown_before = shown ? shown->load() : 0;
  const auto t0 = Clock::now();
  if (player.start() != 0) return pass;
  const auto deadline = t0 + std::chrono::seconds(seconds + 15);
  while (!ended() && Clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const auto t1 = Clock::now();
  player.stop_and_wait();
  window.set_target(nullptr);
  QCoreApplication::processEvents();
  pass.ended = ended();
  pass.seconds = std::chrono::duration<double>(t1 - t0).count();
  pass.held_us = timed.held_us();
  pass.delivered = static_cast<long long>(pass.held_us.size());
  pass.shown = shown ? shown->load() - shown_before : pass.delivered;
  return pass;
}

void print_pass(const char* name, const Pass& p) {
  std::printf(
      "%s: %s, %.2f s, %lld pictures handed over, %lld shown: %.2f shown per second; "
      "transferFrame held the engine's thread median %.0f us, p99 %.0f us, worst %.0f us\n",
      name, p.ended ? "played to the end" : "DID NOT END", p.seconds, p.delivered, p.shown,
      p.seconds > 0 ? static_cast<double>(p.shown) / p.seconds : 0.0, percentile(p.held_us, 0.5),
      percentile(p.held_us, 0.99), percentile(p.held_us, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Optional: bench_gui_preview [SECONDS]
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;

  char folder_template[] = "/tmp/aro_bench_gui_preview_XXXXXX";
  if (!mkdtemp(folder_template)) {
    std::printf("cannot make a temporary folder\n");
    return 0;
  }
  const fs::path folder = folder_template;
  const fs::path file = folder / "clip_1080p25.mp4";
  if (!make_file(file, seconds)) {
    std::printf("cannot make the test file with the ffmpeg tool\n");
    fs::remove_all(folder);
    return 0;
  }
  std::printf("file: 1920x1080 H.264, 25 fps, %d s, AAC sine; play window %dx%d\n", seconds,
              PLAY_WIDTH, PLAY_HEIGHT);

  const fs::path filler = fs::path(bo::utils::module_folder()) / "../bin/res/sound/virtual.mp3";
  if (fs::exists(filler)) mm::CAudioTrack::set_silent_filler_path(filler.string());
  mm::CResolutionInfo::instance().reset();
  mm::CResolutionInfo::instance().set_play_window(PLAY_WIDTH, PLAY_HEIGHT);

  mm::MediaProbe probe;
  mm::Decoder_Ptr decoder =
      mm::share_decoder(probe.probe(file.string()) < 0 ? nullptr : mm::acquire_decoder(probe));
  if (!decoder) {
    std::printf("the file cannot be opened\n");
    fs::remove_all(folder);
    return 0;
  }
  mm::Timeline_Clip entry;
  entry.segment.id = 7;
  entry.segment.timeline_start_us = 0;
  entry.segment.timeline_end_us = seconds * SECOND_US;
  entry.segment.source_in_us = 0;
  entry.segment.source_out_us = seconds * SECOND_US;
  entry.segment.decoder = decoder;
  entry.media_kind = probe.media_kind;
  entry.width = probe.width;
  entry.height = probe.height;

  {
    mm::CTimeline timeline;
    timeline.set_music_source({});
    if (timeline.load(std::vector<mm::Timeline_Clip>{entry}, false) != 0) {
      std::printf("the timeline did not load\n");
      fs::remove_all(folder);
      return 0;
    }
    mm::Timeline_Frame_Source source(timeline);
    mm::Live_Window window;
    mm::CPlayEngine player;
    player.set_source(&source);
    player.set_live_window(&window);
    player.set_state_sender([](int state) {
      if (state == mm::CPlayEngine::STATE_PROJECT_END || state == mm::CPlayEngine::STATE_RANGE_END)
        ++g_ends;
    });
    if (player.init() != 0) {
      std::printf("the player did not start\n");
    } else {
      // A warm-up pass, so that neither measured pass pays for the codec's
      // first use.
      Copy_Receiver warm;
      play(timeline, player, window, &warm, nullptr, std::min(seconds, 2));

      Copy_Receiver bare;
      const Pass a = play(timeline, player, window, &bare, nullptr, seconds);

      QWidget top;
      top.resize(PLAY_WIDTH, PLAY_HEIGHT);
      auto* live = new CLiveWindow(&top);
      live->setGeometry(0, 0, PLAY_WIDTH, PLAY_HEIGHT);
      top.show();
      std::atomic<long long> painted{0};
      // A picture counts as shown once the window has taken it and painted
      // it; the paint is forced so that offscreen painting is not skipped.
      QObject::connect(live, &CLiveWindow::notifyPlayContainer, live,
                       [&](LiveWindowEvent e, void*) {
                         if (e != LivePictureShown) return;
                         live->repaint();
                         ++painted;
                       });
      CTransferLive receiver(live);
      const Pass b = play(timeline, player, window, &receiver, &painted, seconds);

      print_pass("bare copying receiver      ", a);
      print_pass("CTransferLive + CLiveWindow", b);
      const double fa = a.seconds > 0 ? static_cast<double>(a.shown) / a.seconds : 0;
      const double fb = b.seconds > 0 ? static_cast<double>(b.shown) / b.seconds : 0;
      const double ratio = fa > 0 ? fb / fa : 0;
      std::printf("ratio of shown pictures per second: %.3f (goal >= %.2f: %s)\n", ratio,
                  GOAL_RATIO, ratio >= GOAL_RATIO ? "met" : "NOT met");
      player.fini();
    }
    window.set_target(nullptr);
    timeline.clear();
  }
  decoder.reset();
  fs::remove_all(folder);
  return 0;
}
