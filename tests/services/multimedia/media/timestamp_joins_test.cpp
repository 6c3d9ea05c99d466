#include "services/multimedia/media/timestamp_joins.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

namespace mm = mev::svc::multimedia;

namespace {

constexpr AVRational MPEG_TS{1, 90000};
constexpr int64_t FRAME = 3600;  // 40 ms at 90 kHz

// One stream's packets, a frame apart from start on, each lasting a frame.
std::vector<int64_t> frames(int64_t start, int count) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) times.push_back(start + i * FRAME);
  return times;
}

struct Followed {
  std::vector<int64_t> dts;  // as the packets left follow()
  int joins = 0;
  int64_t first_join_us = mm::Timestamp_Joins::NO_TIME;
  int64_t end_us = mm::Timestamp_Joins::NO_TIME;
};

Followed follow_all(const std::vector<int64_t>& times) {
  mm::Timestamp_Joins joins;
  Followed followed;
  AVPacket* packet = av_packet_alloc();
  for (const int64_t t : times) {
    av_packet_unref(packet);
    packet->stream_index = 0;
    packet->dts = packet->pts = t;
    packet->duration = FRAME;
    joins.follow(packet, MPEG_TS);
    EXPECT_EQ(packet->pts, packet->dts);
    followed.dts.push_back(packet->dts);
  }
  av_packet_free(&packet);
  followed.joins = joins.joins();
  followed.first_join_us = joins.first_join_us();
  followed.end_us = joins.end_us(0);
  return followed;
}

std::vector<int64_t> joined(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(TimestampJoins, ASecondRecordingGoesOnWhereTheFirstEnded) {
  // 4 s, then a recording whose clock starts again at 0.
  const Followed followed = follow_all(joined(frames(0, 100), frames(0, 100)));
  EXPECT_EQ(followed.dts, frames(0, 200));
  EXPECT_EQ(followed.joins, 1);
  EXPECT_EQ(followed.first_join_us, 4000000);
  EXPECT_EQ(followed.end_us, 8000000);
}

// A damaged packet header can hold any time at all: such a packet is left
// as it is and moves no clock, where the sums of its time overflowed and
// shifted every packet after it. Times from just past 2^53 µs (some 285
// years) on are damage, also those the clock could still be moved by.
TEST(TimestampJoins, TimesNoRecordingGivesAreLeftAsTheyAre) {
  // 2^53 µs and a second more, in ticks of 90 kHz.
  constexpr int64_t kBeyond = ((int64_t{1} << 53) + 1000000) / 1000000 * 90000;
  for (const int64_t damaged : {INT64_MAX, INT64_MAX - FRAME, INT64_MIN + 1, int64_t{1} << 58,
                                kBeyond, -kBeyond, 3 * kBeyond}) {
    SCOPED_TRACE(damaged);
    std::vector<int64_t> times = frames(0, 50);
    times.push_back(damaged);
    times = joined(times, frames(50 * FRAME, 50));
    const Followed followed = follow_all(times);
    EXPECT_EQ(followed.dts, times);
    EXPECT_EQ(followed.joins, 0);
    EXPECT_EQ(followed.first_join_us, mm::Timestamp_Joins::NO_TIME);
    EXPECT_EQ(followed.end_us, 4000000);
  }
}

// A parser hands on a stream's last frames only when that stream's next
// packet comes (AC-3 in MPEG-TS: one packet of data holds several frames),
// so the first recording's last frames of sound are read after the second
// recording's first pictures. They belong to the first recording, whose
// clock they keep: they are no leap of the sound, and the second
// recording's sound that follows them is no step back.
TEST(TimestampJoins, FramesReadAfterAJoinWhoseDataLiesBeforeItKeepTheirRecordingsClock) {
  constexpr int VIDEO = 0;
  constexpr int AUDIO = 1;
  constexpr int64_t SOUND = 2880;  // 32 ms at 90 kHz: one AC-3 frame at 48 kHz
  constexpr int64_t END = 360000;  // 4 s at 90 kHz
  struct Read {
    int stream;
    int64_t dts;       // on the recording's own clock
    int64_t pos;       // -1: split off the stream's packet before
    int64_t expected;  // on the one clock
  };
  // The first recording's pictures end at 4 s, its sound at 3.968 s; the
  // second's clock starts again at 0.
  const std::vector<Read> reads = {
      {VIDEO, END - 2 * FRAME, 1000, END - 2 * FRAME},
      {AUDIO, END - 4 * SOUND, 1188, END - 4 * SOUND},
      {AUDIO, END - 3 * SOUND, -1, END - 3 * SOUND},
      {VIDEO, END - FRAME, 1376, END - FRAME},
      {VIDEO, 0, 1564, END},  // the second recording
      {VIDEO, FRAME, 1752, END + FRAME},
      {AUDIO, END - 2 * SOUND, -1, END - 2 * SOUND},  // the first's
      {AUDIO, END - SOUND, -1, END - SOUND},
      {AUDIO, 0, 1940, END},  // the second's
      {AUDIO, SOUND, -1, END + SOUND},
      {VIDEO, 2 * FRAME, 2128, END + 2 * FRAME},
      {AUDIO, 2 * SOUND, 2316, END + 2 * SOUND},
  };
  mm::Timestamp_Joins joins;
  AVPacket* packet = av_packet_alloc();
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    av_packet_unref(packet);
    packet->stream_index = reads[i].stream;
    packet->dts = packet->pts = reads[i].dts;
    packet->duration = reads[i].stream == VIDEO ? FRAME : SOUND;
    packet->pos = reads[i].pos;
    joins.follow(packet, MPEG_TS);
    EXPECT_EQ(packet->dts, reads[i].expected);
  }
  av_packet_free(&packet);
  EXPECT_EQ(joins.joins(), 1);
  EXPECT_EQ(joins.first_join_us(), 4000000);
  EXPECT_EQ(joins.end_us(AUDIO), 4000000 + 3 * 32000);
}

