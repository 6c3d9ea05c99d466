// Where the recordings joined into a transport stream begin, found from its
// packets' headers (Transport_Walk): at a program change (other PIDs or
// codecs) with the clock running on, at a jump of the clock, each at its
// own program table; the length of sound from its frames' headers; the
// same whatever sizes the bytes come in.

#include "services/multimedia/media/transport_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/crc.h>
}

namespace mm = mev::svc::multimedia;

namespace {

constexpr int PMT = 0x1000;
constexpr int PICTURES = 0x0100;
constexpr int SOUND = 0x0101;
constexpr int SDT = 0x0011;
constexpr int H264 = 0x1b;
constexpr int MPEG2 = 0x02;
constexpr int AAC = 0x0f;
constexpr int64_t HZ = 90000;

// Transport packets as a muxer writes them: tables, PES packets whose data
// fits in one packet, and stuffing; 188 bytes each, or 192 with the 4 bytes
// an M2TS puts before each.
class Ts_Writer {
 public:
  explicit Ts_Writer(int packet_bytes = 188) : packet_bytes_(packet_bytes) {}

  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Where the next packet's sync byte will lie.
  int64_t next_pos() const { return size() + (packet_bytes_ - 188); }

  // The version sits in five bits above the "current" bit, so version 1 turns 0xc1 into 0xc3; the
  // last two bytes say that this is section 0 of 0.
  void pat(int version = 0) {
    std::vector<uint8_t> body = {0x00, 0x01, static_cast<uint8_t>(0xc1 | (version << 1)), 0, 0};
    // Program 1 is listed at the PMT's PID. A PID has 13 bits, and the three reserved bits above
    // it are set, so 0x1000 is written as 0xf0, 0x00.
    body.insert(body.end(), {0x00, 0x01, static_cast<uint8_t>(0xe0 | (PMT >> 8)), PMT & 0xff});
    section(0, 0x00, body);
  }

  void pmt(const std::vector<std::pair<int, int>>& streams, int version = 0) {
    std::vector<uint8_t> body = {0x00, 0x01, static_cast<uint8_t>(0xc1 | (version << 1)), 0, 0};
    // The first stream is named as the clock's carrier, or 0x1fff for none when the list is empty.
    // No packet written here holds a clock reference, so the times can come from the PES headers
    // alone.
    const int pcr = streams.empty() ? 0x1fff : streams.front().second;
    body.insert(body.end(),
                {static_cast<uint8_t>(0xe0 | (pcr >> 8)), static_cast<uint8_t>(pcr), 0xf0, 0x00});
    for (const auto& [type, pid] : streams)
      body.insert(body.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(0xe0 | (pid >> 8)),
                               static_cast<uint8_t>(pid), 0xf0, 0x00});
    section(PMT, 0x02, body);
  }

  // A packet of a table the walk does not read (a service table).
  void other_table(int pid = SDT) { packet(pid, true, false, std::vector<uint8_t>(1, 0xff)); }

  // A picture: an H.264 IDR picture (its sequence parameters first) or not.
  void picture(int64_t pts, int64_t dts, bool key) {
    // An access unit delimiter opens both kinds of picture. A key picture goes on with sequence
    // parameters (0x67) and an IDR slice (0x65), another with a plain slice (0x41); the slices are
    // only stubs, enough to tell the kinds apart.
    std::vector<uint8_t> data = {0, 0, 0, 1, 0x09, 0xf0};
    if (key) data.insert(data.end(), {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88});
    if (!key) data.insert(data.end(), {0, 0, 0, 1, 0x41, 0x9a});
    // The PES length stays 0, which the format allows for video: the picture then ends where the
    // next one on its PID starts.
    pes(PICTURES, 0xe0, pts, dts, data, false, key);
  }

