#include "services/multimedia/player/play_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <SDL.h>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "common/log/log_manager.h"
#include "common/media/itransfer_live.h"
#include "services/multimedia/module/live_window.h"
#include "tests/services/multimedia/player/generated_source.h"
#include "tests/support/test_env.h"

using mev::svc::multimedia::CPlayEngine;
using mev::svc::multimedia::Live_Window;

namespace {

using Clock = std::chrono::steady_clock;

struct Shown {
  int number = -1;
  int read_before = 0;  // pictures taken from the source when this one was shown
  int64_t time_us = 0;
  int width = 0;
  int height = 0;
  Clock::time_point at;
};

class Recording_Receiver : public ITransferLive {
 public:
  // Called for every picture before it is recorded.
  std::function<void()> on_picture;
  std::function<int()> pictures_read;

  void transferFrame(QImage* image, int* time) override {
    if (on_picture) on_picture();
    Shown shown;
    if (pictures_read) shown.read_before = pictures_read();
    shown.number = aro::test::Generated_Source::picture_number_of(image->pixel(0, 0));
    shown.time_us = static_cast<int64_t>(static_cast<uint32_t>(time[0])) |
                    (static_cast<int64_t>(time[1]) << 32);
    shown.width = image->width();
    shown.height = image->height();
    shown.at = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    shown_.push_back(shown);
  }

  std::vector<Shown> shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_.size();
  }
  int last_number() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_.empty() ? -1 : shown_.back().number;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Shown> shown_;
};

// The player wired to a generated source, a live window with a recording
// receiver and a recorded play-state sender.
struct Player_Rig {
  explicit Player_Rig(const aro::test::Generated_Source_Setup& setup, bool attached = true)
      : source(setup) {
    receiver.pictures_read = [this] { return source.pictures_read(); };
    if (attached) window.set_target(&receiver);
    player.set_source(&source);
    player.set_live_window(&window);
    player.set_state_sender([this](int state) {
      std::lock_guard<std::mutex> guard(lock);
      states.push_back(state);
    });
  }

  std::vector<int> sent() const {
    std::lock_guard<std::mutex> guard(lock);
    return states;
  }

  aro::test::Generated_Source source;
  Recording_Receiver receiver;
  Live_Window window;
  mutable std::mutex lock;
  std::vector<int> states;
  CPlayEngine player;  // last: stopped and joined first
};

int64_t picture_time_us(const aro::test::Generated_Source_Setup& setup, int number) {
  return setup.range_start_us + static_cast<int64_t>(number) * 1000000 / setup.fps;
}

// Shown pictures come in time order, carry their own time and size, and are
// paced no faster than their time stamps allow.
void expect_in_order(const std::vector<Shown>& shown,
                     const aro::test::Generated_Source_Setup& setup) {
  ASSERT_FALSE(shown.empty());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].time_us, picture_time_us(setup, shown[i].number)) << i;
    EXPECT_EQ(shown[i].width, setup.width);
    EXPECT_EQ(shown[i].height, setup.height);
    // At most two pictures wait and the reader holds one more.
    EXPECT_LE(shown[i].read_before, shown[i].number + 1 + CPlayEngine::MAX_WAITING) << i;
    if (i > 0) {
      EXPECT_GT(shown[i].number, shown[i - 1].number) << i;
    }
  }
}

// Sets a variable for a scope and gives it back its value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value != nullptr) setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

struct Pass_Case {
  const char* name;
  bool sound;
  int sample_format;
  int sample_rate;
  int channels;
  const char* sdl_channels;  // SDL_AUDIO_CHANNELS; "0" makes the sound card refuse
};

void PrintTo(const Pass_Case& c, std::ostream* out) { *out << c.name; }

class PlayerPass : public ::testing::TestWithParam<Pass_Case> {};