// MPEG-TS hands on a picture only when its whole data has come, so the
// sound of the second recording can be read before its first pictures,
// whose data lies before that sound. They are the second recording's: on
// the clock before they would step back.
TEST(TimestampJoins, PicturesReadAfterTheSoundThatFoundTheJoinGoOnTheNewClock) {
  constexpr int VIDEO = 0;
  constexpr int AUDIO = 1;
  constexpr int64_t SOUND = 2160;  // 24 ms at 90 kHz: one MP2 frame at 48 kHz
  constexpr int64_t END = 135000;  // 1.5 s at 90 kHz
  const std::vector<std::array<int64_t, 4>> reads = {
      // stream, dts on the recording's own clock, pos, dts on the one clock
      {VIDEO, END - FRAME, 1000, END - FRAME},
      {AUDIO, END - SOUND, 1376, END - SOUND},
      {AUDIO, 0, 2316, END},  // the second recording's first sound
      {VIDEO, 0, 1564, END},  // its first picture, stored before that sound
      {AUDIO, SOUND, -1, END + SOUND},
      {VIDEO, FRAME, 2128, END + FRAME},
  };
  mm::Timestamp_Joins joins;
  AVPacket* packet = av_packet_alloc();
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    av_packet_unref(packet);
    packet->stream_index = static_cast<int>(reads[i][0]);
    packet->dts = packet->pts = reads[i][1];
    packet->duration = reads[i][0] == VIDEO ? FRAME : SOUND;
    packet->pos = reads[i][2];
    joins.follow(packet, MPEG_TS);
    EXPECT_EQ(packet->dts, reads[i][3]);
  }
  av_packet_free(&packet);
  EXPECT_EQ(joins.joins(), 1);
}

// A stream whose codec changes part-way (H.264, then MPEG-2 pictures on the
// same PID, read by the H.264 parser) gives its packets durations that can
// be anything. A packet that comes after its stream's last one is no step
// back, however long the one before claimed to last.
TEST(TimestampJoins, ADurationClaimedTooLongFindsNoJoin) {
  mm::Timestamp_Joins joins;
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; i < 50; ++i) {
    av_packet_unref(packet);
    packet->stream_index = 0;
    packet->dts = packet->pts = i * FRAME;
    packet->duration = i % 5 == 4 ? 82288 : FRAME;  // some claim 0.91 s
    joins.follow(packet, MPEG_TS);
    EXPECT_EQ(packet->dts, i * FRAME) << i;
  }
  av_packet_free(&packet);
  EXPECT_EQ(joins.joins(), 0);
}

// A bit flipped in one packet's header gives it a time far from its
// stream's, in one stamp or in both: no join (the ffmpeg tool moves its
// clock there and straight back), the packet put where its stream goes on,
// a damaged presentation time dropped and the streams' ends where they
// were. The second stream goes on on the first clock. The reading found
// joins and took the damaged time for the stream's end.
TEST(TimestampJoins, OnePacketsDamagedTimeIsNoJoin) {
  constexpr int VIDEO = 0;
  constexpr int AUDIO = 1;
  constexpr int64_t LEAP = int64_t{1} << 22;  // bit 22 of a 33-bit time: 46.6 s
  struct Damage_Case {
    const char* name;
    int stream;
    int64_t dts_moved;
    int64_t pts_moved;
  };
  const Damage_Case cases[] = {
      {"the picture's pts", VIDEO, 0, LEAP},
      {"the picture's dts", VIDEO, LEAP, 0},
      {"both of the picture's times", VIDEO, LEAP, LEAP},
      {"the sound's time", AUDIO, LEAP, LEAP},
      {"the sound's time, back", AUDIO, -FRAME * 20, -FRAME * 20},
  };
  for (const Damage_Case& c : cases) {
    SCOPED_TRACE(c.name);
    mm::Timestamp_Joins joins;
    AVPacket* packet = av_packet_alloc();
    int64_t pos = 0;
    for (int i = 0; i < 100; ++i) {
      for (const int stream : {VIDEO, AUDIO}) {
        av_packet_unref(packet);
        packet->stream_index = stream;
        // Pictures shown two after they are decoded, as with B pictures.
        packet->dts = i * FRAME;
        packet->pts = stream == VIDEO ? packet->dts + 2 * FRAME : packet->dts;
        packet->duration = FRAME;
        packet->pos = pos += 188;
        const bool damaged = i == 40 && stream == c.stream;
        if (damaged) {
          packet->dts += c.dts_moved;
          packet->pts += c.pts_moved;
        }
        joins.follow(packet, MPEG_TS);
        EXPECT_EQ(packet->dts, i * FRAME) << i;
        if (!damaged || c.pts_moved == c.dts_moved) {
          EXPECT_EQ(packet->pts, i * FRAME + (stream == VIDEO ? 2 * FRAME : 0)) << i;
        } else if (c.pts_moved != 0) {
          EXPECT_EQ(packet->pts, AV_NOPTS_VALUE);
        }
      }
    }
    av_packet_free(&packet);
    EXPECT_EQ(joins.joins(), 0);
    EXPECT_EQ(joins.first_join_us(), mm::Timestamp_Joins::NO_TIME);
    EXPECT_EQ(joins.end_us(VIDEO), 4080000);
    EXPECT_EQ(joins.end_us(AUDIO), 4000000);
  }
}