  // `frames` AAC frames of 1024 samples at 48 kHz, in ADTS, of 20 bytes each.
  void sound(int64_t pts, int frames, int pid = SOUND) {
    // All frames must fit in one packet: the PES header takes 14 of its 184 bytes, which leaves
    // room for 8 frames of 20 bytes.
    std::vector<uint8_t> data;
    for (int i = 0; i < frames; ++i) {
      // The length counts the 7 header bytes too and is spread over header bytes: 20 gives 20 >> 3
      // = 2 in one, and its low three bits, 4, at the top of the next (0x9f).
      const int length = 20;
      const std::vector<uint8_t> header = {0xff,
                                           0xf1,
                                           0x4c,  // LC, 48 kHz
                                           0x80,
                                           static_cast<uint8_t>(length >> 3),
                                           static_cast<uint8_t>(((length & 7) << 5) | 0x1f),
                                           0xfc};
      data.insert(data.end(), header.begin(), header.end());
      data.insert(data.end(), length - header.size(), 0x21);
    }
    pes(pid, 0xc0, pts, AV_NOPTS_VALUE, data, true, false);
  }

 private:
  // The payload must be at most 184 bytes, or the unsigned subtraction below wraps. With random
  // access it must be at most 182, since the adaptation field then needs its length byte and its
  // flags byte.
  void packet(int pid, bool start, bool random_access, const std::vector<uint8_t>& payload) {
    for (int i = 0; i < packet_bytes_ - 188; ++i) bytes_.push_back(0);
    // Filling with 0xff first means that the stuffing bytes need no writing later.
    std::vector<uint8_t> p(188, 0xff);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    const size_t room = 184;
    // An adaptation field stuffs what the payload leaves.
    const size_t stuffing = room - payload.size();
    size_t at = 4;
    if (stuffing > 0 || random_access) {
      p[3] = static_cast<uint8_t>(0x30 | (counters_[pid] & 0x0f));
      // The field's length byte is itself one of the stuffed bytes and does not count itself.
      // Three sound frames make a payload of 74: stuffing 110, field 109, payload from 114 to the
      // packet's end at 188. A stuffing of 1 is a lone length byte of 0, without flags.
      const size_t field = stuffing > 0 ? stuffing - 1 : 0;
      p[4] = static_cast<uint8_t>(field);
      if (field > 0) p[5] = random_access ? 0x40 : 0x00;
      at = 5 + field;
    } else {
      p[3] = static_cast<uint8_t>(0x10 | (counters_[pid] & 0x0f));
    }
    // Every packet written here has a payload, so its PID's counter goes up each time; the header
    // keeps the low four bits.
    ++counters_[pid];
    std::copy(payload.begin(), payload.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
    bytes_.insert(bytes_.end(), p.begin(), p.end());
  }

  void section(int pid, int table, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> s = {static_cast<uint8_t>(table), 0, 0};
    s.insert(s.end(), body.begin(), body.end());
    // The section's length leaves out the three bytes up to and including itself but takes in the
    // four of the CRC. The PAT's body of 9 bytes gives 12 - 3 + 4 = 13. It has to be in place
    // before the CRC is taken over it.
    const size_t length = s.size() - 3 + 4;
    s[1] = static_cast<uint8_t>(0xb0 | (length >> 8));
    s[2] = static_cast<uint8_t>(length);
    // The media library's table gives the CRC with its bytes turned round.
    const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), UINT32_MAX, s.data(), s.size());
    // Low byte first undoes that turning, so the CRC lies in the stream in its proper order.
    s.insert(s.end(), {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                       static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)});
    // The pointer field belongs to the packet, not to the section, so it goes in after the length
    // and the CRC are done.
    s.insert(s.begin(), 0x00);  // the pointer field
    packet(pid, true, false, s);
  }

  // A time has 33 bits, written as 3, 15 and 15 with a marker bit of 1 after each group; higher
  // bits are lost. One second, 90000, with prefix 2 becomes 21 00 05 bf 21 in hex.
  static void put_time(std::vector<uint8_t>& out, int prefix, int64_t t) {
    out.push_back(static_cast<uint8_t>((prefix << 4) | (((t >> 30) & 0x07) << 1) | 1));
    out.push_back(static_cast<uint8_t>(t >> 22));
    out.push_back(static_cast<uint8_t>(((t >> 15) & 0x7f) << 1 | 1));
    out.push_back(static_cast<uint8_t>(t >> 7));
    out.push_back(static_cast<uint8_t>((t & 0x7f) << 1 | 1));
  }

  void pes(int pid, int id, int64_t pts, int64_t dts, const std::vector<uint8_t>& data,
           bool declared, bool random_access) {
    std::vector<uint8_t> head = {0, 0, 1, static_cast<uint8_t>(id), 0, 0, 0x80};
    // With a decoding time both are written, marked by prefixes 3 and 1, in 10 bytes; without it
    // the presentation time stands alone with prefix 2, in 5.
    const bool both = dts != AV_NOPTS_VALUE;
    head.push_back(both ? 0xc0 : 0x80);
    head.push_back(both ? 10 : 5);
    put_time(head, both ? 3 : 2, pts);
    if (both) put_time(head, 1, dts);
    head.insert(head.end(), data.begin(), data.end());
    if (declared) {
      // The length counts what follows the first six bytes: three sound frames make 74 bytes in
      // all, so 68 is declared.
      const size_t length = head.size() - 6;
      head[4] = static_cast<uint8_t>(length >> 8);
      head[5] = static_cast<uint8_t>(length);
    }
    packet(pid, true, random_access, head);
  }

  int packet_bytes_;
  std::vector<uint8_t> bytes_;
  // One continuity counter for each 13-bit PID. They run on through all that one writer writes, so
  // a join between recordings shows no break in them.
  int counters_[8192] = {};
};