TEST_P(PlayerPass, ShowsEveryPictureInOrderAndReportsTheProjectEnd) {
  const Pass_Case& c = GetParam();
  ScopedEnv env("SDL_AUDIO_CHANNELS", c.sdl_channels);
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 12;
  setup.range_start_us = 2000000;
  setup.sound = c.sound;
  setup.sample_format = c.sample_format;
  setup.sample_rate = c.sample_rate;
  setup.channels = c.channels;
  Player_Rig rig(setup);
  ASSERT_EQ(rig.player.init(), 0);
  const Clock::time_point started = Clock::now();
  ASSERT_EQ(rig.player.start(), 0);

  ASSERT_TRUE(aro::test::wait_for([&] { return !rig.sent().empty(); }));
  EXPECT_EQ(rig.sent(), std::vector<int>{CPlayEngine::STATE_PROJECT_END});
  // The last picture has no successor to be dropped for.
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.last_number() == 11; }));
  const std::vector<Shown> shown = rig.receiver.shown();
  expect_in_order(shown, setup);
  EXPECT_EQ(shown.front().number, 0);
  // Paced, not handed out at once: the last picture comes no sooner than its
  // time after the start. (A busy machine only makes it later; a late first
  // picture may let the others catch up with the sound, so the span between
  // the first and the last shown is no measure.)
  const double shown_after_s = std::chrono::duration<double>(shown.back().at - started).count();
  const double media_span_s = (shown.back().time_us - setup.range_start_us) / 1e6;
  EXPECT_GE(shown_after_s, media_span_s * 0.8);
  // All the sound was taken, played or (without a sound card) discarded.
  if (c.sound) {
    EXPECT_EQ(rig.source.samples_read(), rig.source.samples_total());
  }

  rig.player.stop_and_wait();
  EXPECT_EQ(rig.sent().size(), 1u);
  EXPECT_TRUE(rig.player.idle());
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, PlayerPass,
    ::testing::Values(Pass_Case{"silent", false, AV_SAMPLE_FMT_S16, 44100, 2, nullptr},
                      Pass_Case{"stereo_s16_44100", true, AV_SAMPLE_FMT_S16, 44100, 2, nullptr},
                      Pass_Case{"mono_float_48000", true, AV_SAMPLE_FMT_FLTP, 48000, 1, nullptr},
                      Pass_Case{"sound_card_refuses", true, AV_SAMPLE_FMT_S16, 44100, 2, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerPacing, DropsPicturesWhoseSuccessorIsDueWhenTheReceiverIsSlow) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 30;
  setup.sound = false;
  Player_Rig rig(setup);
  // A receiver slower than the picture rate (it stands for a busy window).
  rig.receiver.on_picture = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  ASSERT_EQ(rig.player.init(), 0);
  ASSERT_EQ(rig.player.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.last_number() == 29; }));
  const std::vector<Shown> shown = rig.receiver.shown();
  expect_in_order(shown, setup);
  EXPECT_LT(shown.size(), 30u);
}

// A damaged file may give two pictures one time. The second coming only
// after the first was shown (its decoder behind) is not shown at that time
// again: the window sees each time once, in order, however late it came.
TEST(PlayerPacing, APictureAtTheTimeOfTheOneShownBeforeItIsNotShownAgain) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 10;
  setup.sound = false;
  setup.repeats_time = 5;
  setup.held_picture = 5;
  Player_Rig rig(setup);
  ASSERT_EQ(rig.player.init(), 0);
  ASSERT_EQ(rig.player.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.last_number() == 4; }));
  rig.source.release_held();
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.last_number() == 9; }));
  const std::vector<Shown> shown = rig.receiver.shown();
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GT(shown[i].time_us, shown[i - 1].time_us)
        << "pictures " << shown[i - 1].number << " and " << shown[i].number;
  }
}

// The window's pictures (BGRA) are shown by reference, others converted
// into the player's own buffers. A picture held by reference is not the
// player's to write into: the source (a timeline keeps its last picture for
// the next transition) still shows it. Nothing is held once the player stops.
TEST(PlayerPictures, OtherFormatsAreConvertedAndPicturesHeldAreNeverWrittenInto) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 12;
  setup.sound = false;
  setup.alternate_formats = true;
  setup.keep_pictures = true;
  Player_Rig rig(setup);
  ASSERT_EQ(rig.player.init(), 0);
  ASSERT_EQ(rig.player.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.last_number() == 11; }));
  const std::vector<Shown> shown = rig.receiver.shown();
  expect_in_order(shown, setup);
  EXPECT_EQ(shown.front().number, 0);
  EXPECT_EQ(rig.source.spoiled_pictures(), 0);

  rig.player.stop_and_wait();
  EXPECT_EQ(rig.source.pictures_held_elsewhere(), 0);
  EXPECT_EQ(rig.source.spoiled_pictures(), 0);
}

struct End_Case {
  const char* name;
  bool sound;
  bool attached;
  bool project_end;
  bool range_end;
  std::vector<int> expected;
  int64_t project_end_us = -1;
};

