#include "services/multimedia/timeline/timeline.h"
#include "services/multimedia/engine/timeline_encode_adapter.h"
#include "services/multimedia/timeline/timeline_part.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/fs/module_path.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/clip_media.h"
#include "services/multimedia/media/media_probe.h"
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

fs::path flash_beep(double seconds, int audio_rate) {
  std::string name =
      "flash" + std::to_string(int(seconds * 10)) + "_" + std::to_string(audio_rate) + ".mp4";
  return aro::test::cached_fixture(name, [=](const fs::path& out) {
    if (audio_rate > 0) return aro::test::make_flash_beep(out, seconds, 25, audio_rate);
    return aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i",
         "color=c=black:size=320x240:rate=25:duration=" + std::to_string(seconds) +
             ",drawbox=color=white:thickness=fill:enable='lt(mod(t\\,1)\\,0.04)'",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", out.string()});
  });
}

// A sound-only tone at a frequency and amplitude (0..1).
fs::path tone(const std::string& name, double seconds, int frequency, double amplitude) {
  return aro::test::cached_fixture(name, [=](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                  "aevalsrc=exprs='" + std::to_string(amplitude) + "*sin(2*PI*" +
                                      std::to_string(frequency) +
                                      "*t)':sample_rate=44100:duration=" + std::to_string(seconds),
                                  "-ac", "2", out.string()});
  });
}

// Clips made for one test; their decoders go back to the pool once neither
// the project nor a segment holds them.
class Project {
 public:
  // Adds a clip at the project's current end; false when it cannot open.
  bool add(int id, const fs::path& file, int64_t trim_in_us, int64_t trim_out_us) {
    mm::MediaProbe probe;
    if (probe.probe(file.string()) < 0) return false;
    mm::Decoder_Ptr decoder = mm::share_decoder(mm::acquire_decoder(probe));
    if (!decoder) return false;
    decoders_.push_back(decoder);
    mm::Timeline_Clip clip;
    if (probe.media_kind == mm::MEDIA_KIND_PICTURE) {
      mm::Photo_Clip_Times times;
      if (mm::set_photo_duration(*decoder->media_probe(), decoder.get(), times,
                                 trim_out_us - trim_in_us) < 0)
        return false;
      trim_in_us = times.trim_in_us;
      trim_out_us = times.trim_out_us;
      clip.segment.kind = 1;
    }
    clip.segment.id = id;
    clip.segment.timeline_start_us = end_;
    clip.segment.timeline_end_us = end_ + (trim_out_us - trim_in_us);
    clip.segment.source_in_us = trim_in_us;
    clip.segment.source_out_us = trim_out_us;
    clip.segment.decoder = decoder;
    clip.media_kind = probe.media_kind;
    clip.width = probe.width;
    clip.height = probe.height;
    clips_.push_back(clip);
    end_ = clip.segment.timeline_end_us;
    return true;
  }

  const std::vector<mm::Timeline_Clip>& clips() const { return clips_; }
  int64_t end() const { return end_; }

 private:
  std::vector<mm::Decoder_Ptr> decoders_;
  std::vector<mm::Timeline_Clip> clips_;
  int64_t end_ = 0;
};

struct Pass {
  std::vector<int64_t> flashes_us;  // first picture of each white run
  std::vector<int64_t> beeps_us;    // first loud sample after a quiet stretch
  int64_t last_video_us = -1;
  int64_t sound_us = 0;           // sound delivered, from the sample count
  int64_t last_sound_end_us = 0;  // time stamp after the last sample
  int video_frames = 0;
  bool ended = false;
  double goertzel_a = 0, goertzel_b = 0;  // power at two test frequencies
};

