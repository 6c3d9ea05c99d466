// Recordings joined into a transport stream whose pictures the reading of
// the whole file cannot decode (MPEG-2 after H.264, on the same PID or a new
// one) are found at the add and read apart: where each such recording
// begins in the bytes (its program tables), and its pictures' places and
// end, as a reading of that part of the file finds them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "services/multimedia/media/joined_places.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/media/transport_recording_start.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

// ----- where a recording begins in the bytes ---------------------------------

constexpr int PAT = 0x0000;
constexpr int SDT = 0x0011;
constexpr int PMT = 0x1000;
constexpr int PICTURES = 0x0100;
constexpr int SOUND = 0x0101;

// TS packets of the PIDs given, each `size` bytes (188, or 192 with the
// Blu-ray prefix after the packet, as the reader steps over it).
std::vector<uint8_t> packets(const std::vector<int>& pids, int size) {
  std::vector<uint8_t> bytes;
  for (const int pid : pids) {
    std::vector<uint8_t> packet(size, 0xff);
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>((pid >> 8) & 0x1f);
    packet[2] = static_cast<uint8_t>(pid & 0xff);
    packet[3] = 0x10;
    bytes.insert(bytes.end(), packet.begin(), packet.end());
  }
  return bytes;
}

TEST(Transport_Recording_Start, IsTheProgramTableNearestBeforeTheFirstPacketWithOnlyTablesBetween) {
  struct Case {
    const char* name;
    std::vector<int> pids;
    int first;     // the packet at the recording's first packet of pictures or sound
    int expected;  // the packet found; -1: none
  };
  const Case cases[] = {
      {"tables before the pictures", {PICTURES, SOUND, SDT, PAT, PMT, PICTURES}, 5, 3},
      {"the sound's first", {SOUND, PICTURES, PAT, PMT, SOUND, PICTURES}, 4, 2},
      {"the recording before ends with its tables",
       {PICTURES, PAT, PMT, SDT, PAT, PMT, PICTURES},
       6,
       4},
      {"pictures between the table and the packet", {PAT, PMT, PICTURES, SOUND}, 3, -1},
      {"no table at all", {PICTURES, SOUND, PICTURES}, 2, -1},
      {"the file's first packet", {PICTURES, SOUND}, 0, -1},
  };
  for (const int size : {188, 192}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in packets of " + std::to_string(size));
      const std::vector<uint8_t> bytes = packets(c.pids, size);
      const int64_t found =
          mm::transport_recording_start(bytes.data(), static_cast<int64_t>(bytes.size()),
                                        int64_t{c.first} * size, {PICTURES, SOUND});
      EXPECT_EQ(found, c.expected < 0 ? -1 : int64_t{c.expected} * size);
    }
  }
}

TEST(Transport_Recording_Start, BytesThatAreNoTransportStreamFindNothing) {
  const std::vector<uint8_t> zeros(188 * 4, 0);
  EXPECT_EQ(mm::transport_recording_start(zeros.data(), 188 * 4, 188 * 3, {PICTURES}), -1);
  std::vector<uint8_t> bytes = packets({PAT, PMT, PICTURES}, 188);
  // A lost sync byte on the way back.
  bytes[188] = 0;
  EXPECT_EQ(mm::transport_recording_start(bytes.data(), 188 * 3, 188 * 2, {PICTURES}), -1);
  // Positions outside the bytes.
  EXPECT_EQ(mm::transport_recording_start(bytes.data(), 188 * 3, 188 * 3, {PICTURES}), -1);
  EXPECT_EQ(mm::transport_recording_start(bytes.data(), 188 * 3, -188, {PICTURES}), -1);
  EXPECT_EQ(mm::transport_recording_start(nullptr, 0, 0, {PICTURES}), -1);
}

// ----- the places of pictures read apart --------------------------------------

TEST(Joined_Places_Apart, ThePicturesFromAPlaceOnAreThoseOfThePartsReading) {
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  const auto note = [&](mm::Joined_Places& places, int64_t at_us, int64_t pos, int64_t offset) {
    packet->pts = packet->dts = at_us;
    packet->pos = pos;
    packet->flags = AV_PKT_FLAG_KEY;
    places.note(packet, AVRational{1, 1000000}, true, offset);
  };
  mm::Joined_Places whole;
  note(whole, 0, 0, 0);
  note(whole, 2000000, 5000, 0);
  note(whole, 3500000, 9000, 3000000);  // a key picture misread in the later recording
  mm::Joined_Places part;
  note(part, 3000000, 8000, 3000000);
  note(part, 5000000, 12000, 3000000);
  whole.take_pictures_from(8000, part);
  mm::Joined_Places::Place place;
  ASSERT_TRUE(whole.before(3600000, true, false, place));
  EXPECT_EQ(place, (mm::Joined_Places::Place{3000000, 8000, 3000000}));
  ASSERT_TRUE(whole.before(6000000, true, false, place));
  EXPECT_EQ(place.pos, 12000);
  ASSERT_TRUE(whole.before(2500000, true, false, place));
  EXPECT_EQ(place.pos, 5000);
  av_packet_free(&packet);
}

// ----- at the add ---------------------------------------------------------------

// A recording of 3 s as MPEG-TS: H.264, or MPEG-2 with `extra` options.
bool make_recording(const fs::path& out, const std::vector<std::string>& codec) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                   "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                                   "-t", "3",     "-g", "50"};
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), {"-c:a", "aac", "-f", "mpegts", out.string()});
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

}  // namespace
