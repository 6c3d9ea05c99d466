// Media as cameras, recorders and downloads make them: a clock far from 0,
// a stream copy with a negative start, a sound file with a cover picture,
// an animated picture, MP3 in Flash video, damaged packets. Each encodes
// whole: as long as from its first timestamp to its last, its sound from its
// first picture on, each beep with its flash.
//
// Lengths and times below were taken with FFmpeg 5.1 (Debian 12): AAC
// priming (21 ms at 48 kHz) and the 40 ms picture grid of 25 pictures a
// second are in the tolerances.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/json/json_document.h"
#include "services/multimedia/media/av_handles.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
namespace mm = mev::svc::multimedia;
using namespace aro::test::e2e;

namespace {

constexpr double PICTURE_S = 0.04;  // 25 pictures a second
// A flash and its beep may lie half a picture apart, no more.
constexpr double MAX_AV_OFFSET_S = 0.02;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Black pictures with a white flash and a 1 kHz beep of 0.2 s at the start
// of every second; `picture_filters` are added to the pictures' source.
std::vector<std::string> flash_beep(double seconds, int audio_rate,
                                    const std::string& picture_filters = "") {
  const std::string d = number(seconds);
  return {"-f",
          "lavfi",
          "-i",
          "color=c=black:size=320x240:rate=25:duration=" + d +
              ",drawbox=color=white:thickness=fill:enable='lt(mod(t\\,1)\\,0.2)'" + picture_filters,
          "-f",
          "lavfi",
          "-i",
          "aevalsrc=exprs='if(lt(mod(t\\,1)\\,0.2)\\,0.5*sin(2*PI*1000*t)\\,0)':sample_rate=" +
              std::to_string(audio_rate) + ":duration=" + d};
}

bool ffmpeg(std::vector<std::string> args, const std::vector<std::string>& more,
            const fs::path& out) {
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(out.string());
  return aro::test::run_ffmpeg(args);
}

const std::vector<std::string> H264_AAC = {"-c:v",     "libx264", "-preset", "ultrafast",
                                           "-pix_fmt", "yuv420p", "-c:a",    "aac"};

// Where each packet of the file's pictures (or sound) lies and how long its
// data is, in the order they are read.
std::vector<std::pair<int64_t, int>> packets_of(const fs::path& file, bool video) {
  std::vector<std::pair<int64_t, int>> packets;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return packets;
  mm::Input_Ptr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return packets;
  const int index =
      av_find_best_stream(raw, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  mm::Packet_Ptr packet(av_packet_alloc());
  while (index >= 0 && av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index) packets.emplace_back(packet->pos, packet->size);
    av_packet_unref(packet.get());
  }
  return packets;
}

// Rewrites the file through `change` (false: the change found no place).
bool rewrite(const fs::path& file, const std::function<bool(std::string&)>& change) {
  std::string bytes = aro::test::read_file(file);
  if (!change(bytes)) return false;
  aro::test::write_file(file, bytes);
  return true;
}

// The data of sound packets [first, first + count) made into noise the
// decoder refuses (count -1: to the last packet).
bool garble_sound(const fs::path& file, size_t first, int count) {
  const auto packets = packets_of(file, false);
  if (packets.size() <= first) return false;
  const size_t last = count < 0 ? packets.size() : std::min(packets.size(), first + count);
  return rewrite(file, [&](std::string& bytes) {
    for (size_t i = first; i < last; ++i) {
      const auto [pos, size] = packets[i];
      for (int k = 0; k < size; ++k) bytes[pos + k] = static_cast<char>(0xff - (k * 37 % 61));
    }
    return true;
  });
}

// 6 s of flashes and beeps, H.264 and AAC (48 kHz), in the container of
// the file's extension.
bool flash_beep_file(const fs::path& out) { return ffmpeg(flash_beep(6, 48000), H264_AAC, out); }

// The same with the pictures beginning only at 1.66 s.
bool late_pictures_file(const fs::path& out) {
  std::vector<std::string> args = {"-vf", "trim=start=1.66"};
  args.insert(args.end(), H264_AAC.begin(), H264_AAC.end());
  return ffmpeg(flash_beep(8, 48000), args, out);
}

// 8 s with a key picture every 2 s, the pictures in their order or
// reordered (the encoder's medium preset, which also puts key pictures
// where the flashes begin and end).
bool two_second_keys_file(const fs::path& out, const char* preset) {
  return ffmpeg(
      flash_beep(8, 48000),
      {"-c:v", "libx264", "-preset", preset, "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac"},
      out);
}

// A cut from 2.7 s by stream copy that keeps its negative times: it begins
// with the key picture before the cut, whose pictures lie before 0, where
// the Matroska reader gives their blocks no time.
bool copied_from_2_7(const fs::path& base, const fs::path& out) {
  return ffmpeg({"-ss", "2.7", "-i", base.string()},
                {"-c", "copy", "-avoid_negative_ts", "disabled"}, out);
}

bool copy_with(const fs::path& base, const fs::path& out, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-i", base.string(), "-c", "copy"};
  return ffmpeg(all, args, out);
}

using Maker = std::function<bool(const fs::path&)>;

struct Timing_Case {
  const char* name;
  const char* file_name;
  // The file is made from a base file made once (base_name empty: none).
  const char* base_name;
  Maker make_base;
  std::function<bool(const fs::path& base, const fs::path& out)> make;
  double length_s;  // both streams of the output
  double tolerance_s;
  bool whole_seconds;  // flashes and beeps at whole seconds of the output
  // Flashes and beeps are checked from here on (before the first picture's
  // time the first picture is shown, flash or not).
  double marks_from_s;
  double first_beep_s = -1;  // where the output's first beep begins (-1: not checked)
  // Each beep is held against where the tool's decode of the file has it
  // (damage moves a beep's start away from its flash), not against a flash.
  bool beeps_as_decoded = false;
};

const std::vector<Timing_Case>& timing_cases() {
  static const std::vector<Timing_Case> cases = {
      // A camera's clock: the pictures start at 3.5 s, 6 s long.
      {"start_offset_mp4", "offset.mp4", "timing_base.mp4", flash_beep_file,
       [](const fs::path& base, const fs::path& out) {
         return copy_with(base, out, {"-output_ts_offset", "3.5"});
       },
       6.0, 0.06, false, 0.5},
      // A recording whose timestamps start a day in.
      {"start_offset_mkv", "offset.mkv", "timing_base.mkv", flash_beep_file,
       [](const fs::path& base, const fs::path& out) {
         return copy_with(base, out, {"-output_ts_offset", "86400"});
       },
       6.0, 0.06, false, 0.5},
      // A cut by stream copy: the sound from -1.52 s, the pictures from 0.18 s.
      {"negative_start_mkv", "negative.mkv", "timing_late_pictures.mkv", late_pictures_file,
       [](const fs::path& base, const fs::path& out) {
         return copy_with(base, out,
                          {"-output_ts_offset", "-1.52", "-avoid_negative_ts", "disabled"});
       },
       8.02, 0.06, false, 1.9, 0.02},
      // The pictures without a time follow each other from the file's start
      // (-0.67 s), as the ffmpeg tool places them: the flash of the key
      // picture before the cut begins the output with its beep.
      {"copied_from_2_7_mkv", "copied_2_7.mkv", "timing_keys_2s.mkv",
       [](const fs::path& out) { return two_second_keys_file(out, "ultrafast"); }, copied_from_2_7,
       6.0, 0.06, false, 0},
      // The same reordered: its key picture before the cut is at 2.2 s, past
      // the first beep's flash.
      {"copied_from_2_7_reordered_mkv", "copied_2_7_reordered.mkv", "timing_keys_2s_reordered.mkv",
       [](const fs::path& out) { return two_second_keys_file(out, "medium"); }, copied_from_2_7,
       5.87, 0.06, false, 0.5},
      // MP3 in Flash video: the sound's first packet holds the encoder's delay.
      {"flv_mp3", "flash.flv", "", nullptr,
       [](const fs::path&, const fs::path& out) {
         return ffmpeg(flash_beep(6, 44100), {"-c:v", "flv1", "-c:a", "libmp3lame"}, out);
       },
       6.0, 0.06, true, 0},
      // A rotated MOV whose sound lost four frames at 2.2 s to damage.
      {"lost_sound_frames_mov", "lost_frames.mov", "", nullptr,
       [](const fs::path&, const fs::path& out) {
         std::vector<std::string> args = H264_AAC;
         args.insert(args.end(), {"-metadata:s:v", "rotate=90"});
         return ffmpeg(flash_beep(6, 44100), args, out) && garble_sound(out, 95, 4);
       },
       6.0, 0.06, false, 0, -1, true},
      // AC-3 5.1 whose sound lost frames from 1.9 s to damage: the beep at
      // 2 s begins late, and the sound after it stays in its place.
      {"lost_ac3_frames_mp4", "lost_frames_ac3.mp4", "", nullptr,
       [](const fs::path&, const fs::path& out) {
         return ffmpeg(flash_beep(6, 48000),
                       {"-filter_complex", "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]",
                        "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "ac3"},
                       out) &&
                garble_sound(out, 60, 4);
       },
       6.0, 0.06, false, 0, -1, true},
  };
  return cases;
}

class Encode_Timing : public Engine_Test, public ::testing::WithParamInterface<Timing_Case> {};

TEST_P(Encode_Timing, EncodesWholeWithEachBeepAtItsFlash) {
  const Timing_Case& c = GetParam();
  fs::path base;
  if (c.make_base) {
    base = aro::test::cached_fixture(c.base_name, c.make_base);
    ASSERT_FALSE(base.empty());
  }
  const fs::path file = aro::test::cached_fixture(
      c.file_name, [&](const fs::path& out) { return c.make(base, out); });
  ASSERT_FALSE(file.empty()) << "the ffmpeg tool could not make " << c.file_name;
  const std::wstring list = add({file});
  ASSERT_EQ(ids_of(list).size(), 1u);
  ASSERT_GE(ids_of(list)[0], 0) << narrow(list);
  // The strip's length runs from the file's first timestamp to its last.
  EXPECT_NEAR(std::stod(json_list_value(list, L"clips", L"duration")) / 1e6, c.length_s,
              c.tolerance_s);

  const fs::path folder = aro::test::make_temp_subdir("timing");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty());
  ASSERT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, c.length_s, c.tolerance_s);
  EXPECT_NEAR(out.audio_s, c.length_s, c.tolerance_s);
  EXPECT_NEAR(out.first_audio_s, 0, 0.03);