double goertzel(const std::vector<float>& x, double frequency) {
  double k = 2 * std::cos(2 * M_PI * frequency / 44100.0), s1 = 0, s2 = 0;
  for (float v : x) {
    double s = v + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / (x.size() / 2.0);
}

// Reads pictures and sound alternately, as the player does, until both end.
Pass run(mm::CTimeline& timeline, double freq_a = 0, double freq_b = 0,
         std::atomic<int>* sound_frames = nullptr) {
  Pass pass;
  AVFrame* frame = av_frame_alloc();
  bool white = false;
  int64_t quiet_samples = 44100;
  std::vector<float> left;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    bool video_done = timeline.video_ended();
    bool sound_done = timeline.sound_ended() || timeline.mixer_inputs() == 0;
    if (video_done && sound_done) {
      pass.ended = true;
      break;
    }
    bool progress = false;
    if (!video_done) {
      int ret = timeline.read_video(frame);
      if (ret >= 0) {
        progress = true;
        ++pass.video_frames;
        pass.last_video_us = frame->pts;
        const uint8_t* pixel =
            frame->data[0] + (frame->height / 2) * frame->linesize[0] + (frame->width / 2) * 4;
        bool now_white = pixel[0] > 128 && pixel[1] > 128 && pixel[2] > 128;
        if (now_white && !white) pass.flashes_us.push_back(frame->pts);
        white = now_white;
        av_frame_unref(frame);
      } else if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        break;
      }
    }
    if (!sound_done) {
      int ret = timeline.read_audio(frame);
      if (ret >= 0) {
        progress = true;
        const int16_t* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
          int v = std::abs(samples[2 * i]);
          if (v > 1500) {
            if (quiet_samples > 4410) pass.beeps_us.push_back(frame->pts + int64_t(i) * S / 44100);
            quiet_samples = 0;
          } else {
            ++quiet_samples;
          }
          if (freq_a > 0) left.push_back(samples[2 * i] / 32768.0f);
        }
        pass.sound_us += int64_t(frame->nb_samples) * S / 44100;
        if (sound_frames) ++*sound_frames;
        pass.last_sound_end_us = frame->pts + int64_t(frame->nb_samples) * S / 44100;
        av_frame_unref(frame);
      } else if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && ret != -1) {
        break;
      }
    }
    if (!progress) std::this_thread::yield();
  }
  av_frame_free(&frame);
  // 0.25 s to 2.75 s: clear of the start and of the music's fade-out.
  if (freq_a > 0 && left.size() > 121275) {
    std::vector<float> middle(left.begin() + 11025, left.begin() + 121275);
    pass.goertzel_a = goertzel(middle, freq_a);
    pass.goertzel_b = goertzel(middle, freq_b);
  }
  return pass;
}

int64_t nearest(const std::vector<int64_t>& list, int64_t t) {
  int64_t best = INT64_MAX;
  for (int64_t v : list)
    if (std::llabs(v - t) < std::llabs(best - t)) best = v;
  return best;
}

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    mm::CAudioTrack::set_silent_filler_path(
        (fs::path(bo::utils::module_folder()) / "../bin/res/sound/virtual.mp3").string());
    mm::CResolutionInfo::instance().reset();
    mm::CResolutionInfo::instance().set_play_window(640, 360);
    timeline_.set_music_source({});
  }
  void TearDown() override { timeline_.clear(); }

  mm::CTimeline timeline_;
};

}  // namespace

TEST_F(TimelineTest, EmptyProjectDefaultsAndRefusals) {
  EXPECT_EQ(timeline_.load(std::vector<mm::Timeline_Clip>{}, false), 0);
  EXPECT_FALSE(timeline_.seek(0, -1, false));
  EXPECT_EQ(timeline_.set_master_volume(-0.5f), -1);
  EXPECT_EQ(timeline_.master_volume(), 1.0);
  EXPECT_EQ(timeline_.set_master_volume(0.5f), 0);
  EXPECT_EQ(timeline_.master_volume(), 0.5);
  mm::Audio_Params silent = timeline_.silent_params();
  EXPECT_EQ(silent.sample_rate, 44100);
  EXPECT_EQ(silent.channels, 1);
  ASSERT_NE(timeline_.silent_frame(), nullptr);
  EXPECT_EQ(timeline_.silent_frame()->nb_samples, 1024);
  EXPECT_EQ(timeline_.voice_track().volume(), 5.0f);
  timeline_.reset();
  EXPECT_EQ(timeline_.master_volume(), 1.0);
  EXPECT_EQ(timeline_.voice_track().volume(), 5.0f);
}

