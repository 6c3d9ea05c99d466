#include "services/multimedia/media/media_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tests/support/media_fixture.h"
#include "tests/support/paused_pipe.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_work.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

struct Fixture_Case {
  const char* name;               // file name in the fixture folder
  std::vector<std::string> make;  // ffmpeg arguments before the output file
  int kind;
  bool has_video;
  bool has_audio;
  int64_t duration_us;   // expected duration
  int64_t tolerance_us;  // container rounding
};

const std::vector<Fixture_Case>& cases() {
  static const std::vector<Fixture_Case> table = {
      {"still.jpg",
       {"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1"},
       mm::MEDIA_KIND_PICTURE,
       true,
       false,
       4000000,
       0},
      {"still.png",
       {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"},
       mm::MEDIA_KIND_PICTURE,
       true,
       false,
       4000000,
       0},
      {"anim.gif",
       {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "20"},
       mm::MEDIA_KIND_VIDEO,
       true,
       false,
       2000000,
       100000},
      {"one_frame.mp4",
       {"-f", "lavfi", "-i", "color=c=blue:size=64x48:rate=5", "-frames:v", "1", "-c:v", "mpeg4"},
       mm::MEDIA_KIND_VIDEO,
       true,
       false,
       200000,
       1000},
      {"sound.wav",
       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5"},
       mm::MEDIA_KIND_AUDIO,
       false,
       true,
       1500000,
       1000},
      {"long_sound.mkv",
       {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
        "sine=sample_rate=44100:duration=2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
       mm::MEDIA_KIND_VIDEO,
       true,
       true,
       2000000,
       60000},
      {"short_sound.mkv",
       {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
        "sine=sample_rate=44100:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
       mm::MEDIA_KIND_VIDEO,
       true,
       true,
       2000000,
       110000},
  };
  return table;
}

// The fixture of one case, made on first use in this test process.
fs::path fixture(const std::string& name) {
  for (const Fixture_Case& c : cases()) {
    if (name != c.name) continue;
    return aro::test::cached_fixture(name, [&c](const fs::path& out) {
      std::vector<std::string> args = c.make;
      args.push_back(out.string());
      return aro::test::run_ffmpeg(args);
    });
  }
  return {};
}

TEST(MediaProbe, ClassifiesMediaKindsAndDurations) {
  for (const Fixture_Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = fixture(c.name);
    ASSERT_FALSE(file.empty());
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(file.string()), 0);
    EXPECT_EQ(probe.media_kind, c.kind);
    EXPECT_EQ(probe.has_video, c.has_video);
    EXPECT_EQ(probe.has_audio, c.has_audio);
    EXPECT_NEAR(static_cast<double>(probe.duration_us), static_cast<double>(c.duration_us),
                static_cast<double>(c.tolerance_us));
    EXPECT_EQ(probe.file_name, file.string());
    EXPECT_EQ(probe.file_size, static_cast<int64_t>(fs::file_size(file)));
    if (c.has_video) {
      EXPECT_EQ(probe.width, 64);
      EXPECT_EQ(probe.height, 48);
      EXPECT_FALSE(probe.video_codec_name.empty());
    }
    if (c.has_audio) {
      EXPECT_EQ(probe.sample_rate, 44100);
      EXPECT_EQ(probe.channels, 1);
      EXPECT_EQ(probe.channel_count, 1);
      EXPECT_FALSE(probe.audio_codec_name.empty());
    }
  }
}

// Files as cameras, stream copies and downloads make them, derived from one
// 6 s Matroska clip (pictures and 48 kHz AAC). Figures taken with FFmpeg 5.1,
// whose copy of that clip lists 6.037 s (the AAC padding at the end) and
// whose MP3 encoder's delay (1105 samples) puts an MP3's sound at 25 ms.
struct Timing_Case {
  const char* name;
  std::vector<std::string> derive;  // ffmpeg arguments from the base clip ("BASE") to the file
  int kind;
  int64_t duration_us;
  int64_t start_us;  // where the media's time 0 lies on the file's clock
  bool damaged;
  int64_t tolerance_us;
  // Keeps this share of the derived file's bytes (a download that stopped).
  double keep = 1.0;
  // Makes the file where it is not derived from the base clip.
  std::function<bool(const fs::path&)> make = nullptr;
};

const std::vector<Timing_Case>& timing_cases() {
  static const std::vector<Timing_Case> table = {
      {"offset.mp4",
       {"-i", "BASE", "-c", "copy", "-output_ts_offset", "3.5"},
       mm::MEDIA_KIND_VIDEO,
       6037000,
       3500000,
       false,
       30000},
      {"offset.mkv",
       {"-i", "BASE", "-c", "copy", "-output_ts_offset", "86400"},
       mm::MEDIA_KIND_VIDEO,
       6037000,
       86400000000,
       false,
       30000},
      {"negative_start.mkv",
       {"-i", "BASE", "-c", "copy", "-output_ts_offset", "-1.52", "-avoid_negative_ts", "disabled"},
       mm::MEDIA_KIND_VIDEO,
       6037000,
       -1520000,
       false,
       30000},
      {"cut_download.mkv",
       {"-i", "BASE", "-c", "copy"},
       mm::MEDIA_KIND_VIDEO,
       5400000,
       0,
       true,
       300000,
       0.9},
      {"cut_download.mp4",
       {"-i", "BASE", "-c", "copy", "-movflags", "faststart"},
       mm::MEDIA_KIND_VIDEO,
       5400000,
       0,
       true,
       300000,
       0.9},
      {"cover.mp3",
       {},
       mm::MEDIA_KIND_VIDEO,
       4024000,
       25057,
       false,
       30000,
       1.0,
       [](const fs::path& out) { return aro::test::make_cover_mp3(out, 4, 64, 48); }},
      {"moving.apng",
       {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2", "-plays", "0", "-f", "apng"},
       mm::MEDIA_KIND_VIDEO,
       2000000,
       0,
       false,
       1000},
      {"still.avif",
       {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-c:v", "libaom-av1",
        "-still-picture", "1"},
       mm::MEDIA_KIND_PICTURE,
       mm::PICTURE_DURATION_US,
       0,
       false,
       0},
  };
  return table;
}

TEST(MediaProbe, LengthRunsFromTheFirstTimestampToTheLastReadableOne) {
  const fs::path base = aro::test::cached_fixture("timing_base.mkv", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
                                  "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=6", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                  "aac", out.string()});
  });
  ASSERT_FALSE(base.empty());
  for (const Timing_Case& c : timing_cases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = aro::test::cached_fixture(c.name, [&](const fs::path& out) {
      if (c.make) return c.make(out);
      std::vector<std::string> args = c.derive;
      for (std::string& arg : args)
        if (arg == "BASE") arg = base.string();
      args.push_back(out.string());
      if (!aro::test::run_ffmpeg(args)) return false;
      if (c.keep < 1.0) {
        std::string bytes = aro::test::read_file(out);
        bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keep));
        aro::test::write_file(out, bytes);
      }
      return true;
    });
    if (file.empty() && fs::path(c.name).extension() == ".avif") continue;  // no AVIF writer
    ASSERT_FALSE(file.empty());
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(file.string()), 0);
    EXPECT_EQ(probe.media_kind, c.kind);
    EXPECT_NEAR(static_cast<double>(probe.duration_us), static_cast<double>(c.duration_us),
                static_cast<double>(c.tolerance_us));
    EXPECT_EQ(probe.damaged, c.damaged);
    if (c.kind != mm::MEDIA_KIND_VIDEO) continue;
    EXPECT_NEAR(static_cast<double>(probe.start_us), static_cast<double>(c.start_us), 1000.0);
    if (c.damaged) {
      EXPECT_NEAR(static_cast<double>(probe.listed_duration_us), 6037000.0, 30000.0);
    } else {
      EXPECT_NEAR(static_cast<double>(probe.listed_duration_us),
                  static_cast<double>(probe.duration_us), 50000.0);
    }
  }
}