  Marks marks;
  ASSERT_TRUE(find_marks(folder / "out.mp4", marks));
  ASSERT_GE(marks.beeps.size(), 4u);
  // The sound the file holds before its first picture is kept.
  if (c.first_beep_s >= 0) {
    EXPECT_NEAR(marks.beeps.front(), c.first_beep_s, 0.03);
  }
  // Where the tool's decode of the file has its beeps, on the clip's clock.
  std::vector<double> decoded_beeps;
  if (c.beeps_as_decoded) {
    Marks source;
    Stream_Figures figures;
    ASSERT_TRUE(find_marks(file, source));
    ASSERT_TRUE(read_streams(file, figures));
    const double first = std::min(figures.first_video_s, figures.first_audio_s);
    for (double beep : source.beeps) decoded_beeps.push_back(beep - first);
  }
  size_t checked = 0;
  for (double beep : marks.beeps) {
    if (beep < c.marks_from_s) continue;
    SCOPED_TRACE(beep);
    EXPECT_NEAR(nearest(c.beeps_as_decoded ? decoded_beeps : marks.flashes, beep), beep,
                MAX_AV_OFFSET_S);
    if (c.whole_seconds) {
      EXPECT_NEAR(beep, std::round(beep), 0.005);
    }
    ++checked;
  }
  EXPECT_GE(checked, 3u);
}

