#include "services/multimedia/media/joined_places.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "services/multimedia/media/timestamp_joins.h"

namespace mm = mev::svc::multimedia;

namespace {

constexpr AVRational MPEG_TS{1, 90000};
constexpr int64_t PICTURE = 3600;  // 40 ms at 90 kHz
constexpr int64_t SOUND = 1920;    // 1024 samples at 48 kHz
constexpr int VIDEO = 0;
constexpr int AUDIO = 1;

struct Packet {
  int stream;
  int64_t dts;  // on the recording's own clock
  int64_t pos;
  bool key;
};

// One recording of length_s from its own clock's start: a key picture every
// second, sound beside the pictures (none when without_sound), in the order
// of their times, at positions from pos on.
void record(std::vector<Packet>& file, double length_s, bool with_sound) {
  int64_t pos = file.empty() ? 0 : file.back().pos + 188;
  const int64_t end = static_cast<int64_t>(length_s * 90000);
  int64_t picture = 0;
  int64_t sound = 0;
  while (picture < end || (with_sound && sound < end)) {
    if (!with_sound || picture <= sound) {
      file.push_back({VIDEO, picture, pos, picture % 90000 == 0});
      picture += PICTURE;
    } else {
      file.push_back({AUDIO, sound, pos, true});
      sound += SOUND;
    }
    pos += 188;
  }
}

// Reads the packets from the first at or after pos on, on the one clock
// from offset_us, as a pass does; the times (µs) each packet of the file
// gets (NO_TIME for those not read), and the places noted on the way.
std::vector<int64_t> read_from(const std::vector<Packet>& file, int64_t pos, int64_t offset_us,
                               mm::Joined_Places* places = nullptr) {
  mm::Timestamp_Joins joins;
  joins.start_at(offset_us);
  std::vector<int64_t> times(file.size(), mm::Timestamp_Joins::NO_TIME);
  AVPacket* packet = av_packet_alloc();
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i].pos < pos) continue;
    av_packet_unref(packet);
    packet->stream_index = file[i].stream;
    packet->dts = packet->pts = file[i].dts;
    packet->duration = file[i].stream == VIDEO ? PICTURE : SOUND;
    packet->pos = file[i].pos;
    packet->flags = file[i].key ? AV_PKT_FLAG_KEY : 0;
    joins.follow(packet, MPEG_TS);
    if (places != nullptr)
      places->note(packet, MPEG_TS, file[i].stream == VIDEO, joins.offset_us());
    times[i] = packet->dts * 100 / 9;
  }
  av_packet_free(&packet);
  return times;
}

}  // namespace