TEST(MediaProbe, ProbingTheSameFileTwiceGivesEqualRecords) {
  mm::MediaProbe first;
  mm::MediaProbe second;
  ASSERT_EQ(first.probe(fixture("long_sound.mkv").string()), 0);
  ASSERT_EQ(second.probe(fixture("long_sound.mkv").string()), 0);
  EXPECT_TRUE(first == second);
  second.reset();
  EXPECT_FALSE(first == second);
  EXPECT_TRUE(second == mm::MediaProbe());
  EXPECT_EQ(second.media_kind, mm::MEDIA_KIND_UNKNOWN);
  EXPECT_EQ(second.duration_us, mm::MEDIA_NO_TIME);
}

// Bytes this process has read from files so far.
int64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

// Two MPEG-TS recordings joined byte for byte: their joins are found by
// reading the whole file, and a file probed again (each part of a split
// clip, the same file added again) is not read whole again.
TEST(MediaProbe, AFileOfJoinedRecordingsIsReadWholeOnce) {
  const fs::path file = aro::test::cached_fixture("joined_twice.ts", [](const fs::path& out) {
    const fs::path part = aro::test::make_temp_subdir("joined_part") / "part.ts";
    if (!aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=6",
                                "-f", "lavfi", "-i", "sine=duration=6", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f",
                                "mpegts", part.string()}))
      return false;
    const std::string bytes = aro::test::read_file(part);
    aro::test::write_file(out, bytes + bytes);
    return true;
  });
  ASSERT_FALSE(file.empty());
  const int64_t size = static_cast<int64_t>(fs::file_size(file));
  ASSERT_GT(bytes_read(), 0);

  std::vector<mm::MediaProbe> probes(2);
  std::vector<int64_t> read(2);
  for (size_t i = 0; i < probes.size(); ++i) {
    const int64_t before = bytes_read();
    ASSERT_EQ(probes[i].probe(file.string()), 0);
    read[i] = bytes_read() - before;
  }
  EXPECT_NEAR(static_cast<double>(probes[0].first_join_us), 6e6, 1e5);
  EXPECT_NEAR(static_cast<double>(probes[0].duration_us), 12e6, 2e5);
  // Where a reading may start is known for both recordings.
  ASSERT_NE(probes[0].joined_places.get(), nullptr);
  mm::Joined_Places::Place place;
  ASSERT_TRUE(
      probes[0].joined_places.get()->before(probes[0].start_us + 9000000, true, true, place));
  EXPECT_GT(place.pos, size / 2);
  EXPECT_NEAR(static_cast<double>(place.offset_us), 6e6, 1e5);
  EXPECT_TRUE(probes[0] == probes[1]);
  EXPECT_GE(read[0], size);
  EXPECT_LT(read[1], size / 2) << "of " << size << " bytes";

  // A file changed since is read again.
  aro::test::write_file(file, aro::test::read_file(file));
  const int64_t before = bytes_read();
  mm::MediaProbe again;
  ASSERT_EQ(again.probe(file.string()), 0);
  EXPECT_GE(bytes_read() - before, size);
  EXPECT_TRUE(again == probes[0]);
}