TEST_F(TimelineTest, SilentProjectHasNoMixerAndPixelFormatFollowsEncoding) {
  Project project;
  ASSERT_TRUE(project.add(5, flash_beep(2.0, 0), 0, 2 * S));
  ASSERT_EQ(timeline_.load(project.clips(), false), 0);
  EXPECT_EQ(timeline_.project_end(), 2 * S);
  EXPECT_GT(timeline_.width(), 0);
  EXPECT_GT(timeline_.height(), 0);

  ASSERT_TRUE(timeline_.seek(0, -1, true));
  EXPECT_EQ(timeline_.range_end(), 2 * S);
  EXPECT_EQ(timeline_.pixel_format(), AV_PIX_FMT_YUV420P);
  ASSERT_TRUE(timeline_.seek(0, -1, false));
  EXPECT_EQ(timeline_.pixel_format(), AV_PIX_FMT_BGRA);
  EXPECT_EQ(timeline_.active_segment_count(), 1);

  ASSERT_EQ(timeline_.start(), 0);
  EXPECT_EQ(timeline_.mixer_inputs(), 0);
  AVFrame* frame = av_frame_alloc();
  EXPECT_EQ(timeline_.read_audio(frame), -1);
  av_frame_free(&frame);
  Pass pass = run(timeline_);
  timeline_.stop();
  EXPECT_TRUE(pass.ended);
  EXPECT_EQ(pass.video_frames, 50);
  EXPECT_NEAR(double(pass.last_video_us), 1.96 * S, 1000.0);
  EXPECT_TRUE(timeline_.near_project_end(pass.last_video_us));
  EXPECT_TRUE(timeline_.near_range_end(pass.last_video_us));
}

// A range of one instant shows one picture; it never reaches the project's
// end, also in the project's last second or when the whole project is
// shorter than a second (its end would make the player show the first
// picture again, and again). A range played to the end does.
TEST_F(TimelineTest, OnlyARangePlayedReachesTheProjectsEnd) {
  Project project;
  ASSERT_TRUE(project.add(5, flash_beep(2.0, 0), 0, 2 * S));
  ASSERT_EQ(timeline_.load(project.clips(), false), 0);
  for (const int64_t at : {int64_t{0}, 3 * S / 2, 2 * S - S / 10}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(timeline_.seek(at, at, false));
    EXPECT_FALSE(timeline_.near_project_end(at));
  }
  ASSERT_TRUE(timeline_.seek(S / 2, -1, false));
  EXPECT_TRUE(timeline_.near_project_end(2 * S - S / 10));

  Project short_one;
  ASSERT_TRUE(short_one.add(6, flash_beep(0.6, 0), 0, 6 * S / 10));
  ASSERT_EQ(timeline_.load(short_one.clips(), false), 0);
  ASSERT_TRUE(timeline_.seek(0, 0, false));
  EXPECT_FALSE(timeline_.near_project_end(0));
  ASSERT_TRUE(timeline_.seek(0, -1, false));
  EXPECT_TRUE(timeline_.near_project_end(S / 2));
}

TEST_F(TimelineTest, MusicRepeatsToFillTheProject) {
  Project project;
  ASSERT_TRUE(project.add(5, flash_beep(10.0, 0), 0, 10 * S));
  ASSERT_EQ(timeline_.load(project.clips(), false), 0);
  timeline_.fill_music_track(tone("m4.wav", 4.0, 440, 0.1).string(), 4 * S);
  auto items = timeline_.music_track().items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].position_us, 0);
  EXPECT_EQ(items[1].position_us, 4 * S);
  EXPECT_EQ(items[2].position_us, 8 * S);
  auto players = timeline_.music_track().players();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[2]->timeline_end(), 10 * S);
  EXPECT_EQ(timeline_.output_sound_params().sample_rate, 44100);

  // A music file too short to repeat sensibly is not laid out at all.
  timeline_.fill_music_track(tone("m01.wav", 0.1, 440, 0.1).string(), 100000);
  EXPECT_EQ(timeline_.music_track().item_count(), 0u);
}