// Seconds on the 90 kHz clock.
int64_t at(double s) { return static_cast<int64_t>(s * HZ); }

// A recording: its tables, then pictures of 25 a second (a key picture
// first) with sound between, from `first_s` on its own clock for `count`
// pictures.
void write_recording(Ts_Writer& ts, double first_s, int count, int type = H264) {
  ts.pat();
  ts.pmt({{type, PICTURES}, {AAC, SOUND}});
  for (int i = 0; i < count; ++i) {
    const double t = first_s + i * 0.04;
    ts.picture(at(t + 0.08), at(t), i % 25 == 0);
    if (i % 4 == 0) ts.sound(at(t), 3);
  }
}

// Gives the walk the whole stream at once, marked as the last bytes, so none may be left unused.
mm::Transport_Reading walk(const Ts_Writer& ts) {
  mm::Transport_Walk walker(PICTURES, SOUND);
  EXPECT_EQ(walker.take(ts.bytes().data(), ts.bytes().size(), true), ts.bytes().size());
  return walker.finish(true);
}

TEST(Transport_Walk, ARecordingWhoseClockStartsAgainBeginsAtItsProgramTable) {
  enum class Before { TABLES, TABLES_AFTER_THE_LAST_ONES, A_PICTURE_AFTER_THE_TABLES, NO_TABLES };
  struct Case {
    const char* name;
    Before before;
  };
  const Case cases[] = {
      {"a service table, then its program tables", Before::TABLES},
      {"the recording before ends with its tables", Before::TABLES_AFTER_THE_LAST_ONES},
      {"a picture of the recording before after the tables", Before::A_PICTURE_AFTER_THE_TABLES},
      {"no tables", Before::NO_TABLES},
  };
  for (const int packet_bytes : {188, 192}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in packets of " + std::to_string(packet_bytes));
      Ts_Writer ts(packet_bytes);
      write_recording(ts, 1.4, 75);
      int64_t expected = -1;
      switch (c.before) {
        case Before::TABLES:
          ts.other_table();
          // Taken after the service table: the recording begins at its PAT, not at the table
          // before it.
          expected = ts.next_pos();
          ts.pat();
          ts.pmt({{H264, PICTURES}, {AAC, SOUND}});
          break;
        case Before::TABLES_AFTER_THE_LAST_ONES:
          ts.pat();
          ts.pmt({{H264, PICTURES}, {AAC, SOUND}});
          ts.other_table();
          // Of two sets of tables with no picture between, the later one opens the new recording.
          expected = ts.next_pos();
          ts.pat();
          ts.pmt({{H264, PICTURES}, {AAC, SOUND}});
          break;
        case Before::A_PICTURE_AFTER_THE_TABLES:
          ts.pat();
          ts.pmt({{H264, PICTURES}, {AAC, SOUND}});
          // Decoded at 4.40, one step after 4.36, this picture still belongs to the first
          // recording. The tables before it therefore do too, and the second begins at the first
          // packet of the restarted clock.
          ts.picture(at(4.44), at(4.40), false);
          expected = ts.next_pos();
          break;
        case Before::NO_TABLES: expected = ts.next_pos(); break;
      }
      // Written out here because write_recording would put tables in front, which two of the cases
      // must not have.
      for (int i = 0; i < 50; ++i) {
        const double t = 1.4 + i * 0.04;
        ts.picture(at(t + 0.08), at(t), i % 25 == 0);
        if (i % 4 == 0) ts.sound(at(t), 3);
      }
      const mm::Transport_Reading found = walk(ts);
      ASSERT_TRUE(found.transport);
      EXPECT_EQ(found.packet_bytes, packet_bytes);
      ASSERT_EQ(found.recordings.size(), 2u);
      const mm::Transport_Recording& second = found.recordings[1];
      EXPECT_EQ(second.pos, expected);
      EXPECT_FALSE(second.new_program);
      // Its packets go on where those before stopped.
      EXPECT_NEAR(static_cast<double>(second.offset_us), 3.0e6, 100000);
      EXPECT_EQ(found.places.recordings().size(), 2u);
      EXPECT_TRUE(found.places.readings().empty()) << "the same streams need no reading apart";
    }
  }
}