// Camcorder recordings joined with cat, in MPEG-TS and in M2TS, with AAC
// and with AC-3 sound: one clip as long as its recordings together, the
// join where the first ends. (AC-3's parser hands on the first recording's
// last frames of sound after the second's first pictures.)
TEST(MediaProbe, JoinedCamcorderRecordingsAreAsLongAsTheirRecordings) {
  struct Case {
    const char* name;
    const char* sound;
    bool m2ts;
  };
  const Case cases[] = {
      {"ts_aac", "aac", false},
      {"ts_ac3", "ac3", false},
      {"m2ts_aac", "aac", true},
      {"m2ts_ac3", "ac3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = aro::test::make_temp_subdir(std::string("camcorder_") + c.name);
    const fs::path part = folder / (c.m2ts ? "part.m2ts" : "part.ts");
    std::vector<std::string> args = {
        "-f",      "lavfi",     "-i",   "testsrc2=size=320x180:rate=25",
        "-f",      "lavfi",     "-i",   "sine=f=440:sample_rate=48000",
        "-t",      "5",         "-c:v", "libx264",
        "-preset", "ultrafast", "-g",   "25",
        "-c:a",    c.sound,     "-f",   "mpegts"};
    if (c.m2ts) args.insert(args.end(), {"-mpegts_m2ts_mode", "1"});
    args.push_back(part.string());
    ASSERT_TRUE(aro::test::run_ffmpeg(args));
    const std::string bytes = aro::test::read_file(part);
    const fs::path joined = folder / (c.m2ts ? "joined.m2ts" : "joined.ts");
    aro::test::write_file(joined, bytes + bytes);

    mm::MediaProbe one;
    ASSERT_EQ(one.probe(part.string()), 0);
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(joined.string()), 0);
    EXPECT_NEAR(static_cast<double>(probe.duration_us), 2.0 * one.duration_us, 1e5);
    EXPECT_NEAR(static_cast<double>(probe.video_duration_us), 2.0 * one.video_duration_us, 1e5);
    // The second recording's sound goes on where its pictures begin.
    EXPECT_LE(probe.audio_duration_us, probe.duration_us);
    EXPECT_GT(probe.audio_duration_us, probe.duration_us - 500000);
    EXPECT_NEAR(static_cast<double>(probe.first_join_us), one.video_duration_us, 1e5);
    EXPECT_FALSE(probe.damaged);
  }
}

