/*
 * Checks audio tracks by placing generated tones on a timeline and looking at the resulting chain
 * of players, the filter texts, the files left on disk and the decoded sound. Times are in
 * microseconds throughout. A track is given its end and its items first, then a range, and is
 * started before frames are read from it until it reports the end. The path of the silent filler
 * is shared by all tracks through a static setter, so the fixture sets it again before each test.
 */
#include "services/multimedia/audio/audio_track.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs/module_path.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr int64_t S = 1000000;

// A tone of `seconds` at `rate` Hz, stereo, in a sound-only file.
fs::path tone(const std::string& name, double seconds, int rate = 48000) {
  // The maker cannot be compared, so the name alone can identify a cached file. Give a tone of
  // another length or rate its own name, as with t05.wav, t1.wav and t4.wav.
  return aro::test::cached_fixture(name, [=](const fs::path& out) {
    // The sine source is mono, so "-ac 2" makes the file stereo. Its default 48000 Hz differs from
    // the track's 44100, which makes the track resample.
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                  "sine=frequency=1000:sample_rate=" + std::to_string(rate) +
                                      ":duration=" + std::to_string(seconds),
                                  "-ac", "2", out.string()});
  });
}

// The filler as the build staged it beside the program.
fs::path staged_filler() {
  return fs::path(bo::utils::module_folder()) / "../bin/res/sound/virtual.mp3";
}

class AudioTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() also keeps the test body from running.
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    mm::CAudioTrack::set_silent_filler_path(staged_filler().string());
  }
};

// Fields not set here keep the record's own defaults; a test that needs a clip offset sets it on
// the returned record.
mm::Audio_Item_Record item(int id, const fs::path& file, int64_t position_us, int clip_id = 0) {
  mm::Audio_Item_Record record;
  record.id = id;
  record.file_name = file.string();
  record.position_us = position_us;
  record.clip_id = clip_id;
  return record;
}

struct Played {
  std::vector<int64_t> pts;
  int64_t samples = 0;
  // Stays -1 when nothing loud was read.
  int64_t first_loud_us = -1;  // timeline time of the first sample above a quiet level
  // Holds the negative code that ended the reading. It stays 0 if the deadline passed first, so
  // comparing it with AVERROR_EOF also catches a track that never ends.
  int result = 0;
  bool stereo_s16_44100 = true;
};

// Reads the track until it ends (bounded), collecting the frames' times and
// where the sound first becomes audible.
Played play(mm::CAudioTrack& track) {
  Played played;
  AVFrame* frame = av_frame_alloc();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int ret = track.read(frame);
    // No frame is ready yet, which is not an error: give other threads a turn and ask again.
    if (ret == AVERROR(EAGAIN)) {
      std::this_thread::yield();
      continue;
    }
    if (ret < 0) {
      played.result = ret;
      break;
    }
    if (frame->sample_rate != 44100 || frame->ch_layout.nb_channels != 2 ||
        frame->format != AV_SAMPLE_FMT_S16)
      played.stereo_s16_44100 = false;
    played.pts.push_back(frame->pts);
    // S16 is interleaved, left and right in turn, so samples[2 * i] is the left channel of sample
    // i.
    const int16_t* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
    if (played.first_loud_us < 0) {
      for (int i = 0; i < frame->nb_samples; ++i) {
        if (std::abs(samples[2 * i]) > 1000) {
          // The offset in the frame is turned into microseconds: sample 441 of a frame at 1000000
          // lies 441 * 1000000 / 44100 = 10000 later, at 1010000.
          played.first_loud_us = frame->pts + int64_t(i) * S / 44100;
          break;
        }
      }
    }
    played.samples += frame->nb_samples;
    // Lets go of the frame's buffers so that the same frame can take the next read.
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  return played;
}

}  // namespace