// A pass that starts at any time of a file of joined recordings reads, from
// the place noted before that time, every packet at or after it, each on the
// same one clock as a reading of the whole file puts it.
TEST(JoinedPlaces, AReadingFromThePlaceBeforeATimeGivesItsPacketsOnTheOneClock) {
  struct Case {
    const char* name;
    bool first_has_sound;
  };
  for (const Case& c : {Case{"both_with_sound", true}, Case{"sound_from_the_second", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<Packet> file;
    record(file, 4.0, c.first_has_sound);
    record(file, 4.0, true);
    mm::Joined_Places places;
    const std::vector<int64_t> whole = read_from(file, 0, 0, &places);
    ASSERT_FALSE(places.empty());
    for (const double at_s : {0.5, 2.5, 3.98, 4.0, 4.5, 6.5, 7.9}) {
      SCOPED_TRACE(at_s);
      const int64_t at_us = static_cast<int64_t>(at_s * 1e6);
      mm::Joined_Places::Place place;
      ASSERT_TRUE(places.before(at_us, true, true, place));
      const std::vector<int64_t> part = read_from(file, place.pos, place.offset_us);
      for (size_t i = 0; i < file.size(); ++i) {
        if (whole[i] < at_us) continue;
        ASSERT_EQ(part[i], whole[i]) << "packet " << i << " of stream " << file[i].stream;
      }
    }
  }
}

TEST(JoinedPlaces, ATimeBeforeTheFirstKeyPictureIsReadFromTheFilesStart) {
  std::vector<Packet> file;
  record(file, 2.0, true);
  record(file, 2.0, true);
  mm::Joined_Places places;
  read_from(file, 0, 0, &places);
  mm::Joined_Places::Place place;
  EXPECT_FALSE(places.before(-1, true, true, place));
  EXPECT_TRUE(places.before(0, true, true, place));
  EXPECT_EQ(place.pos, 0);
}

namespace {

// A place noted at (at_us, pos) for pictures (a key picture) or sound.
void note_at(mm::Joined_Places& places, bool picture, int64_t at_us, int64_t pos) {
  AVPacket* packet = av_packet_alloc();
  packet->pts = packet->dts = at_us * 9 / 100;
  packet->pos = pos;
  packet->flags = AV_PKT_FLAG_KEY;
  places.note(packet, MPEG_TS, picture, 0);
  av_packet_free(&packet);
}

}  // namespace

// Pictures that begin after the time asked for, their first key picture
// stored ahead of sound that begins before it: the reading starts at that
// key picture, before the sound's place, so that both are read. Without
// taking the stream's first place, the reading started at the sound's and
// lost the first pictures.
TEST(JoinedPlaces, AStreamWithoutAPlaceByTheTimeIsReadFromItsFirstPlace) {
  mm::Joined_Places places;
  note_at(places, true, 1000000, 500);
  note_at(places, false, 200000, 1000);
  note_at(places, false, 1400000, 9000);
  mm::Joined_Places::Place place;
  ASSERT_TRUE(places.before(600000, true, true, place));
  EXPECT_EQ(place.pos, 500);
  // The sound alone is read from its own place.
  ASSERT_TRUE(places.before(600000, false, true, place));
  EXPECT_EQ(place.pos, 1000);
}

// Either stream without a place by the time asked for begins after it: the
// reading starts at that stream's first place where it lies before the
// other's (pictures, or sound, stored ahead of the other stream's place),
// else at the other's.
TEST(JoinedPlaces, EachStreamWithoutAPlaceByTheTimeTakesItsFirstPlace) {
  struct Case {
    const char* name;
    int64_t picture_us, picture_pos;  // the pictures' one place
    int64_t sound_us, sound_pos;      // the sound's one place
    int64_t expected_pos;             // asked for at 600 ms, both streams
  };
  const Case cases[] = {
      {"pictures_begin_later_stored_first", 1000000, 500, 200000, 1000, 500},
      {"pictures_begin_later_stored_after", 1000000, 2000, 200000, 1000, 1000},
      {"sound_begins_later_stored_first", 200000, 1000, 1000000, 500, 500},
      {"sound_begins_later_stored_after", 200000, 1000, 1000000, 2000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mm::Joined_Places places;
    note_at(places, true, c.picture_us, c.picture_pos);
    note_at(places, false, c.sound_us, c.sound_pos);
    mm::Joined_Places::Place place;
    ASSERT_TRUE(places.before(600000, true, true, place));
    EXPECT_EQ(place.pos, c.expected_pos);
  }
}

// Where each recording of a file begins: a position tells the recording
// whose bytes hold it.
TEST(JoinedPlaces, APositionLiesInTheRecordingThatBeganLastBeforeIt) {
  mm::Joined_Places places;
  EXPECT_EQ(places.recording_at(100), -1);
  places.add_recording({0, 0, 0});
  places.add_recording({4000000, 5000, 3000000});
  places.add_recording({8000000, 9000, 6000000});
  EXPECT_EQ(places.recording_at(-1), -1);
  EXPECT_EQ(places.recording_at(0), 0);
  EXPECT_EQ(places.recording_at(4999), 0);
  EXPECT_EQ(places.recording_at(5000), 1);
  EXPECT_EQ(places.recording_at(100000), 2);
}