// Recordings joined with cat whose clock starts again, goes back or leaps an
// hour on: the file lists the span of its clocks, not its length; it is
// whole, as long as its recordings together, and not marked damaged.
TEST(MediaProbe, JoinedRecordingsWhoseClockJumpsAreWhole) {
  const struct {
    const char* name;
    const char* first_offset_s;
    const char* second_offset_s;
  } cases[] = {
      {"restarted", "0", "0"},
      {"10s_back", "20", "10"},
      {"1h_forward", "0", "3600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = aro::test::make_temp_subdir(std::string("clock_") + c.name);
    std::string joined_bytes;
    for (const char* offset : {c.first_offset_s, c.second_offset_s}) {
      const fs::path part = folder / (std::string("part_") + offset + ".ts");
      std::vector<std::string> args = {
          "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=3",
          "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=3"};
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac",
                               "-output_ts_offset", offset, "-f", "mpegts", part.string()});
      ASSERT_TRUE(aro::test::run_ffmpeg(args));
      joined_bytes += aro::test::read_file(part);
    }
    const fs::path joined = folder / "joined.ts";
    aro::test::write_file(joined, joined_bytes);
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(joined.string()), 0);
    EXPECT_NEAR(static_cast<double>(probe.duration_us), 6.0e6, 1.5e5);
    EXPECT_FALSE(probe.damaged);
  }
}

// A probe whose input stands still (a slow disk, a machine that starves the
// prober) far longer than its bound on work is not cut short: its bound
// counts the work done, not the time waited.
TEST(MediaProbe, AnInputThatStandsStillIsWaitedFor) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 2.0;
  const fs::path clip = aro::test::cached_fixture(
      "still_standing.ts", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(clip.empty());
  // The bound lies well above what probing the clip costs here; the input
  // stands still far longer than the bound.
  const auto probing = aro::test::thread_work([&] {
    mm::MediaProbe probe;
    EXPECT_EQ(probe.probe(clip.string()), 0);
  });
  const int WORK_MS = std::max(100, 5 * static_cast<int>(probing.count()));
  const fs::path folder = aro::test::make_temp_subdir("paused");
  mm::set_probe_work_ms(WORK_MS);
  {
    aro::test::Paused_Pipe pipe(folder / "input.ts", clip, 4096,
                                std::chrono::milliseconds(4 * WORK_MS));
    ASSERT_TRUE(pipe.made());
    mm::MediaProbe probe;
    EXPECT_EQ(probe.probe((folder / "input.ts").string()), 0);
    EXPECT_TRUE(probe.has_video);
    EXPECT_TRUE(probe.has_audio);
    EXPECT_EQ(probe.width, spec.width);
    EXPECT_EQ(probe.sample_rate, spec.audio_rate);
  }
  mm::set_probe_work_ms(mm::PROBE_WORK_MS);
}

// A probe that its bound on work cuts short, wherever the bound cuts it
// (before the sound's first packet, which comes after a second and a half
// of pictures here, or after it): the file is refused, or its sound is
// described; never pictures whose sound is left out.
TEST(MediaProbe, AnAnalysisCutShortNeverLeavesTheSoundOut) {
  const fs::path clip = aro::test::cached_fixture("late_sound.ts", [](const fs::path& out) {
    return aro::test::make_clip(out, aro::test::late_sound_spec());
  });
  ASSERT_FALSE(clip.empty());
  int described = 0;
  for (const int work_ms : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, mm::PROBE_WORK_MS}) {
    SCOPED_TRACE(work_ms);
    mm::set_probe_work_ms(work_ms);
    mm::MediaProbe probe;
    if (probe.probe(clip.string()) != 0) continue;
    EXPECT_TRUE(probe.has_video);
    EXPECT_TRUE(probe.has_audio);
    EXPECT_EQ(probe.sample_rate, 44100);
    EXPECT_EQ(probe.channels, 2);
    ++described;
  }
  mm::set_probe_work_ms(mm::PROBE_WORK_MS);
  // The whole work of a probe describes it.
  EXPECT_GT(described, 0);
}

