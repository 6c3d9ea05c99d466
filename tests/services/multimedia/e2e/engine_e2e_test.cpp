// The whole engine behind the module's dispatcher: a project of several
// kinds of clips with a transition, a subtitle and music is encoded to a
// file and played into a frame receiver.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "services/multimedia/encoder/encoder_engine.h"
#include "services/multimedia/engine/media_engine2.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace aro::test::e2e;

namespace {

fs::path fixture(const std::string& name, const std::function<bool(const fs::path&)>& make) {
  return aro::test::cached_fixture(name, make);
}

class Engine_E2E : public Engine_Test {
 protected:
  // The end of the last clip of the project.
  int64_t project_end_us() {
    const auto clips = static_cast<mm::MediaEngine2&>(manager_.control()).clip_entries();
    return clips.empty() ? 0 : clips.back().end_us;
  }

  // The full project: a video with sound, a still picture entered with a
  // transition, a video without sound, a subtitle and music.
  void make_project() {
    aro::test::Clip_Spec with_sound;
    with_sound.width = 160;
    with_sound.height = 120;
    with_sound.duration_s = 2.0;
    with_sound.audio_rate = 48000;
    const fs::path video = fixture("e2e_video.mp4", [&](const fs::path& out) {
      return aro::test::make_clip(out, with_sound);
    });
    const fs::path picture = fixture("e2e_picture.png", [](const fs::path& out) {
      return aro::test::make_image(out, 160, 120);
    });
    aro::test::Clip_Spec silent = with_sound;
    silent.duration_s = 1.0;
    silent.audio_rate = 0;
    const fs::path mute = fixture(
        "e2e_mute.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, silent); });
    aro::test::Clip_Spec tune;
    tune.video_codec.clear();
    tune.duration_s = 1.5;
    tune.audio_codec = "pcm_s16le";
    const fs::path music = fixture(
        "e2e_music.wav", [&](const fs::path& out) { return aro::test::make_clip(out, tune); });
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(mute.empty());
    ASSERT_FALSE(music.empty());

    const std::vector<int> ids = ids_of(add({video, picture, mute}));
    ASSERT_EQ(ids.size(), 3u);

    EXPECT_EQ(request("multimedia.set_image_fade",
                      L"{\"fade_id\":\"3\",\"clip_id\":\"" + std::to_wstring(ids[1]) + L"\"}"),
              L"confirm");
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (fs::exists(font)) {
      const std::wstring id = request(
          "multimedia.add_overlay",
          L"{\"effect_type\":\"510\",\"uuid\":\"s1\",\"overlay_file_name\":\"" + wide(picture) +
              L"\",\"overlay_w\":\"40\",\"duration\":\"2\",\"font_name\":\"" + wide(font) +
              L"\",\"text\":\"Hello: 'world'\",\"font_size\":\"12\",\"font_color\":\"#ff0000\"}");
      EXPECT_NE(id, L"error");
    }
    EXPECT_EQ(request("multimedia.set_effects",
                      L"{\"global\":\"1\",\"effect_name\":\"music\","
                      L"\"uuid\":\"m1\",\"file_path\":\"" +
                          wide(music) + L"\"}"),
              L"confirm");
  }

  // Two still pictures with an MP3 tone of music_s seconds as their music.
  void make_slide_show(double music_s) {
    const fs::path photo = fixture(
        "e2e_slide.jpg", [](const fs::path& out) { return aro::test::make_image(out, 320, 240); });
    aro::test::Clip_Spec tune;
    tune.video_codec.clear();
    tune.duration_s = music_s;
    tune.audio_codec = "libmp3lame";
    const fs::path music =
        fixture("e2e_music_" + std::to_string(static_cast<int>(music_s)) + "s.mp3",
                [&](const fs::path& out) { return aro::test::make_clip(out, tune); });
    ASSERT_FALSE(photo.empty());
    ASSERT_FALSE(music.empty());
    ASSERT_EQ(ids_of(add({photo, photo})).size(), 2u);
    ASSERT_EQ(request("multimedia.set_effects",
                      L"{\"global\":\"1\",\"effect_name\":\"music\",\"uuid\":\"0\","
                      L"\"file_path\":\"" +
                          wide(music) + L"\"}"),
              L"confirm");
  }
};

TEST_F(Engine_E2E, EncodesTheWholeProjectWithPicturesAndSoundTogether) {
  make_project();
  if (HasFatalFailure()) return;
  const int64_t project_us = project_end_us();
  ASSERT_GT(project_us, 3000000);

  const fs::path folder = aro::test::make_temp_subdir("e2e-encode");
  const size_t before = sent_count();
  ASSERT_EQ(encode_start(folder, "out.mp4"), L"confirm");
  std::wstring final_state;
  ASSERT_TRUE(wait_encode_end(before, final_state));
  EXPECT_EQ(value(final_state, L"error"), L"");

  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "out.mp4", figures));
  EXPECT_TRUE(figures.has_video);
  EXPECT_TRUE(figures.has_audio);
  EXPECT_EQ(figures.video_codec, static_cast<int>(AV_CODEC_ID_H264));
  EXPECT_EQ(figures.audio_codec, static_cast<int>(AV_CODEC_ID_AAC));
  const double frame_s = 0.04;
  EXPECT_NEAR(figures.video_s, project_us / 1e6, frame_s);
  EXPECT_NEAR(figures.audio_s, figures.video_s, frame_s);
  RecordProperty("project_s", std::to_string(project_us / 1e6));
  RecordProperty("video_s", std::to_string(figures.video_s));
  RecordProperty("audio_s", std::to_string(figures.audio_s));
}