TEST(PlayerEnd, ReportsTheWayAPassEnded) {
  const End_Case cases[] = {
      {"project_end", false, true, true, true, {CPlayEngine::STATE_PROJECT_END}},
      {"range_end", false, true, false, true, {CPlayEngine::STATE_RANGE_END}},
      {"range_end_with_sound", true, true, false, true, {CPlayEngine::STATE_RANGE_END}},
      {"neither", false, true, false, false, {}},
      {"no_receiver", true, false, true, false, {}},
      // Pictures that end well before the project's end (a damaged file
      // that decodes less than its add could tell) still end the pass.
      {"pictures_end_early", false, true, false, false, {CPlayEngine::STATE_PROJECT_END}, 10000000},
      {"pictures_and_sound_end_early",
       true,
       true,
       false,
       false,
       {CPlayEngine::STATE_PROJECT_END},
       10000000},
  };
  for (const End_Case& c : cases) {
    SCOPED_TRACE(c.name);
    aro::test::Generated_Source_Setup setup;
    setup.pictures = 4;
    setup.sound = c.sound;
    setup.project_end = c.project_end;
    setup.range_end = c.range_end;
    setup.project_end_us = c.project_end_us;
    Player_Rig rig(setup, c.attached);
    ASSERT_EQ(rig.player.init(), 0);
    ASSERT_EQ(rig.player.start(), 0);
    if (c.expected.empty()) {
      ASSERT_TRUE(aro::test::wait_for([&] { return rig.source.video_ended(); }));
      ASSERT_TRUE(aro::test::wait_for([&] { return rig.source.sound_ended(); }));
    } else {
      ASSERT_TRUE(aro::test::wait_for([&] { return !rig.sent().empty(); }));
    }
    rig.player.stop_and_wait();
    EXPECT_EQ(rig.sent(), c.expected);
    if (!c.attached) {
      EXPECT_EQ(rig.receiver.count(), 0u);
    }
  }
}

TEST(PlayerControl, StopCutsThePassShortAndASeekPlaysFromTheNewPlace) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 2000;
  Player_Rig rig(setup);
  ASSERT_EQ(rig.player.init(), 0);
  ASSERT_EQ(rig.player.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.count() >= 3; }));

  // A user stop: state 2 is out by the time the player is idle, and nothing
  // of the old pass is shown afterwards.
  rig.player.set_report_stop();
  rig.player.stop_and_wait();
  EXPECT_TRUE(rig.player.idle());
  EXPECT_EQ(rig.sent(), std::vector<int>{CPlayEngine::STATE_STOPPED});
  const std::size_t before = rig.receiver.count();

  rig.source.seek_to_picture(1000);
  ASSERT_EQ(rig.player.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.count() >= before + 3; }));
  const std::vector<Shown> shown = rig.receiver.shown();
  expect_in_order(
      std::vector<Shown>(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end()), setup);
  EXPECT_GE(shown[before].number, 1000);
  EXPECT_EQ(rig.source.passes(), 2);

  // Detached while playing: no picture reaches the old receiver any more.
  rig.window.set_target(nullptr);
  const std::size_t at_detach = rig.receiver.count();
  const int read_at_detach = rig.source.pictures_read();
  ASSERT_TRUE(
      aro::test::wait_for([&] { return rig.source.pictures_read() >= read_at_detach + 4; }));
  EXPECT_EQ(rig.receiver.count(), at_detach);

  // A stop the user did not ask for reports nothing.
  rig.player.stop_and_wait();
  EXPECT_EQ(rig.sent(), std::vector<int>{CPlayEngine::STATE_STOPPED});
}

// Starts asked from another thread while a stop waits (a seek beside a
// clear) cannot keep the stop from ending: it ends the pass it cut short,
// whatever starts come after it.
TEST(PlayerControl, AStopEndsWhileAnotherThreadKeepsStarting) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 2000;
  Player_Rig rig(setup);
  ASSERT_EQ(rig.player.init(), 0);
  ASSERT_EQ(rig.player.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.count() >= 2; }));

  std::atomic<bool> stopping{true};
  std::thread starter([&] {
    while (stopping.load()) {
      rig.player.start();
      std::this_thread::yield();
    }
  });
  for (int stop = 0; stop < 200; ++stop) {
    auto stopped = std::async(std::launch::async, [&] { rig.player.stop_and_wait(); });
    if (stopped.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // A stop that never returns leaves nothing to tear down.
      std::fprintf(stderr, "stop %d has not returned\n", stop);
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
  }
  stopping = false;
  starter.join();
  EXPECT_GE(rig.source.passes(), 2);
  rig.player.stop_and_wait();
  EXPECT_TRUE(rig.player.idle());
}

TEST(PlayerControl, FiniDuringAPassJoinsAndTheEngineStartsAgain) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 2000;
  Player_Rig rig(setup);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = rig.receiver.count();
    ASSERT_EQ(rig.player.init(), 0);
    ASSERT_EQ(rig.player.start(), 0);
    ASSERT_TRUE(aro::test::wait_for([&] { return rig.receiver.count() >= before + 2; }));
    rig.player.fini();
    EXPECT_TRUE(rig.player.idle());
    rig.source.seek_to_picture(0);
  }
  rig.player.fini();
  EXPECT_TRUE(rig.sent().empty());
}