INSTANTIATE_TEST_SUITE_P(Made, Encode_Timing, ::testing::ValuesIn(timing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Encodes the one file added; the output's figures, or a failure.
class Encode_One : public Engine_Test {
 protected:
  // The clip list after adding file.
  std::wstring add_file(const fs::path& file) { return add({file}); }
  ::testing::AssertionResult encode_file(const fs::path& file, Stream_Figures& out,
                                         fs::path* output = nullptr) {
    const std::wstring list = add({file});
    if (ids_of(list).size() != 1 || ids_of(list)[0] < 0)
      return ::testing::AssertionFailure() << "not added: " << narrow(list);
    return encode_project(out, output);
  }
  // Encodes the project as it stands.
  ::testing::AssertionResult encode_project(Stream_Figures& out, fs::path* output = nullptr) {
    const fs::path folder = aro::test::make_temp_subdir("one");
    const std::wstring final_state = encode(folder, "out.mp4");
    if (final_state.empty()) return ::testing::AssertionFailure() << "no end of the encode";
    if (!value(final_state, L"error").empty())
      return ::testing::AssertionFailure() << "failed: " << narrow(final_state);
    if (output) *output = folder / "out.mp4";
    if (!read_streams(folder / "out.mp4", out))
      return ::testing::AssertionFailure() << "the output cannot be read";
    return ::testing::AssertionSuccess();
  }
};

// A sound file's cover picture is shown for as long as its sound plays, at an
// ordinary picture rate.
TEST_F(Encode_One, CoverPictureLastsAsLongAsTheSound) {
  const fs::path file = aro::test::cached_fixture(
      "cover.mp3", [](const fs::path& out) { return aro::test::make_cover_mp3(out, 4, 160, 120); });
  ASSERT_FALSE(file.empty());
  Stream_Figures out;
  ASSERT_TRUE(encode_file(file, out));
  EXPECT_NEAR(out.audio_s, 4.0, 0.06);
  EXPECT_NEAR(out.video_s, out.audio_s, 0.1);
  // At most 30 pictures a second, and more than a few.
  EXPECT_GE(out.pictures, 30);
  EXPECT_LE(out.pictures, 4 * 30 + 1);
}

// An animated PNG moves for its own length, as a video does.
TEST_F(Encode_One, AnimatedPictureMovesForItsLength) {
  const fs::path file = aro::test::cached_fixture("moving.apng", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2",
                                  "-plays", "0", "-f", "apng", out.string()});
  });
  ASSERT_FALSE(file.empty());
  const std::wstring list = add_file(file);
  EXPECT_NEAR(std::stod(json_list_value(list, L"clips", L"duration")) / 1e6, 2.0, 0.01);
  Stream_Figures out;
  fs::path output;
  ASSERT_TRUE(encode_project(out, &output));
  EXPECT_NEAR(out.video_s, 2.0, 0.11);
  Gray_Picture early;
  Gray_Picture late;
  ASSERT_TRUE(grab_picture(output, 0.05, early));
  ASSERT_TRUE(grab_picture(output, 1.55, late));
  EXPECT_NE(early.luma, late.luma) << "the animation stands still";
}