// Pictures and sound of a project of cut clips (sound at 48 kHz, a still
// picture, a clip without sound, a clip cut inside) with music under it, and
// in the embellish mode a voice recording too, stay together: every beep is
// heard within one frame of its flash, and the sound ends with the pictures.
TEST_F(TimelineTest, PicturesAndSoundStayTogetherAcrossClips) {
  auto picture = aro::test::cached_fixture("still.png", [](const fs::path& out) {
    return aro::test::make_colour_image(out, 320, 240, "0x204060");
  });
  struct Case {
    int mode;
    bool voice;
    int inputs;
    int64_t from;
  } cases[] = {{1, false, 2, 0}, {2, true, 3, 0}, {1, false, 2, 7 * S}, {2, true, 3, 3500000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " from " + std::to_string(c.from));
    timeline_.set_mode(c.mode);
    Project project;
    ASSERT_TRUE(project.add(11, flash_beep(3.0, 48000), 0, 3 * S));
    ASSERT_TRUE(project.add(12, picture, 0, 2 * S));
    ASSERT_TRUE(project.add(13, flash_beep(2.0, 0), 0, 2 * S));
    ASSERT_TRUE(project.add(14, flash_beep(3.0, 48000), 500000, 2700000));
    ASSERT_EQ(timeline_.load(project.clips(), false), 0);
    timeline_.fill_music_track(tone("quiet.wav", 3.0, 440, 0.01).string(), 3 * S);
    const int64_t end = project.end();
    ASSERT_EQ(end, 9200000);
    if (c.voice) {
      mm::Timeline_Part part(timeline_);
      part.set_track_end(end);
      mm::Track_Item voice;
      voice.id = 1;
      // A recording of its own: the reset below deletes recordings.
      auto recording = aro::test::make_temp_subdir("rec") / "voice.wav";
      fs::copy_file(tone("quiet_voice.wav", 2.0, 300, 0.005), recording);
      voice.file = recording.string();
      voice.position_us = 4 * S;
      ASSERT_EQ(part.add_voice(voice), 0);
    }
    ASSERT_TRUE(timeline_.seek(c.from, -1, false));
    ASSERT_EQ(timeline_.start(), 0);
    EXPECT_EQ(timeline_.mixer_inputs(), c.inputs);
    Pass pass = run(timeline_);
    timeline_.stop();
    ASSERT_TRUE(pass.ended);

    std::vector<int64_t> expected_beeps, expected_flashes;
    for (int64_t t : std::vector<int64_t>{0, 1 * S, 2 * S, 7500000, 8500000})
      if (t >= c.from) expected_beeps.push_back(t);
    for (int64_t t : std::vector<int64_t>{0, 1 * S, 2 * S, 5 * S, 6 * S, 7500000, 8500000})
      if (t >= c.from) expected_flashes.push_back(t);
    EXPECT_EQ(pass.flashes_us.size(), expected_flashes.size());
    for (int64_t t : expected_flashes)
      EXPECT_NEAR(double(nearest(pass.flashes_us, t)), double(t), 40000.0) << t;
    EXPECT_EQ(pass.beeps_us.size(), expected_beeps.size());
    for (int64_t t : expected_beeps) {
      int64_t beep = nearest(pass.beeps_us, t);
      EXPECT_NEAR(double(beep), double(nearest(pass.flashes_us, t)), 40000.0) << t;
    }
    EXPECT_NEAR(double(pass.last_video_us), double(end - 40000), 40000.0);
    EXPECT_NEAR(double(pass.sound_us), double(end - c.from), 40000.0);
    EXPECT_NEAR(double(pass.last_sound_end_us), double(end), 40000.0);
    timeline_.reset();
  }
}

// Readying the clip at a position decodes there between passes and leaves
// the next pass whole; asked during a pass it does nothing to that pass.
TEST_F(TimelineTest, WarmUpLeavesThePassesWhole) {
  Project project;
  ASSERT_TRUE(project.add(21, flash_beep(2.0, 48000), 0, 2 * S));
  ASSERT_TRUE(project.add(22, flash_beep(2.0, 48000), 0, 2 * S));
  ASSERT_EQ(timeline_.load(project.clips(), false), 0);
  const std::vector<int64_t> flashes = {0, 1 * S, 2 * S, 3 * S};

  timeline_.warm_up(2500000);
  ASSERT_TRUE(timeline_.seek(1 * S, -1, false));
  // Between the positioning and the start the range belongs to the pass.
  timeline_.warm_up(1500000);
  ASSERT_EQ(timeline_.start(), 0);
  Pass later = run(timeline_);
  timeline_.stop();
  ASSERT_TRUE(later.ended);
  EXPECT_EQ(later.video_frames, 75);
  EXPECT_EQ(later.flashes_us, std::vector<int64_t>(flashes.begin() + 1, flashes.end()));

  ASSERT_TRUE(timeline_.seek(0, -1, false));
  ASSERT_EQ(timeline_.start(), 0);
  AVFrame* frame = av_frame_alloc();
  int read = 0;
  ASSERT_TRUE(aro::test::wait_for([&] {
    if (timeline_.read_video(frame) >= 0) ++read;
    av_frame_unref(frame);
    return read == 10;
  }));
  av_frame_free(&frame);
  timeline_.warm_up(1500000);
  Pass rest = run(timeline_);
  timeline_.stop();
  ASSERT_TRUE(rest.ended);
  EXPECT_EQ(read + rest.video_frames, 100);
  EXPECT_EQ(rest.flashes_us, std::vector<int64_t>(flashes.begin() + 1, flashes.end()));
}