// What becomes of the flashing and beeping clip before the engine reads it.
enum class Remade {
  AS_MADE,
  AC3_DAMAGED,  // its sound as AC-3, with the packets of 1.3 s to 1.7 s overwritten
  ROTATED_MOV,  // copied into a MOV whose pictures are tagged to turn by 90 degrees
};

struct Sync_Case {
  const char* name;
  int frame_rate;
  aro::test::Frame_Timing timing;
  const char* extension = ".mp4";  // ".webm": VP8 and Opus
  double duration_s = 4.0;
  double within_s = 0;  // how far a beep may lie from its flash; 0: one frame
  Remade remade = Remade::AS_MADE;
};

// The damaged stretch lies between two beeps, so every beep is whole.
constexpr double DAMAGE_FROM_S = 1.3;
constexpr double DAMAGE_TO_S = 1.7;

// The clip of case c, made from the clip as made by make_flash_beep.
bool make_sync_clip(const fs::path& out, const Sync_Case& c) {
  if (c.remade == Remade::AS_MADE)
    return aro::test::make_flash_beep(out, c.duration_s, c.frame_rate, 48000, 0.2, c.timing);
  const fs::path plain = out.parent_path() / (out.stem().string() + "_plain.mp4");
  if (!aro::test::make_flash_beep(plain, c.duration_s, c.frame_rate, 48000, 0.2, c.timing))
    return false;
  if (c.remade == Remade::ROTATED_MOV)
    return aro::test::run_ffmpeg(
        {"-i", plain.string(), "-c", "copy", "-metadata:s:v", "rotate=90", out.string()});
  return aro::test::run_ffmpeg(
             {"-i", plain.string(), "-c:v", "copy", "-c:a", "ac3", "-ar", "48000", out.string()}) &&
         damage_sound(out, DAMAGE_FROM_S, DAMAGE_TO_S) > 0;
}

const Sync_Case SYNC_CASES[] = {
    {"constant", 25, aro::test::Frame_Timing::CONSTANT},
    {"dropped", 25, aro::test::Frame_Timing::DROPPED},
    {"alternating", 40, aro::test::Frame_Timing::ALTERNATING},
    // The sound's first packets (AAC's priming, Opus's pre-skip, which
    // Matroska counts into the sound's start) are read and dropped as the
    // codec says, on every pass: the first beep starts the sound and none is
    // late.
    {"aac_first_beep", 25, aro::test::Frame_Timing::CONSTANT, ".mp4", 4.0, 0.003},
    {"opus_webm", 25, aro::test::Frame_Timing::CONSTANT, ".webm", 2.0, 0.003},
    // Sound the decoder refuses for a while keeps its place: what follows
    // the damage is neither pulled forward nor pushed back.
    {"ac3_damaged", 25, aro::test::Frame_Timing::CONSTANT, ".mp4", 4.0, 0, Remade::AC3_DAMAGED},
    // Pictures turned on their way through the engine keep their times.
    {"rotated_mov", 25, aro::test::Frame_Timing::CONSTANT, ".mov", 4.0, 0, Remade::ROTATED_MOV},
};