// An AVIF still is a still picture like any other, not a one-second video.
TEST_F(Encode_One, AvifStillIsShownAsLongAsAnyStill) {
  const fs::path avif = aro::test::cached_fixture("still.avif", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120", "-frames:v", "1",
                                  "-c:v", "libaom-av1", "-still-picture", "1", out.string()});
  });
  if (avif.empty()) GTEST_SKIP() << "this ffmpeg tool writes no AVIF";
  const fs::path png = aro::test::cached_fixture(
      "still_twin.png", [](const fs::path& out) { return aro::test::make_image(out, 160, 120); });
  ASSERT_FALSE(png.empty());
  const std::wstring list = add({avif, png});
  ASSERT_EQ(ids_of(list).size(), 2u);
  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(list) && document.select(L"clips"));
  const int64_t avif_us = document.item_int64(L"duration");
  ASSERT_TRUE(document.next());
  EXPECT_EQ(avif_us, document.item_int64(L"duration"));
}

// Sound that cannot be decoded from 4 s on, beside pictures that can: the
// add sees it and marks the file damaged, and the save holds every picture
// and the sound up to where it decodes, in step.
TEST_F(Encode_One, SoundLostToDamageIsSavedAsFarAsItDecodes) {
  const fs::path file = aro::test::cached_fixture("sound_lost.mp4", [](const fs::path& out) {
    // AAC at 48 kHz: frame 188 begins at 4.01 s.
    return ffmpeg(flash_beep(6, 48000), H264_AAC, out) && garble_sound(out, 188, -1);
  });
  ASSERT_FALSE(file.empty());
  const std::wstring list = add({file});
  ASSERT_GE(ids_of(list).at(0), 0);
  EXPECT_EQ(json_list_value(list, L"clips", L"damaged"), L"1");
  const fs::path folder = aro::test::make_temp_subdir("lost");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty());
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, 6.0, 0.1);
  Marks marks;
  ASSERT_TRUE(find_marks(folder / "out.mp4", marks));
  ASSERT_EQ(marks.beeps.size(), 4u) << "the beeps of the first four seconds";
  for (int second = 0; second < 4; ++second) {
    EXPECT_NEAR(marks.beeps[second], second, 0.05);
    EXPECT_NEAR(nearest(marks.flashes, marks.beeps[second]), marks.beeps[second], 0.05);
  }
}