// The sound device is opened by the first pass with sound and stays open:
// a stop, a seek and a new start pause it, clear it and resume it, so a
// seek during playback pays no closing and opening. Before any pass with
// sound the sound system is not started at all.
TEST(PlayerSound, DeviceOpensAtTheFirstSoundAndStaysOpenAcrossSeeks) {
  aro::test::Generated_Source_Setup setup;
  setup.pictures = 2000;
  setup.sound = true;
  Player_Rig rig(setup);
  ASSERT_EQ(rig.player.init(), 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "sound started before any pass";
  EXPECT_EQ(rig.player.sound_device_opens(), 0);

  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const int64_t samples_before = rig.source.samples_read();
    const std::size_t shown_before = rig.receiver.count();
    rig.source.seek_to_picture(pass * 500);
    ASSERT_EQ(rig.player.start(), 0);
    // The new pass's sound reaches the device.
    ASSERT_TRUE(aro::test::wait_for([&] {
      return rig.source.samples_read() > samples_before + 4096 &&
             rig.receiver.count() >= shown_before + 3;
    }));
    rig.player.stop_and_wait();
  }
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(rig.player.sound_device_opens(), 1);
  rig.player.fini();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "sound left started after the player ended";
}

// Without a sound device the passes play silently, and the log says so once.
TEST(PlayerSound, NoDeviceIsSaidOnceAndThePassesPlaySilently) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  bo::common::Log_Manager log;
  log.set_sinks(bo::common::MEM);
  log.set_mask(bo::common::LM_INFO | bo::common::LM_WARNING | bo::common::LM_ERROR);
  bo::common::Log_Manager* before = bo::common::current_log();
  bo::common::install_log(&log, false);

  aro::test::Generated_Source_Setup setup;
  setup.pictures = 6;
  setup.sound = true;
  {
    Player_Rig rig(setup);
    ASSERT_EQ(rig.player.init(), 0);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      const std::size_t sent_before = rig.sent().size();
      rig.source.seek_to_picture(0);
      ASSERT_EQ(rig.player.start(), 0);
      ASSERT_TRUE(aro::test::wait_for([&] { return rig.sent().size() > sent_before; }));
      EXPECT_EQ(rig.sent().back(), CPlayEngine::STATE_PROJECT_END);
    }
    EXPECT_EQ(rig.player.sound_device_opens(), 0);
  }
  bo::common::install_log(before, false);
  const std::string text = log.memory_text();
  size_t said = 0;
  for (size_t at = text.find("no sound device"); at != std::string::npos;
       at = text.find("no sound device", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << text;
}

// A pass with sound that nobody can hear tells the window layer, once per
// player and with the reason; sound that is heard, or a pass without sound,
// tells nothing.
TEST(PlayerSound, SoundNobodyHearsIsToldOnce) {
  const struct {
    const char* name;
    const char* driver;
    const char* channels;  // SDL_AUDIO_CHANNELS: "0" makes the device refuse
    bool sound;
    std::vector<std::string> told;
  } cases[] = {
      {"no device", "no-such-driver", nullptr, true, {"no sound device"}},
      {"plays into nothing", "dummy", nullptr, true, {"driver dummy"}},
      {"device refuses", "dummy", "0", true, {"the sound device refused"}},
      {"no sound in the project", "no-such-driver", nullptr, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    ScopedEnv channels("SDL_AUDIO_CHANNELS", c.channels);
    aro::test::Generated_Source_Setup setup;
    setup.pictures = 6;
    setup.sound = c.sound;
    std::mutex lock;
    std::vector<std::string> told;
    Player_Rig rig(setup);
    rig.player.set_silence_sender([&](const std::string& why) {
      std::lock_guard<std::mutex> guard(lock);
      told.push_back(why);
    });
    ASSERT_EQ(rig.player.init(), 0);
    for (int pass = 0; pass < 2; ++pass) {
      const std::size_t sent_before = rig.sent().size();
      rig.source.seek_to_picture(0);
      ASSERT_EQ(rig.player.start(), 0);
      ASSERT_TRUE(aro::test::wait_for([&] { return rig.sent().size() > sent_before; }));
    }
    rig.player.fini();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(told, c.told);
  }
}

TEST(PlayerControl, VolumeIsClampedAndStartNeedsARunningPlayer) {
  const struct {
    int given;
    int stored;
  } cases[] = {{200, 128}, {-5, 0}, {64, 64}, {128, 128}, {0, 0}};
  CPlayEngine player;
  for (const auto& c : cases) {
    player.set_volume(c.given);
    EXPECT_EQ(player.volume(), c.stored) << c.given;
  }
  EXPECT_EQ(player.start(), -1);
  player.stop_and_wait();
  EXPECT_TRUE(player.idle());
}

}  // namespace
