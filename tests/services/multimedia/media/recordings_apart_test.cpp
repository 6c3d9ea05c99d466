// Recordings joined into a transport stream whose streams a reading of the
// bytes before cannot take (another picture or sound codec, other PIDs)
// are found at the add and read apart: where each such recording begins in
// the bytes (its program tables), and its pictures' places and end. A
// recording whose pictures no decoder takes marks the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/crc.h>
}

#include "services/multimedia/media/joined_places.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

// ----- at the add ---------------------------------------------------------------

// A recording of 3 s as MPEG-TS, AAC sound and pictures as `codec` (with
// its options; they may set the sound and the muxer's too).
bool make_recording(const fs::path& out, const std::vector<std::string>& codec) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                   "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                                   "-t", "3",     "-g", "50"};
  args.insert(args.end(), {"-c:a", "aac"});
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), {"-f", "mpegts", out.string()});
  return aro::test::run_ffmpeg(args);
}

fs::path recording(const std::string& name, const std::vector<std::string>& codec) {
  return aro::test::cached_fixture(name,
                                   [&](const fs::path& out) { return make_recording(out, codec); });
}

// The two recordings joined byte for byte, and the first one's file.
struct Joined {
  fs::path file;
  fs::path first;
};

Joined joined(const std::string& name, const std::vector<std::string>& second) {
  Joined made;
  made.first = recording("apart_h264.ts", {"-c:v", "libx264", "-preset", "ultrafast"});
  const fs::path later = recording(name + ".second.ts", second);
  if (made.first.empty() || later.empty()) return made;
  made.file = aro::test::cached_fixture(name, [&](const fs::path& out) {
    aro::test::write_file(out, aro::test::read_file(made.first) + aro::test::read_file(later));
    return true;
  });
  return made;
}

class Recordings_Apart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  }
};

// The add finds the second recording's first byte (its program table, one
// packet after its service table) and its clock, and the pictures end with
// it, its key pictures among the places to start from. Without it, the
// pictures ended with the first recording, and no place lay in the second.
TEST_F(Recordings_Apart, TheAddFindsWhereTheMpeg2RecordingBeginsAndItsPictures) {
  const std::vector<std::string> mpeg2 = {"-c:v", "mpeg2video", "-bf", "2"};
  std::vector<std::string> new_pid = mpeg2;
  new_pid.insert(new_pid.end(), {"-streamid", "0:512"});
  for (const auto& [name, second] :
       {std::pair{"apart_same_pid.ts", mpeg2}, std::pair{"apart_new_pid.ts", new_pid}}) {
    SCOPED_TRACE(name);
    const Joined j = joined(name, second);
    ASSERT_FALSE(j.file.empty());
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(j.file.string()), 0);
    EXPECT_NEAR(probe.video_duration_us, 6000000, 150000);
    EXPECT_FALSE(probe.damaged);
    const mm::Joined_Places* places = probe.joined_places.get();
    ASSERT_NE(places, nullptr);
    ASSERT_EQ(places->readings().size(), 1u);
    const mm::Joined_Places::Place reading = places->readings().front();
    // The second recording's bytes begin with its service table, then its
    // program table.
    EXPECT_EQ(reading.pos, static_cast<int64_t>(fs::file_size(j.first)) + 188);
    // The later key picture of the second recording (2 s into it) is a place.
    mm::Joined_Places::Place place;
    ASSERT_TRUE(places->before(probe.start_us + 5500000, true, false, place));
    EXPECT_GT(place.pos, reading.pos);
    EXPECT_EQ(place.offset_us, reading.offset_us);
    EXPECT_NEAR(static_cast<double>(place.at_us - reading.at_us), 2000000, 100000);
  }
}