class Encoded_Sync : public Engine_E2E, public ::testing::WithParamInterface<Sync_Case> {};

// A clip flashing and beeping together at every second stays in step
// through the whole engine: each flash of the encoded file lies within one
// frame of its beep, whether the clip's pictures come at a constant rate or
// at their own times, and the first beep begins the sound.
TEST_P(Encoded_Sync, PicturesAndSoundStayInStep) {
  const Sync_Case& c = GetParam();
  const fs::path clip = fixture(std::string("e2e_flash_beep_") + c.name + c.extension,
                                [&c](const fs::path& out) { return make_sync_clip(out, c); });
  ASSERT_FALSE(clip.empty());
  Stream_Figures source;
  ASSERT_TRUE(read_streams(clip, source));
  if (c.remade == Remade::AC3_DAMAGED) {
    ASSERT_EQ(source.audio_codec, AV_CODEC_ID_AC3);
  }
  if (c.remade == Remade::ROTATED_MOV) {
    ASSERT_EQ(std::abs(source.rotation), 90);
  }
  if (c.timing != aro::test::Frame_Timing::CONSTANT) {
    // Really variable: fewer pictures than the frame rate gives.
    ASSERT_LT(source.pictures, c.duration_s * c.frame_rate * 9 / 10);
  }
  add({clip});
  const fs::path folder = aro::test::make_temp_subdir("e2e-sync");
  const std::wstring final_state = encode(folder, "sync.mp4");
  ASSERT_FALSE(final_state.empty());
  EXPECT_EQ(value(final_state, L"error"), L"");

  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "sync.mp4", out));
  const double frame_s = (out.video_s - out.first_video_s) / std::max(out.pictures, 1);
  const double within_s = c.within_s > 0 ? c.within_s : frame_s + 0.001;
  Marks marks;
  ASSERT_TRUE(find_marks(folder / "sync.mp4", marks));
  const size_t seconds = static_cast<size_t>(c.duration_s);
  ASSERT_GE(marks.flashes.size(), seconds - 1);
  ASSERT_GE(marks.beeps.size(), seconds - 1);
  EXPECT_NEAR(marks.beeps.front(), 0.0, within_s);
  std::string offsets;
  for (double flash : marks.flashes) {
    const double offset = nearest(marks.beeps, flash) - flash;
    EXPECT_LE(std::fabs(offset), within_s) << "flash at " << flash;
    offsets += std::to_string(offset) + " ";
  }
  // To the end: the sound neither stops short of the pictures nor runs on
  // further than in the clip.
  EXPECT_NEAR(out.audio_s - out.video_s, source.audio_s - source.video_s, 0.1);
  RecordProperty("offsets_s", offsets);
  RecordProperty("frame_s", std::to_string(frame_s));
}