// A file of one recording has no join; the places of its key pictures are
// kept all the same, for seeks by bytes (its reader's seek by time lands
// past the key picture before the time).
TEST(MediaProbe, AFileOfOneRecordingHasNoJoinsButItsPlaces) {
  const fs::path file = aro::test::make_temp_subdir("one_recording") / "one.ts";
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-f",
                                     "mpegts", file.string()}));
  mm::MediaProbe probe;
  ASSERT_EQ(probe.probe(file.string()), 0);
  EXPECT_EQ(probe.first_join_us, mm::MEDIA_NO_TIME);
  EXPECT_EQ(probe.late_audio_stream, -1);
  ASSERT_NE(probe.joined_places.get(), nullptr);
  // The key picture at 1 s, on the file's own clock.
  mm::Joined_Places::Place place;
  ASSERT_TRUE(probe.joined_places.get()->before(probe.start_us + 1500000, true, false, place));
  EXPECT_EQ(place.offset_us, 0);
  EXPECT_GT(place.pos, 0);
}

// Where the first time (PTS) and the second (DTS, 0 without one) of each
// PES header of the stream begin in an MPEG-TS file's bytes.
struct Pes_Times {
  size_t pts = 0;
  size_t dts = 0;
};
std::vector<Pes_Times> pes_times(const std::string& bytes, int stream_id) {
  constexpr size_t PACKET = 188;
  std::vector<Pes_Times> found;
  for (size_t at = 0; at + PACKET <= bytes.size(); at += PACKET) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // A packet that begins a PES: its payload after any adaptation field.
    if (p[0] != 0x47 || (p[1] & 0x40) == 0) continue;
    size_t payload = 4;
    if (p[3] & 0x20) payload += 1 + p[4];
    if (payload + 19 > PACKET) continue;
    const unsigned char* pes = p + payload;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != stream_id) continue;
    const int flags = pes[7] >> 6;
    Pes_Times times;
    if (flags & 2) times.pts = at + payload + 9;
    if (flags == 3) times.dts = at + payload + 14;
    if (times.pts != 0) found.push_back(times);
  }
  return found;
}

// A bit flipped in a time of one PES header of an MPEG-TS (bit 22 of the
// 33: 46.6 s away) is damage, not a join: the file is as long as its
// pictures and sound, with no join. The add listed it as 25 s or 48 s long,
// or found joins where there are none.
TEST(MediaProbe, ADamagedTimeInOnePacketHeaderIsNoJoinNorTheEnd) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  const fs::path folder = aro::test::make_temp_subdir("flipped_time");
  const fs::path whole = folder / "whole.ts";
  ASSERT_TRUE(
      aro::test::run_ffmpeg({"-f",          "lavfi",     "-i",   "testsrc2=size=160x120:rate=25",
                             "-f",          "lavfi",     "-i",   "sine=f=440:sample_rate=48000",
                             "-t",          "4",         "-c:v", "libx264",
                             "-preset",     "ultrafast", "-bf",  "2",
                             "-g",          "50",        "-c:a", "aac",
                             "-b:a",        "32k",       "-f",   "mpegts",
                             whole.string()}));
  const std::string bytes = aro::test::read_file(whole);
  mm::MediaProbe undamaged;
  ASSERT_EQ(undamaged.probe(whole.string()), 0);
  const std::vector<Pes_Times> pictures = pes_times(bytes, 0xe0);
  const std::vector<Pes_Times> sound = pes_times(bytes, 0xc0);
  ASSERT_GE(pictures.size(), 100u);
  ASSERT_GE(sound.size(), 8u);
  struct Flip_Case {
    const char* name;
    size_t at;  // the time's first byte
  };
  const Flip_Case cases[] = {
      {"a picture's pts", pictures[40].pts},
      {"a picture's dts", pictures[40].dts},
      {"a picture's pts, at the key picture", pictures[50].pts},
      {"the sound's time", sound[5].pts},
  };
  for (const Flip_Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.at, 0u);
    std::string damaged = bytes;
    // The time's second byte holds its bits 29 to 22.
    damaged[c.at + 1] = static_cast<char>(damaged[c.at + 1] ^ 1);
    const fs::path file = folder / "damaged.ts";
    aro::test::write_file(file, damaged);
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(file.string()), 0);
    EXPECT_EQ(probe.first_join_us, mm::MEDIA_NO_TIME);
    EXPECT_NEAR(probe.duration_us, undamaged.duration_us, 100000);
    EXPECT_NEAR(probe.video_duration_us, undamaged.video_duration_us, 100000);
    EXPECT_NEAR(probe.audio_duration_us, undamaged.audio_duration_us, 100000);
  }
}