TEST(Transport_Walk, OtherStreamsBeginARecordingReadApartWithTheClockRunningOn) {
  Ts_Writer ts;
  write_recording(ts, 1.4, 75);
  ts.other_table();
  const int64_t second_pos = ts.next_pos();
  // Starts at 4.4, one picture after the last at 4.36, so the changed stream type is the only sign
  // of a new recording and no shift is needed.
  write_recording(ts, 4.4, 50, MPEG2);
  const mm::Transport_Reading found = walk(ts);
  ASSERT_EQ(found.recordings.size(), 2u);
  const mm::Transport_Recording& second = found.recordings[1];
  EXPECT_EQ(second.pos, second_pos);
  EXPECT_TRUE(second.new_program);
  EXPECT_EQ(second.offset_us, 0);
  EXPECT_EQ(second.pictures.codec, AV_CODEC_ID_MPEG2VIDEO);
  EXPECT_EQ(found.recordings[0].pictures.codec, AV_CODEC_ID_H264);
  // The last of 50 pictures is decoded at 4.4 + 49 * 0.04 = 6.36, shown at 6.44 and ends at 6.48.
  EXPECT_NEAR(static_cast<double>(second.pictures_end_us), 6.48e6, 1000);
  ASSERT_EQ(found.places.readings().size(), 1u);
  EXPECT_EQ(found.places.readings().front().pos, second_pos);
}

TEST(Transport_Walk, TheSameStreamsListedAgainBeginNoRecording) {
  Ts_Writer ts;
  write_recording(ts, 1.4, 75);
  // Another version of the table, the same streams, the clock running on.
  ts.pat(1);
  ts.pmt({{H264, PICTURES}, {AAC, SOUND}}, 1);
  for (int i = 0; i < 50; ++i) {
    const double t = 4.4 + i * 0.04;
    ts.picture(at(t + 0.08), at(t), i % 25 == 0);
  }
  const mm::Transport_Reading found = walk(ts);
  EXPECT_EQ(found.recordings.size(), 1u);
  // The end lies in the pictures after the repeated table, which shows that they were added to the
  // first recording.
  EXPECT_NEAR(static_cast<double>(found.recordings[0].pictures_end_us), 6.48e6, 1000);
}