INSTANTIATE_TEST_SUITE_P(Timings, Encoded_Sync, ::testing::ValuesIn(SYNC_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine_E2E, StopMidEncodeLeavesNoFile) {
  aro::test::Clip_Spec spec;
  spec.width = 320;
  spec.height = 240;
  spec.duration_s = 20.0;
  const fs::path video =
      fixture("e2e_long.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(video.empty());
  add({video});
  const fs::path folder = aro::test::make_temp_subdir("e2e-stop");
  const size_t before = sent_count();
  ASSERT_EQ(encode_start(folder, "stopped.mp4"), L"confirm");
  // Wait for the first progress report, then stop.
  ASSERT_TRUE(aro::test::wait_for(
      [&] {
        return find_sent(
            before, "gui.livewindow.encode_state",
            [](const std::wstring& p) { return value(p, L"state") == L"1"; }, nullptr);
      },
      60s));
  EXPECT_EQ(request("multimedia.encode_stop"), L"confirm");
  EXPECT_FALSE(fs::exists(folder / "stopped.mp4"));
  for (const auto& entry : fs::directory_iterator(folder)) ADD_FAILURE() << entry.path();
}

// A full disk: the engine refuses the start and says why with ENOSPC, and
// no file, whole or partial, stays behind. The file is written under a
// temporary name first; pointing that name at /dev/full gives every write
// the full disk's answer.
TEST_F(Engine_E2E, AFullDiskRefusesTheEncodeWithNoSpaceAndLeavesNoFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  aro::test::Clip_Spec spec;
  spec.duration_s = 3.0;
  const fs::path video =
      fixture("e2e_full.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(video.empty());
  add({video});
  const fs::path folder = aro::test::make_temp_subdir("e2e-full");
  const std::string temporary = std::string("full.mp4") + mm::CEncoderEngine::TEMPORARY_SUFFIX;
  fs::create_symlink("/dev/full", folder / temporary);

  const size_t before = sent_count();
  EXPECT_EQ(encode_start(folder, "full.mp4"), L"error");
  std::wstring final_state;
  // Told before the answer: the asker can read the reason at once.
  ASSERT_TRUE(find_sent(
      before, "gui.livewindow.encode_state",
      [](const std::wstring& p) { return value(p, L"state") == L"0"; }, &final_state));
  EXPECT_EQ(value(final_state, L"error"), std::to_wstring(AVERROR(ENOSPC)));
  EXPECT_FALSE(fs::exists(folder / "full.mp4"));
  for (const auto& entry : fs::directory_iterator(folder)) ADD_FAILURE() << entry.path();
}

// A disk that fills up during the encode (a small file system of its own,
// where the system lets a test mount one): the encode ends with ENOSPC and
// the partly written file goes.
TEST_F(Engine_E2E, ADiskFillingUpMidEncodeEndsItWithNoSpaceAndNoFile) {
  const fs::path folder = aro::test::make_temp_subdir("e2e-filling");
  if (::mount("aro-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=192k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  aro::test::Clip_Spec spec;
  spec.width = 640;
  spec.height = 480;
  spec.duration_s = 6.0;
  const fs::path video = fixture(
      "e2e_filling.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(video.empty());
  add({video});

  const std::wstring final_state = encode(folder, "filling.mp4");
  ASSERT_FALSE(final_state.empty()) << "the start was refused: the header did not fit";
  EXPECT_EQ(value(final_state, L"error"), std::to_wstring(AVERROR(ENOSPC)));
  for (const auto& entry : fs::directory_iterator(folder)) ADD_FAILURE() << entry.path();
}

TEST_F(Engine_E2E, PlaysIntoTheFrameReceiverInTimeOrder) {
  make_project();
  if (HasFatalFailure()) return;
  Frame_Receiver& receiver = receiver_;
  ASSERT_TRUE(play_whole());

  const std::vector<int64_t> times = receiver.times();
  ASSERT_GT(times.size(), 10u);
  for (size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]) << i;
  EXPECT_GE(times.back(), project_end_us() - 1000000);
}

}  // namespace

// A slide-show is pictures without sound of their own: the music alone must
// carry the file's sound, from the first picture to the last.
TEST_F(Engine_E2E, SlideShowOfPicturesCarriesItsMusic) {
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  make_slide_show(3.0);
  if (HasFatalFailure()) return;
  const int64_t project_us = project_end_us();

  const fs::path folder = aro::test::make_temp_subdir("e2e-slides");
  const std::wstring final_state = encode(folder, "slides.mp4");
  ASSERT_FALSE(final_state.empty());
  EXPECT_EQ(value(final_state, L"error"), L"");

  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "slides.mp4", figures));
  EXPECT_TRUE(figures.has_video);
  ASSERT_TRUE(figures.has_audio);
  EXPECT_NEAR(figures.video_s, project_us / 1e6, 0.2);
  EXPECT_NEAR(figures.audio_s, figures.video_s, 0.1);
  // The music (a 440 Hz tone) plays under the first picture and, repeated,
  // under the last.
  EXPECT_GT(aro::test::tone_share(folder / "slides.mp4", 440, 0.5, 2.5), 0.8);
  EXPECT_GT(aro::test::tone_share(folder / "slides.mp4", 440, figures.video_s - 2.0,
                                  figures.video_s - 0.5),
            0.8);
}

// Music the engine cannot play is refused, whatever its name says, and the
// music set before stays: the slide-show still saves with its tone.
TEST_F(Engine_E2E, MusicThatHoldsNoSoundIsRefusedAndTheMusicBeforeStays) {
  make_slide_show(3.0);
  if (HasFatalFailure()) return;
  const fs::path folder = aro::test::make_temp_subdir("e2e-music-refused");
  const fs::path text = folder / "not_music.mp3";
  aro::test::write_file(text, "garbage\n");
  const fs::path picture = fixture("e2e_music_picture.png", [](const fs::path& out) {
    return aro::test::make_image(out, 64, 48);
  });
  const fs::path picture_as_wav = folder / "picture.wav";
  fs::copy_file(picture, picture_as_wav);
  aro::test::Clip_Spec silent;
  silent.width = 64;
  silent.height = 48;
  silent.duration_s = 1.0;
  silent.audio_rate = 0;
  const fs::path mute = fixture(
      "e2e_music_mute.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, silent); });
  ASSERT_FALSE(mute.empty());
  for (const fs::path& candidate : {text, picture_as_wav, mute, folder / "missing.mp3"}) {
    SCOPED_TRACE(candidate.filename().string());
    EXPECT_EQ(request("multimedia.set_effects",
                      L"{\"global\":\"1\",\"effect_name\":\"music\",\"uuid\":\"0\","
                      L"\"file_path\":\"" +
                          wide(candidate) + L"\"}"),
              L"error");
  }
  const std::wstring final_state = encode(folder, "slides.mp4");
  ASSERT_FALSE(final_state.empty());
  EXPECT_EQ(value(final_state, L"error"), L"");
  EXPECT_GT(aro::test::tone_share(folder / "slides.mp4", 440, 0.5, 2.5), 0.8);
}

// The preview played part of the slide-show and was paused; the save then
// reads the same music again: it starts at the file's start, not where the
// preview left it, and lasts to the end.
TEST_F(Engine_E2E, ASaveAfterAPreviewHasTheMusicFromItsStart) {
  make_slide_show(20.0);
  if (HasFatalFailure()) return;
  set_receiver(true);
  ASSERT_EQ(request("multimedia.play_start", L"{\"start_pos\":\"0\",\"end_pos\":\"-1\"}"),
            L"confirm");
  ASSERT_TRUE(aro::test::wait_for([&] { return receiver_.times().size() > 15; }, 30s));
  request("multimedia.play_pause");

  const fs::path folder = aro::test::make_temp_subdir("e2e-after-preview");
  const std::wstring final_state = encode(folder, "after.mp4");
  set_receiver(false);
  ASSERT_FALSE(final_state.empty());
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "after.mp4", figures));
  ASSERT_TRUE(figures.has_audio);
  EXPECT_LT(figures.first_audio_s, 0.05);
  EXPECT_NEAR(figures.audio_s, figures.video_s, 0.1);
  EXPECT_GT(aro::test::tone_share(folder / "after.mp4", 440, 0.2, 1.5), 0.8);
}

// A picture before a video with sound: the sound of the later clip is not
// cut off because the first clip has none.
TEST_F(Engine_E2E, PictureBeforeAVideoKeepsTheVideosSound) {
  const fs::path photo = fixture(
      "e2e_slide.jpg", [](const fs::path& out) { return aro::test::make_image(out, 320, 240); });
  aro::test::Clip_Spec with_sound;
  with_sound.duration_s = 2.0;
  const fs::path video = fixture(
      "e2e_toned.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, with_sound); });
  ASSERT_FALSE(photo.empty());
  ASSERT_FALSE(video.empty());
  ASSERT_EQ(ids_of(add({photo, video})).size(), 2u);
  const fs::path folder = aro::test::make_temp_subdir("e2e-picture-first");
  const std::wstring final_state = encode(folder, "mixed.mp4");
  ASSERT_FALSE(final_state.empty());
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "mixed.mp4", figures));
  ASSERT_TRUE(figures.has_audio);
  EXPECT_NEAR(figures.audio_s, figures.video_s, 0.1);
  EXPECT_GT(aro::test::tone_share(folder / "mixed.mp4", 440, figures.video_s - 1.5,
                                  figures.video_s - 0.2),
            0.8);
}