// One block of pictures and one of sound whose times a damaged header moved
// 32 s on: neither stream ends there, both reach the file's end.
TEST_F(Encode_One, ADamagedBlockTimeEndsNoStream) {
  const fs::path file = aro::test::cached_fixture("wild_time.mkv", [](const fs::path& out) {
    if (!ffmpeg(flash_beep(6, 48000),
                {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                 "libmp3lame"},
                out))
      return false;
    const auto sound = packets_of(out, false);
    const auto pictures = packets_of(out, true);
    if (sound.size() < 200 || pictures.size() < 150) return false;
    // A block's data begins with its track number (one byte here), then its
    // time within its cluster (16 bits).
    return rewrite(out, [&](std::string& bytes) {
      for (int64_t pos : {sound[100].first, pictures[60].first}) {
        bytes[pos + 1] = 0x7f;
        bytes[pos + 2] = static_cast<char>(0xff);
      }
      return true;
    });
  });
  ASSERT_FALSE(file.empty());
  Stream_Figures out;
  ASSERT_TRUE(encode_file(file, out));
  EXPECT_NEAR(out.video_s, 6.0, 0.1);
  EXPECT_NEAR(out.audio_s, 6.0, 0.1);
}

// A download stopped at 90 %, its index in front: listed at the length that
// can be read and marked damaged when added, it encodes to that length.
TEST_F(Encode_One, CutDownloadIsListedAtWhatCanBeRead) {
  const fs::path file = aro::test::cached_fixture("cut_download.mp4", [](const fs::path& out) {
    if (!ffmpeg(
            flash_beep(6, 48000),
            [] {
              std::vector<std::string> a = H264_AAC;
              a.insert(a.end(), {"-movflags", "faststart"});
              return a;
            }(),
            out))
      return false;
    return rewrite(out, [](std::string& bytes) {
      bytes.resize(bytes.size() * 9 / 10);
      return true;
    });
  });
  ASSERT_FALSE(file.empty());
  const std::wstring list = add_file(file);
  ASSERT_GE(ids_of(list).at(0), 0);
  EXPECT_EQ(json_list_value(list, L"clips", L"damaged"), L"1");
  EXPECT_EQ(json_list_value(list, L"clips", L"listed_duration"), L"6000000");
  const double readable_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  EXPECT_GT(readable_s, 4.5);
  EXPECT_LT(readable_s, 5.7);

  const fs::path folder = aro::test::make_temp_subdir("cut");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, readable_s, 0.06);
}