TEST(MediaProbe, PictureGetsTheProcessWideShowingTime) {
  mm::set_default_picture_duration_us(2500000);
  mm::MediaProbe probe;
  const int result = probe.probe(fixture("still.jpg").string());
  mm::set_default_picture_duration_us(mm::PICTURE_DURATION_US);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(probe.duration_us, 2500000);
}

// The probe says the shape of the pictures' pixels, by which the project's
// size is chosen: the container's or the coder's; 4:3 for an untagged
// 720 x 576 or 720 x 480 video; square for an untagged still picture of
// that size.
TEST(MediaProbe, TellsTheShapeOfThePixels) {
  const struct {
    const char* name;
    const char* picture;
    std::vector<std::string> coder;
    AVRational shape;
  } cases[] = {
      {"hdv_1440.ts",
       "testsrc=size=1440x1080:rate=25:duration=1,setsar=4/3",
       {"-c:v", "mpeg2video", "-f", "mpegts"},
       {4, 3}},
      {"dvd_16_9.mkv",
       "testsrc=size=720x576:rate=25:duration=1,setsar=64/45",
       {"-c:v", "libx264", "-preset", "ultrafast"},
       {64, 45}},
      {"untagged_pal.mp4",
       "testsrc=size=720x576:rate=25:duration=1,setsar=0",
       {"-c:v", "libx264", "-preset", "ultrafast"},
       {16, 15}},
      {"untagged_ntsc.mp4",
       "testsrc=size=720x480:rate=25:duration=1,setsar=0",
       {"-c:v", "libx264", "-preset", "ultrafast"},
       {8, 9}},
      {"untagged_pal.png", "testsrc=size=720x576,setsar=0", {"-frames:v", "1"}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = aro::test::cached_fixture(c.name, [&c](const fs::path& out) {
      std::vector<std::string> args = {"-f", "lavfi", "-i", c.picture};
      args.insert(args.end(), c.coder.begin(), c.coder.end());
      args.push_back(out.string());
      return aro::test::run_ffmpeg(args);
    });
    ASSERT_FALSE(file.empty());
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(file.string()), 0);
    EXPECT_EQ(probe.pixel_shape().num, c.shape.num);
    EXPECT_EQ(probe.pixel_shape().den, c.shape.den);
  }
}

TEST(MediaProbe, FilterSourceKeepsItsKind) {
  mm::MediaProbe probe;
  probe.media_kind = mm::MEDIA_KIND_LAVFI;
  ASSERT_EQ(probe.probe("testsrc=size=32x16:rate=10:duration=3"), 0);
  EXPECT_EQ(probe.media_kind, mm::MEDIA_KIND_LAVFI);
  EXPECT_TRUE(probe.has_video);
  EXPECT_EQ(probe.width, 32);
  EXPECT_EQ(probe.file_size, 0);
}