// Pictures that begin only with a second recording are stored ahead of its
// first sound: their first packet, met well behind the first recording's
// sound, starts the second recording's clock where the sound stood. A
// stream whose first packet comes a little behind the others' (pictures
// stored after the sound they go with) is no join. Nor is a first packet
// read long after the packets stored behind it: a reader hands a picture
// on only when its stream's next one begins, and a screen recorder writes
// one every few seconds, so the sound stored after the first picture is
// read ten seconds ahead of it; the file's place tells where it stands.
TEST(TimestampJoins, AStreamFirstMetWellBehindTheOthersBeginsALaterRecording) {
  constexpr int VIDEO = 0;
  constexpr int AUDIO = 1;
  constexpr int64_t SOUND = 2160;     // 24 ms at 90 kHz
  constexpr int64_t END = 270000;     // 3 s at 90 kHz
  constexpr int64_t SPARSE = 450000;  // 5 s at 90 kHz
  struct Case {
    const char* name;
    // stream, dts on its own clock, place in the file (-1: not known), on the one clock
    std::vector<std::array<int64_t, 4>> reads;
    int joins;
  };
  const Case cases[] = {
      {"pictures with the second recording",
       {{AUDIO, END - SOUND, 1000, END - SOUND},
        {VIDEO, 0, 1188, END - SOUND},  // the second recording's first picture
        {VIDEO, FRAME, 1376, END - SOUND + FRAME},
        {AUDIO, 0, 1564, END - SOUND}},  // its first sound, as near its pictures as in the file
       1},
      {"pictures with the second recording, places not known",
       {{AUDIO, END - SOUND, -1, END - SOUND},
        {VIDEO, 0, -1, END - SOUND},
        {VIDEO, FRAME, -1, END - SOUND + FRAME},
        {AUDIO, 0, -1, END - SOUND}},
       1},
      {"pictures with the second recording, read after its sound",
       {{AUDIO, END - SOUND, 1000, END - SOUND},
        {AUDIO, 0, 1376, END},  // the second recording's sound, stored after its first picture
        {AUDIO, SOUND, 1564, END + SOUND},
        {VIDEO, 0, 1188, END},
        {VIDEO, FRAME, 1752, END + FRAME}},
       1},
      {"pictures stored a little behind the sound",
       {{AUDIO, 0, 0, 0}, {AUDIO, 20 * SOUND, 376, 20 * SOUND}, {VIDEO, 5 * SOUND, 564, 5 * SOUND}},
       0},
      {"a picture every 5 s, each read once the next begins",
       {{AUDIO, 0, 376, 0},
        {AUDIO, SPARSE, 1128, SPARSE},
        {AUDIO, 2 * SPARSE, 1880, 2 * SPARSE},
        {VIDEO, FRAME, 564, FRAME},  // stored between the first sounds
        {AUDIO, 2 * SPARSE + SOUND, 2068, 2 * SPARSE + SOUND},
        {VIDEO, SPARSE + FRAME, 1316, SPARSE + FRAME}},
       0},
      {"a picture every 5 s, the first stored ahead of all sound",
       {{AUDIO, 0, 752, 0},
        {AUDIO, 2 * SPARSE, 1880, 2 * SPARSE},
        {VIDEO, FRAME, 564, FRAME},
        {VIDEO, SPARSE + FRAME, 1316, SPARSE + FRAME}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mm::Timestamp_Joins joins;
    AVPacket* packet = av_packet_alloc();
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE(i);
      av_packet_unref(packet);
      packet->stream_index = static_cast<int>(c.reads[i][0]);
      packet->dts = packet->pts = c.reads[i][1];
      packet->duration = c.reads[i][0] == VIDEO ? FRAME : SOUND;
      packet->pos = c.reads[i][2];
      joins.follow(packet, MPEG_TS);
      EXPECT_EQ(packet->dts, c.reads[i][3]);
    }
    av_packet_free(&packet);
    EXPECT_EQ(joins.joins(), c.joins);
  }
}