// A warm-up that waits for the preview to stay unused gives way to a seek
// asked for within the wait (it would otherwise decode pictures that pass
// must wait for), and the pass is whole.
TEST_F(TimelineTest, WarmUpWaitingForIdleGivesWayToASeek) {
  Project project;
  ASSERT_TRUE(project.add(23, flash_beep(2.0, 48000), 0, 2 * S));
  ASSERT_EQ(timeline_.load(project.clips(), false), 0);

  std::atomic<bool> returned{false};
  std::thread warm([&] {
    timeline_.warm_up(0, 60000);
    returned = true;
  });
  // Seeks until the warm-up has seen one: it may not have begun its wait yet.
  const bool gave_way =
      aro::test::wait_for([&] { return timeline_.seek(1 * S, -1, false) && returned.load(); },
                          std::chrono::milliseconds(20000));
  if (!gave_way) timeline_.load(project.clips(), false);
  warm.join();
  ASSERT_TRUE(gave_way);

  ASSERT_EQ(timeline_.start(), 0);
  Pass pass = run(timeline_);
  timeline_.stop();
  ASSERT_TRUE(pass.ended);
  EXPECT_EQ(pass.video_frames, 25);
  EXPECT_EQ(pass.flashes_us, std::vector<int64_t>{1 * S});
}

// The mixer weighs the clips' own sound, the voice and the music alike, and
// the track volumes scale their part.
TEST_F(TimelineTest, MixerLevelsFollowTrackVolumes) {
  auto main_tone = aro::test::cached_fixture("main_tone.mp4", [](const fs::path& out) {
    return aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i", "color=c=black:size=160x120:rate=25:duration=5", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=44100:duration=5", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", out.string()});
  });
  auto music = tone("music_tone.wav", 5.0, 440, 0.125);
  double ratio[2];
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Project project;
    ASSERT_TRUE(project.add(21, main_tone, 0, 5 * S));
    ASSERT_EQ(timeline_.load(project.clips(), false), 0);
    timeline_.fill_music_track(music.string(), 5 * S);
    if (round == 1) {
      EXPECT_EQ(timeline_.music_track().set_volume(0.5f), 0);
    }
    ASSERT_TRUE(timeline_.seek(0, -1, false));
    ASSERT_EQ(timeline_.start(), 0);
    ASSERT_EQ(timeline_.mixer_inputs(), 2);
    Pass pass = run(timeline_, 1000, 440);
    timeline_.stop();
    ASSERT_TRUE(pass.ended);
    ASSERT_GT(pass.goertzel_a, 0.01);
    ratio[round] = pass.goertzel_b / pass.goertzel_a;
    timeline_.reset();
  }
  // Same amplitude (1/8) for both at full volume, half the music at 0.5.
  EXPECT_NEAR(ratio[0], 1.0, 0.15);
  EXPECT_NEAR(ratio[1], 0.5, 0.1);
}

// The engine's view of the timeline: voice items take their recordings with
// them, sound items leave their files, and positions convert to trimmed time
// against the tracks' window.
TEST_F(TimelineTest, EnginePartMapsTrackRequests) {
  mm::Timeline_Part part(timeline_);
  auto dir = aro::test::make_temp_subdir("part");
  auto voice = dir / "voice.wav";
  auto sound = dir / "sound.wav";
  fs::copy_file(tone("v1.wav", 1.0, 440, 0.1), voice);
  fs::copy_file(tone("v1.wav", 1.0, 440, 0.1), sound);
  part.set_track_end(4 * S);

  mm::Track_Item item;
  item.id = 3;
  item.file = voice.string();
  item.position_us = 1 * S;
  EXPECT_EQ(part.add_voice(item), 0);
  item.file = sound.string();
  EXPECT_EQ(part.add_or_update_sound(item), 0);
  EXPECT_EQ(timeline_.voice_track().player_count(), 2u);  // the filler, then the item
  EXPECT_EQ(timeline_.effects_track().players().back()->timeline_end(), 4 * S);

  part.set_voice_volume(0.5f);
  part.set_music_volume(0.25f);
  part.set_master_volume(0.75f);
  EXPECT_FLOAT_EQ(part.voice_volume(), 0.5f);
  EXPECT_FLOAT_EQ(part.music_volume(), 0.25f);
  EXPECT_FLOAT_EQ(part.master_volume(), 0.75f);

  EXPECT_LT(part.remove_voice(99), 0);
  EXPECT_EQ(part.remove_voice(3), 0);
  EXPECT_FALSE(fs::exists(voice));
  EXPECT_EQ(part.remove_sound(3), 0);
  EXPECT_TRUE(fs::exists(sound));

  part.set_local_range(2 * S, 5 * S);
  int64_t trimmed = 0;
  EXPECT_TRUE(part.to_trimmed(3 * S, trimmed));
  EXPECT_EQ(trimmed, 1 * S);
  EXPECT_FALSE(part.to_trimmed(1 * S, trimmed));
}