// A still picture whose header is broken gives no picture size; it is no
// usable picture and the probe says so, for every way the header can break.
TEST(MediaProbe, PictureWithABrokenHeaderFails) {
  const fs::path folder = aro::test::make_temp_subdir("broken-header");
  const std::string png = aro::test::read_file(fixture("still.png"));
  const std::string jpg = aro::test::read_file(fixture("still.jpg"));
  ASSERT_GT(png.size(), 33u);
  ASSERT_GT(jpg.size(), 200u);
  // PNG: the IHDR chunk's width and height follow the signature and the
  // chunk's length and type.
  std::string png_zero_size = png;
  std::fill_n(png_zero_size.begin() + 16, 8, '\0');
  std::string png_header_only = png.substr(0, 33);
  // JPEG: the frame header (FFC0) holds the height and width after the
  // precision byte.
  std::string jpg_zero_size = jpg;
  const size_t sof = jpg_zero_size.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  std::fill_n(jpg_zero_size.begin() + static_cast<ptrdiff_t>(sof) + 5, 4, '\0');
  std::string jpg_header_only = jpg.substr(0, sof);
  const struct {
    const char* name;
    const std::string& bytes;
  } cases[] = {{"zero_size.png", png_zero_size},
               {"header_only.png", png_header_only},
               {"zero_size.jpg", jpg_zero_size},
               {"header_only.jpg", jpg_header_only}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aro::test::write_file(folder / c.name, c.bytes);
    mm::MediaProbe probe;
    const int result = probe.probe((folder / c.name).string());
    EXPECT_LT(result, 0) << probe.width << "x" << probe.height;
  }
}

TEST(MediaProbe, UnusableInputsFailWithoutCrashing) {
  const fs::path folder = aro::test::make_temp_subdir("bad");
  aro::test::write_file(folder / "text.mp4", "this is not a movie, only some words\n");
  aro::test::write_file(folder / "empty.mp4", "");
  std::string truncated = aro::test::read_file(fixture("still.png"));
  truncated.resize(truncated.size() / 3);
  aro::test::write_file(folder / "broken.png", truncated);

  for (const char* name : {"text.mp4", "empty.mp4", "missing.mp4"}) {
    SCOPED_TRACE(name);
    mm::MediaProbe probe;
    EXPECT_LT(probe.probe((folder / name).string()), 0);
    EXPECT_NE(probe.media_kind, mm::MEDIA_KIND_VIDEO);
  }
  mm::MediaProbe missing;
  missing.probe((folder / "missing.mp4").string());
  EXPECT_EQ(missing.file_size, 0);

  // A picture with a cut-off body may still be recognised from its header;
  // it must only not crash or hang.
  mm::MediaProbe broken;
  broken.probe((folder / "broken.png").string());
}

// An AVI whose download stopped before its index: it lasts as long as the
// packets it still holds, as the file's reader finds them one by one.
TEST(MediaProbe, AnAviCutOffBeforeItsIndexLastsAsLongAsItsPackets) {
  const fs::path file = aro::test::cached_fixture("cut_download2.avi", [](const fs::path& out) {
    if (!aro::test::run_ffmpeg(
            {"-f",   "lavfi",      "-i",        "testsrc2=size=160x120:rate=25:duration=4",
             "-f",   "lavfi",      "-i",        "sine=sample_rate=44100:duration=4",
             "-c:v", "mpeg4",      "-bf",       "2",
             "-q:v", "4",          "-g",        "50",
             "-c:a", "libmp3lame", "-b:a",      "32k",
             "-ac",  "2",          out.string()}))
      return false;
    std::string bytes = aro::test::read_file(out);
    bytes.resize(bytes.size() * 6 / 10);
    aro::test::write_file(out, bytes);
    return true;
  });
  ASSERT_FALSE(file.empty());
  // The end of the last packet of each stream, read through to the file's end.
  AVFormatContext* input = nullptr;
  ASSERT_EQ(avformat_open_input(&input, file.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
  int64_t packets_end_us = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input, packet) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at != AV_NOPTS_VALUE)
      packets_end_us = std::max(
          packets_end_us,
          av_rescale_q(at + packet->duration, stream->time_base, AVRational{1, AV_TIME_BASE}));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  ASSERT_GT(packets_end_us, 2000000);

  mm::MediaProbe probe;
  ASSERT_EQ(probe.probe(file.string()), 0);
  EXPECT_NEAR(static_cast<double>(probe.duration_us), static_cast<double>(packets_end_us), 50000.0)
      << "pictures " << probe.video_duration_us << " us, sound " << probe.audio_duration_us
      << " us, listed " << probe.listed_duration_us << " us";
}

}  // namespace
