// The player over the engine's real timeline: a generated clip with a white
// flash at the start of every second and a beep under it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include "common/fs/module_path.h"
#include "common/media/itransfer_live.h"
#include "services/multimedia/audio/audio_track.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/live_window.h"
#include "services/multimedia/player/play_engine.h"
#include "services/multimedia/player/timeline_frame_source.h"
#include "services/multimedia/timeline/timeline.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

// Runs a generated clip through a real timeline, frame source, player and live window, and checks
// the pictures that reach the window's target. The timeline is loaded once and shared by both
// cases; each case seeks it to its own range, then starts a new player on it. Flash_Receiver keeps
// the time and centre brightness of each picture, and these are compared with the range once the
// player has stopped. Times are in microseconds.
constexpr int64_t S = 1000000;

struct Seen {
  int64_t time_us = 0;
  bool white = false;
};

class Flash_Receiver : public ITransferLive {
 public:
  void transferFrame(QImage* image, int* time) override {
    Seen seen;
    // The time arrives as two ints, low half first. Going through uint32_t stops a low half with
    // its top bit set from sign-extending and filling the high half with ones.
    seen.time_us = static_cast<int64_t>(static_cast<uint32_t>(time[0])) |
                   (static_cast<int64_t>(time[1]) << 32);
    const QRgb centre = image->pixel(image->width() / 2, image->height() / 2);
    // Only the verdict is kept, so nothing here needs the image after the call returns.
    seen.white = qRed(centre) > 128 && qGreen(centre) > 128 && qBlue(centre) > 128;
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(seen);
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::vector<Seen> seen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Seen> seen_;
};

struct Range_Case {
  const char* name;
  int64_t from_us;
  int64_t to_us;  // -1: to the end
  int expected_state;
};

TEST(PlayerOverTimeline, PlaysTheRangeInOrderWithItsPicturesAndReportsHowItEnded) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  // The checks below rest on these arguments: 2.0 s gives the end at 2 * S, and 25 pictures a
  // second gives 40000 us for each.
  const fs::path clip = aro::test::cached_fixture("flash_beep_2s.mp4", [](const fs::path& out) {
    return aro::test::make_flash_beep(out, 2.0, 25, 48000);
  });
  mm::CAudioTrack::set_silent_filler_path(
      (fs::path(bo::utils::module_folder()) / "../bin/res/sound/virtual.mp3").string());
  mm::CResolutionInfo::instance().reset();
  mm::CResolutionInfo::instance().set_play_window(320, 240);

  mm::MediaProbe probe;
  ASSERT_GE(probe.probe(clip.string()), 0);
  const mm::Decoder_Ptr decoder = mm::share_decoder(mm::acquire_decoder(probe));
  ASSERT_NE(decoder, nullptr);
  mm::Timeline_Clip entry;
  entry.segment.id = 5;
  entry.segment.timeline_start_us = 0;
  entry.segment.timeline_end_us = 2 * S;
  entry.segment.source_in_us = 0;
  entry.segment.source_out_us = 2 * S;
  entry.segment.decoder = decoder;
  entry.media_kind = probe.media_kind;
  entry.width = probe.width;
  entry.height = probe.height;

  mm::CTimeline timeline;
  timeline.set_music_source({});
  ASSERT_EQ(timeline.load(std::vector<mm::Timeline_Clip>{entry}, false), 0);

  const Range_Case cases[] = {
      {"whole_project", 0, -1, mm::CPlayEngine::STATE_PROJECT_END},
      {"inner_range", 200000, 800000, mm::CPlayEngine::STATE_RANGE_END},
  };
  for (const Range_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The player is declared last and so destroyed first: the source, window, lock and states it
    // was given by pointer or reference outlive it.
    mm::Timeline_Frame_Source source(timeline);
    Flash_Receiver receiver;
    mm::Live_Window window;
    window.set_target(&receiver);
    std::mutex lock;
    std::vector<int> states;
    mm::CPlayEngine player;
    player.set_source(&source);
    player.set_live_window(&window);
    player.set_state_sender([&](int state) {
      std::lock_guard<std::mutex> guard(lock);
      states.push_back(state);
    });
    const auto sent = [&] {
      std::lock_guard<std::mutex> guard(lock);
      return states;
    };
    ASSERT_EQ(player.init(), 0);
    ASSERT_TRUE(timeline.seek(c.from_us, c.to_us, false));
    ASSERT_EQ(player.start(), 0);
    ASSERT_TRUE(aro::test::wait_for([&] { return !sent().empty(); }, std::chrono::seconds(20)));
    player.stop_and_wait();
    player.fini();
    // Compared after the shutdown, so a second state sent while stopping would fail too.
    EXPECT_EQ(sent(), std::vector<int>{c.expected_state});
    EXPECT_TRUE(timeline.sound_ended());

    const int64_t end_us = c.to_us < 0 ? 2 * S : c.to_us;
    const std::vector<Seen> seen = receiver.seen();
    // Gaps between pictures are tolerated; only order, bounds, a minimum count and the last time
    // are checked.
    ASSERT_GE(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_GE(seen[i].time_us, c.from_us) << i;
      EXPECT_LT(seen[i].time_us, end_us) << i;
      if (i > 0) {
        EXPECT_GT(seen[i].time_us, seen[i - 1].time_us) << i;
      }
      // The flash lasts one picture at the start of every second.
      EXPECT_EQ(seen[i].white, seen[i].time_us % S < 40000) << seen[i].time_us;
    }
    // The last picture may start up to three picture lengths before the end: from 680000 on for
    // the inner range, 1880000 for the whole clip.
    EXPECT_GE(seen.back().time_us, end_us - 3 * 40000);
  }
  timeline.clear();
}

}  // namespace