TEST(Transport_Walk, OnePacketWithADamagedTimeBeginsNoRecording) {
  Ts_Writer ts;
  write_recording(ts, 1.4, 40);
  // Stands in the place of picture 40, so the times after it go on from 41 as if nothing had
  // happened.
  ts.picture(at(5000.0), at(4999.9), false);
  for (int i = 41; i < 75; ++i) {
    const double t = 1.4 + i * 0.04;
    ts.picture(at(t + 0.08), at(t), false);
  }
  const mm::Transport_Reading found = walk(ts);
  EXPECT_EQ(found.recordings.size(), 1u);
  // The end is that of picture 74, at 4.48: the time near 5000 s neither splits the recording nor
  // stretches it.
  EXPECT_NEAR(static_cast<double>(found.recordings[0].pictures_end_us), 4.48e6, 1000);
}

// Sound packets hold several frames: each lasts as long as its frames,
// not as the step to the next packet (the last packet's has none).
TEST(Transport_Walk, SoundLastsAsLongAsItsFrames) {
  Ts_Writer ts;
  ts.pat();
  ts.pmt({{H264, PICTURES}, {AAC, SOUND}});
  ts.picture(at(1.48), at(1.40), true);
  ts.sound(at(1.40), 5);
  // A frame of 1024 samples at 48 kHz lasts 1920 ticks, so this packet follows the five frames
  // before it without a gap.
  ts.sound(at(1.40) + 5 * 1920, 2);
  const mm::Transport_Reading found = walk(ts);
  ASSERT_EQ(found.recordings.size(), 1u);
  const mm::Transport_Recording& r = found.recordings[0];
  EXPECT_EQ(r.sound.codec, AV_CODEC_ID_AAC);
  // Seven frames last about 149333 microseconds; the step between the two packets alone would give
  // 106667.
  EXPECT_NEAR(static_cast<double>(r.sound_end_us - r.sound_first_us), 7 * 1024 * 1e6 / 48000, 20);
}

TEST(Transport_Walk, BytesInTakesOfAnySizeFindTheSame) {
  Ts_Writer ts(192);
  write_recording(ts, 1.4, 75);
  ts.other_table();
  write_recording(ts, 4.4, 50, MPEG2);
  // Changes the codec back and jumps the clock from about 6.5 to 20 s at the same place, which
  // must still count as one new recording.
  write_recording(ts, 20.0, 50);
  const mm::Transport_Reading whole = walk(ts);
  ASSERT_EQ(whole.recordings.size(), 3u);
  const std::vector<uint8_t>& bytes = ts.bytes();
  // Sizes below a packet, across several packets and not a multiple of 192, so that packets are
  // cut at many places.
  for (const size_t take : {size_t{1}, size_t{187}, size_t{1000}, size_t{4096}}) {
    SCOPED_TRACE(take);
    mm::Transport_Walk walker(PICTURES, SOUND);
    std::vector<uint8_t> buffer;
    for (size_t next = 0; next < bytes.size();) {
      const size_t count = std::min(take, bytes.size() - next);
      buffer.insert(buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(next),
                    bytes.begin() + static_cast<std::ptrdiff_t>(next + count));
      next += count;
      const size_t used = walker.take(buffer.data(), buffer.size(), next == bytes.size());
      // Bytes the walk did not use, such as a packet cut short, stay at the front and are given
      // again with the next ones.
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    }
    const mm::Transport_Reading taken = walker.finish(true);
    EXPECT_EQ(taken.recordings, whole.recordings);
    EXPECT_TRUE(taken.places == whole.places);
  }
}

TEST(Transport_Walk, BytesThatAreNoTransportStreamFindNothing) {
  // Eight packets' worth of bytes without a single sync byte (0x47).
  const std::vector<uint8_t> zeros(188 * 8, 0);
  mm::Transport_Walk walker(PICTURES, SOUND);
  walker.take(zeros.data(), zeros.size(), true);
  const mm::Transport_Reading found = walker.finish(true);
  EXPECT_FALSE(found.transport);
  // One recording is listed even when no transport stream was found, so `transport` has to be
  // asked first.
  EXPECT_EQ(found.recordings.size(), 1u);
}

}  // namespace