// Each change a camera or a recorder makes where one recording ends and the
// next begins, the clock running on: the second recording is read apart
// from its program table on, and the file is as long as both. Before, the
// add listed the first recording's length (a new table version with new
// PIDs, H.264 then HEVC), or marked the file damaged (AAC then AC-3, the
// same PID from H.264 to MPEG-2).
TEST_F(Recordings_Apart, EveryChangeOfStreamsIsReadApartFromItsTables) {
  struct Case {
    const char* name;
    std::vector<std::string> second;
  };
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> running_on = {"-output_ts_offset", "3"};
  const Case cases[] = {
      {"apart_mpeg2_running_on.ts", with({"-c:v", "mpeg2video", "-bf", "2"}, running_on)},
      {"apart_hevc_running_on.ts",
       with({"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error"},
            running_on)},
      {"apart_ac3.ts", with(h264, {"-c:a", "ac3"})},
      {"apart_new_pids_running_on.ts",
       with(with(h264, {"-streamid", "0:768", "-streamid", "1:769", "-tables_version", "1"}),
            running_on)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Joined j = joined(c.name, c.second);
    ASSERT_FALSE(j.file.empty());
    mm::MediaProbe probe;
    ASSERT_EQ(probe.probe(j.file.string()), 0);
    EXPECT_NEAR(probe.duration_us, 6000000, 150000);
    EXPECT_NEAR(probe.video_duration_us, 6000000, 150000);
    EXPECT_NEAR(probe.audio_duration_us, 6000000, 150000);
    EXPECT_FALSE(probe.damaged);
    const mm::Joined_Places* places = probe.joined_places.get();
    ASSERT_NE(places, nullptr);
    ASSERT_EQ(places->readings().size(), 1u);
    EXPECT_EQ(places->readings().front().pos, static_cast<int64_t>(fs::file_size(j.first)) + 188);
  }
}

// The second recording's pictures in a codec no decoder here takes (its
// program table's type rewritten to AVS2's, the table's CRC made anew): the
// file
// is taken at what decodes, marked, its pictures ending where that
// recording begins while its sound goes on. It was accepted unmarked, with
// the first recording's last picture held over the second.
TEST_F(Recordings_Apart, PicturesNoDecoderTakesMarkTheFile) {
  const Joined j = joined("apart_h264_twice.ts", {"-c:v", "libx264", "-preset", "ultrafast"});
  ASSERT_FALSE(j.file.empty());
  std::string bytes = aro::test::read_file(j.file);
  const size_t second = static_cast<size_t>(fs::file_size(j.first));
  int rewritten = 0;
  for (size_t at = second; at + 188 <= bytes.size(); at += 188) {
    auto* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
    // The program table (PID 0x1000) of the second recording.
    if (p[0] != 0x47 || (((p[1] & 0x1f) << 8) | p[2]) != 0x1000 || (p[1] & 0x40) == 0) continue;
    uint8_t* section = p + 5 + p[4];
    const size_t length = 3 + (((section[1] & 0x0f) << 8) | section[2]);
    const size_t streams = 12 + (((section[10] & 0x0f) << 8) | section[11]);
    for (size_t s = streams; s + 5 <= length - 4;
         s += 5 + (((section[s + 3] & 0x0f) << 8) | section[s + 4])) {
      if (section[s] == 0x1b) section[s] = 0xd2;
    }
    const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), UINT32_MAX, section, length - 4);
    for (int i = 0; i < 4; ++i) section[length - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    ++rewritten;
  }
  ASSERT_GT(rewritten, 0);
  const fs::path file = aro::test::make_temp_subdir("apart_unknown") / "unknown_second.ts";
  aro::test::write_file(file, bytes);
  mm::MediaProbe probe;
  ASSERT_EQ(probe.probe(file.string()), 0);
  EXPECT_TRUE(probe.damaged);
  EXPECT_NEAR(probe.duration_us, 6000000, 150000);
  EXPECT_NEAR(probe.audio_duration_us, 6000000, 150000);
  EXPECT_NEAR(probe.video_duration_us, 3000000, 150000);
  EXPECT_NEAR(probe.listed_duration_us, 6000000, 150000);
}

}  // namespace