// Files that cannot become clips are refused with a reason the window layer
// can name.
TEST_F(Encode_One, RefusalsNameTheirReason) {
  const fs::path folder = aro::test::make_temp_subdir("refused");
  struct Refused {
    const char* name;
    std::function<bool(const fs::path&)> make;
    const wchar_t* refusal;
  };
  const Refused cases[] = {
      {"not_media.mp4",
       [](const fs::path& out) {
         aro::test::write_file(out, "these are words, not pictures\n");
         return true;
       },
       L"1"},
      // A download that stopped before its index (kept at the file's end).
      {"no_index.mp4",
       [](const fs::path& out) {
         return ffmpeg(flash_beep(2, 48000), H264_AAC, out) && rewrite(out, [](std::string& bytes) {
                  bytes.resize(bytes.size() / 2);
                  return true;
                });
       },
       L"2"},
      // Index in front, data cut off before the first picture.
      {"nothing_readable.mp4",
       [](const fs::path& out) {
         if (!ffmpeg(flash_beep(2, 48000),
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an",
                      "-movflags", "faststart"},
                     out))
           return false;
         const auto pictures = packets_of(out, true);
         return !pictures.empty() && rewrite(out, [&](std::string& bytes) {
           bytes.resize(static_cast<size_t>(pictures[0].first) + 16);
           return true;
         });
       },
       L"2"},
      // Index in front and whole, every byte after the first 4 KB zeroed:
      // the file lists ten seconds, yet not one picture or sound decodes.
      {"zeroed.mp4",
       [](const fs::path& out) {
         return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f",
                                       "lavfi", "-i", "sine", "-t", "10", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-c:a", "aac", "-movflags",
                                       "faststart", out.string()}) &&
                rewrite(out, [](std::string& bytes) {
                  const size_t data = bytes.find("mdat");
                  if (data == std::string::npos) return false;
                  std::fill(bytes.begin() + static_cast<long>(std::max<size_t>(4096, data + 4)),
                            bytes.end(), '\0');
                  return true;
                });
       },
       L"2"},
      {"sound.mp3",
       [](const fs::path& out) {
         return aro::test::run_ffmpeg(
             {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", out.string()});
       },
       L"3"},
      {"dot.png",
       [](const fs::path& out) {
         QImage dot(1, 1, QImage::Format_RGB32);
         dot.fill(Qt::gray);
         return dot.save(QString::fromStdString(out.string()));
       },
       L"4"},
      // A JPEG whose header claims 20000 x 20000.
      {"huge.jpg",
       [](const fs::path& out) {
         return aro::test::make_image(out, 64, 48) && rewrite(out, [](std::string& bytes) {
                  const size_t frame = bytes.find("\xFF\xC0");
                  if (frame == std::string::npos) return false;
                  for (size_t at : {frame + 5, frame + 7}) {
                    bytes[at] = static_cast<char>(20000 >> 8);
                    bytes[at + 1] = static_cast<char>(20000 & 0xff);
                  }
                  return true;
                });
       },
       L"5"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / c.name;
    ASSERT_TRUE(c.make(file));
    const std::wstring list = add_file(file);
    ASSERT_EQ(ids_of(list).size(), 1u);
    EXPECT_EQ(ids_of(list)[0], -1);
    EXPECT_EQ(json_list_value(list, L"clips", L"refusal"), c.refusal);
  }
}

}  // namespace