// Music longer than 2 s fades out over its last 2 s, voice and effects are padded with silence
// instead, and "anull" stands where no filter is needed. Volume 1.0 adds no filter, and effects
// ignore the volume altogether.
TEST(AudioItemText, FilterTextsFollowTrackTypeVolumeAndLength) {
  struct Case {
    int type;
    float volume;
    // Only the length counts for the fade, as its start is relative to the item: 1000000 to
    // 5000000 is 4 s, so the fade begins at 2 s and would give st=2; the expected texts in the
    // table are the reference.
    int64_t start, end;
    bool filler;
    const char* text;
  } cases[] = {
      {mm::AUDIO_TRACK_MUSIC, 1.0f, 0, 1500000, false, "anull"},
      {mm::AUDIO_TRACK_MUSIC, 1.0f, 0, 2500000, false, "afade=t=out:st=0.500000:d=2"},
      {mm::AUDIO_TRACK_MUSIC, 0.5f, 0, 2000000, false, "volume=0.500000"},
      {mm::AUDIO_TRACK_MUSIC, 0.5f, 1000000, 5000000, false,
       "volume=0.500000,afade=t=out:st=3.000000:d=2"},
      {mm::AUDIO_TRACK_MUSIC, 1.0f, 0, 5000000, true, "afade=t=out:st=3.000000:d=2,apad"},
      {mm::AUDIO_TRACK_VOICE, 1.0f, 0, 5000000, false, "apad"},
      {mm::AUDIO_TRACK_VOICE, 0.5f, 0, 5000000, false, "volume=0.500000,apad"},
      {mm::AUDIO_TRACK_VOICE, 5.0f, 0, 5000000, false, "volume=5.000000,apad"},
      {mm::AUDIO_TRACK_EFFECTS, 0.5f, 0, 5000000, false, "apad"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mm::CAudioItem::filter_text(c.type, c.volume, c.start, c.end, c.filler), c.text)
        << c.type << " " << c.volume;
}

TEST_F(AudioTrackTest, PlayersChainWithFillerAndSkipUnusableItems) {
  auto dir = aro::test::make_temp_subdir("track");
  auto bad = dir / "not_sound.mp3";
  aro::test::write_file(bad, "plain text, not sound");
  mm::CAudioTrack track(mm::AUDIO_TRACK_MUSIC);
  track.set_end(10 * S);
  ASSERT_EQ(track.add_item(item(7, tone("t4.wav", 4.0), 5 * S)), 0);
  ASSERT_EQ(track.add_item(item(8, tone("t1.wav", 1.0), 5 * S)), 0);  // same start: left out
  ASSERT_EQ(track.add_item(item(9, bad, 7 * S)), 0);                  // cannot open: left out

  // The gap before the first item becomes a filler with item id 0. Item 7 runs on to the track's
  // end at 10 s although its tone lasts only 4 s.
  auto players = track.players();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_TRUE(players[0]->filler());
  EXPECT_EQ(players[0]->item_id(), 0);
  EXPECT_EQ(players[0]->timeline_start(), 0);
  EXPECT_EQ(players[0]->timeline_end(), 5 * S);
  EXPECT_EQ(players[1]->item_id(), 7);
  EXPECT_EQ(players[1]->timeline_start(), 5 * S);
  EXPECT_EQ(players[1]->timeline_end(), 10 * S);
  EXPECT_EQ(track.output_params().sample_rate, 44100);
  EXPECT_EQ(track.output_params().channels, 2);

  // Unknown ids change nothing.
  EXPECT_EQ(track.remove_item(42, false), -1);
  // Records and players are counted apart: the two items left out stay on the track as records,
  // while the two players are the filler and item 7.
  EXPECT_EQ(track.item_count(), 3u);
  EXPECT_EQ(track.player_count(), 2u);

  // Moving an item rebuilds; an item at 0 needs no filler.
  ASSERT_EQ(track.add_or_update_item(item(7, tone("t4.wav", 4.0), 0)), 0);
  // The chain is fetched again because the move has rebuilt it. Item 8 was left out only for
  // sharing its start with item 7, so it now gets a player.
  players = track.players();
  ASSERT_EQ(players.size(), 2u);  // item 7 at 0, item 8 now alone at 5 s
  EXPECT_EQ(players[0]->item_id(), 7);
  EXPECT_EQ(players[1]->item_id(), 8);

  EXPECT_EQ(track.set_volume(-0.5f), -1);
  EXPECT_EQ(track.set_volume(0.5f), 0);
  // The new volume reaches the existing players through this mark; the list fetched above is still
  // the current one.
  EXPECT_TRUE(players[0]->dirty());
  mm::CAudioTrack empty(mm::AUDIO_TRACK_VOICE);
  // A track without items refuses even a valid volume.
  EXPECT_EQ(empty.set_volume(1.0f), -1);
}

TEST_F(AudioTrackTest, ClearDeletesEveryRecordingButNeverTheFiller) {
  auto dir = aro::test::make_temp_subdir("voice");
  std::vector<fs::path> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir / ("rec" + std::to_string(i) + ".wav"));
    // Copies are used because clear(true) deletes the files, and the cached tone serves other
    // tests too.
    fs::copy_file(tone("t1.wav", 1.0), files.back());
  }
  auto broken = dir / "broken.mp3";
  aro::test::write_file(broken, "xx");
  auto filler = aro::test::make_temp_subdir("filler") / "virtual.mp3";
  fs::copy_file(staged_filler(), filler);
  // The copy becomes the filler, so the track must recognise this path when it is also placed as
  // an item, and the staged file is not at stake.
  mm::CAudioTrack::set_silent_filler_path(filler.string());

  mm::CAudioTrack track(mm::AUDIO_TRACK_VOICE);
  track.set_end(5 * S);
  track.add_item(item(1, files[0], 1 * S));
  track.add_item(item(2, files[1], 1 * S));  // no player: same start
  track.add_item(item(3, broken, 2 * S));    // no player: unreadable
  track.add_item(item(4, files[2], 3 * S));
  track.add_item(item(5, filler, 4 * S));  // the filler placed as an item
  EXPECT_EQ(track.set_volume(2.0f), 0);

  // The argument asks for the files to be deleted as well. This goes by the records and not by the
  // players, so the items left out of the chain lose their files too.
  track.clear(true);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_TRUE(fs::exists(filler));
  EXPECT_EQ(track.item_count(), 0u);
  EXPECT_EQ(track.player_count(), 0u);
  // The volume of 2.0 set above is forgotten with the items.
  EXPECT_EQ(track.volume(), 1.0f);
  EXPECT_EQ(track.start(), -1);
}