// Encoding passes hand the encoder planar YUV pictures at the output size and
// end both streams, also for a project without any sound.
TEST_F(TimelineTest, EncoderSourceDeliversWholePass) {
  struct Case {
    int audio_rate;
    bool sound;
  } cases[] = {{44100, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audio_rate);
    Project project;
    ASSERT_TRUE(project.add(31, flash_beep(1.0, c.audio_rate), 0, 1 * S));
    ASSERT_EQ(timeline_.load(project.clips(), false), 0);
    ASSERT_TRUE(timeline_.seek(0, -1, true));
    mm::Timeline_Encode_Adapter source(timeline_);
    ASSERT_EQ(source.start(), 0);
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    int64_t samples = 0;
    bool video_end = false, audio_end = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(video_end && audio_end) && std::chrono::steady_clock::now() < deadline) {
      if (!video_end) {
        int r = source.read_video(frame);
        if (r >= 0) {
          ++pictures;
          EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
          EXPECT_EQ(frame->width, timeline_.width());
          EXPECT_EQ(frame->height, timeline_.height());
          av_frame_unref(frame);
        } else if (r == AVERROR_EOF) {
          video_end = true;
        } else {
          ASSERT_EQ(r, AVERROR(EAGAIN));
        }
      }
      if (!audio_end) {
        int r = source.read_audio(frame);
        if (r >= 0) {
          samples += frame->nb_samples;
          av_frame_unref(frame);
        } else if (r == AVERROR_EOF) {
          audio_end = true;
        } else {
          ASSERT_EQ(r, AVERROR(EAGAIN));
        }
      }
    }
    source.stop();
    av_frame_free(&frame);
    EXPECT_TRUE(video_end && audio_end);
    EXPECT_EQ(pictures, 25);
    if (c.sound)
      EXPECT_NEAR(double(samples), 44100.0, 1100.0);
    else
      EXPECT_EQ(samples, 0);
    timeline_.reset();
  }
}

// Volume requests arrive on other threads while a pass runs; each takes
// effect at a later read and the pass still ends with all its sound.
TEST_F(TimelineTest, VolumeChangesDuringAPass) {
  auto main_tone = aro::test::cached_fixture("main_tone2.mp4", [](const fs::path& out) {
    return aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i", "color=c=black:size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=44100:duration=3", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", out.string()});
  });
  Project project;
  ASSERT_TRUE(project.add(41, main_tone, 0, 3 * S));
  ASSERT_EQ(timeline_.load(project.clips(), false), 0);
  timeline_.fill_music_track(tone("music3.wav", 3.0, 440, 0.1).string(), 3 * S);
  ASSERT_TRUE(timeline_.seek(0, -1, false));
  ASSERT_EQ(timeline_.start(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  std::atomic<int> sound_frames{0};
  std::thread requests([&] {
    float v = 0.1f;
    while (!done) {
      timeline_.set_master_volume(v);
      timeline_.music_track().set_volume(1.0f - v);
      v = v > 0.9f ? 0.1f : v + 0.1f;
      ++changes;
      // The next change after a few more frames of sound.
      int seen = sound_frames;
      aro::test::wait_for([&] { return done || sound_frames >= seen + 5; });
    }
  });
  Pass pass = run(timeline_, 0, 0, &sound_frames);
  done = true;
  requests.join();
  timeline_.stop();
  EXPECT_TRUE(pass.ended);
  EXPECT_GT(changes.load(), 0);
  EXPECT_NEAR(double(pass.sound_us), 3.0 * S, 50000.0);
}