TEST_F(AudioTrackTest, RefreshFollowsClipsAndDropsOrphans) {
  mm::CAudioTrack track(mm::AUDIO_TRACK_EFFECTS);
  track.set_end(20 * S);
  auto a = item(1, tone("t1.wav", 1.0), 3 * S, 100);
  a.clip_offset_us = 500000;
  auto b = item(2, tone("t1.wav", 1.0), 6 * S, 200);
  track.add_item(a);
  track.add_item(b);
  track.refresh_positions([](int clip_id, int64_t& start) {
    // False means that the clip is gone, and the item bound to it, here the one of clip 200, is
    // dropped from the track.
    if (clip_id != 100) return false;
    start = 10 * S;
    return true;
  });
  auto items = track.items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, 1);
  EXPECT_EQ(items[0].clip_start_us, 10 * S);
  // The clip's new start plus the item's offset in the clip, 10 s + 0.5 s; the old position of 3 s
  // no longer matters.
  EXPECT_EQ(items[0].position_us, 10500000);
  auto players = track.players();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[1]->timeline_start(), 10500000);
}

// The sound of an item placed at 1 s is heard at 1 s of the timeline, the
// filler fills the time before it, and the track ends at its end.
TEST_F(AudioTrackTest, ReadPlacesItemSoundAtItsTimelinePosition) {
  struct Case {
    int type;
    int64_t position, from, end;
  } cases[] = {
      {mm::AUDIO_TRACK_EFFECTS, 1 * S, 0, 3 * S},
      {mm::AUDIO_TRACK_MUSIC, 1 * S, 0, 3 * S},
      {mm::AUDIO_TRACK_VOICE, 2 * S, 1500000, 3 * S},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    mm::CAudioTrack track(c.type);
    track.set_end(c.end);
    track.add_item(item(1, tone("t05.wav", 0.5), c.position));
    // An end of -1 means up to the end of the track.
    track.set_range(c.from, -1);
    ASSERT_TRUE(track.has_active_players());
    EXPECT_EQ(track.range_start(), c.from);
    EXPECT_EQ(track.range_end(), c.end);
    ASSERT_EQ(track.start(), 0);
    Played played = play(track);
    track.stop();
    EXPECT_EQ(played.result, AVERROR_EOF);
    EXPECT_TRUE(played.stereo_s16_44100);
    ASSERT_FALSE(played.pts.empty());
    EXPECT_NEAR(double(played.pts.front()), double(c.from), 30000.0);
    // Times must keep rising across the change from filler to item as well.
    for (size_t i = 1; i < played.pts.size(); ++i) ASSERT_GT(played.pts[i], played.pts[i - 1]);
    // This also shows that the filler is quiet, since a loud one would be found before the item's
    // position.
    EXPECT_NEAR(double(played.first_loud_us), double(c.position), 30000.0);
    // About the range's length of sound, not more than one frame over.
    double seconds = double(played.samples) / 44100.0;
    double expected = double(c.end - c.from) / S;
    // Music items are not padded, so the sound stops with the 0.5 s tone: 1 s of filler and 0.5 s
    // of tone make 1.5 s, not the 3 s of the range.
    if (c.type == mm::AUDIO_TRACK_MUSIC) expected = double(c.position + S / 2 - c.from) / S;
    EXPECT_NEAR(seconds, expected, 0.1);
  }
}

// The range a track plays is taken inside its window (the embellish mode's
// in and out points of a clip).
TEST(AudioTrackRange, RangeFollowsTheWindow) {
  // The range counts from the window's start: 1 s to 3 s in a window of 2 s to 6 s plays 3 s to 5
  // s of the timeline.
  struct Case {
    int64_t window_start, window_end, from, to;
    int64_t start, end;
  } cases[] = {
      {0, 10 * S, 2 * S, -1, 2 * S, 10 * S},
      {2 * S, 6 * S, 1 * S, -1, 3 * S, 6 * S},
      {2 * S, 6 * S, 1 * S, 10 * S, 3 * S, 6 * S},  // past the window's length: its end
      {2 * S, 6 * S, 1 * S, 3 * S, 3 * S, 5 * S},
      {2 * S, 6 * S, 0, 0, 2 * S, 2 * S},  // a single instant
  };
  for (const auto& c : cases) {
    mm::CAudioTrack track(mm::AUDIO_TRACK_EFFECTS);
    track.set_end(20 * S);
    track.set_window(c.window_start, c.window_end);
    track.set_window(-1, -1);  // negative values leave the window alone
    track.set_range(c.from, c.to);
    EXPECT_EQ(track.range_start(), c.start) << c.from << " " << c.to;
    EXPECT_EQ(track.range_end(), c.end) << c.from << " " << c.to;
    // No items were added, so the range comes from the window alone and there is nothing to play.
    EXPECT_FALSE(track.has_active_players());
  }
}
