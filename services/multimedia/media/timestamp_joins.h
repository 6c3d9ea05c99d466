#pragma once
// Recordings joined byte for byte into one file (a recorder that restarts, a
// stream dump, two MPEG-TS files put together with cat): where the second
// begins, its timestamps start again from its own clock, back in time or
// far ahead. In containers that allow such jumps (AVFMT_TS_DISCONT) the
// joined file is read on one clock, as the ffmpeg tool reads it: a packet
// that lies more than a tenth of a second before its stream's last one, or
// more than ten seconds away from where the stream's next one belongs,
// continues where its stream stood; so does a stream's first packet that
// lies more than a second behind the others' last packet stored before it
// (by its place in the file: a reader may hold a picture back until its
// stream's next one begins, seconds of sound later). (A packet's own duration can be
// anything at all where a stream changes codec: it moves where the next
// packet belongs, not whether that packet goes back.) Packets are followed in the
// order they are read, so every stream of the file takes the same jump.
// A packet read after a join whose data lies before it, and that goes on
// exactly where its stream stood on the clock before (a frame of sound a
// parser hands on only when the stream's next packet comes, after the later
// recording's first pictures), belongs to the recording before and keeps
// that recording's clock.
// A join is the whole file's: the packet that jumps is put where its stream
// goes on, and the join stands once the next packet with a time goes on
// from there too. One whose time goes on the clock before (a damaged time
// in one packet's header) undoes it: no join. Likewise a packet whose two
// times lie further apart than a join allows has one of them damaged: the
// one away from where its stream stands is dropped (a pts) or put where the
// stream goes on (a dts).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

extern "C" {
#include <libavutil/rational.h>
}

struct AVPacket;

namespace mev::svc::multimedia {

class Timestamp_Joins {
 public:
  static constexpr int64_t NO_TIME = INT64_MIN;
  // A step back of more than this, or away of more than LEAP_US, is a join.
  static constexpr int64_t BACK_US = 100000;
  static constexpr int64_t LEAP_US = 10000000;
  // A stream's first packet this far behind the last packet of the others
  // is a join: streams of one recording are stored closer together.
  static constexpr int64_t NEW_STREAM_BACK_US = 1000000;
  // Places of packets remembered to hold a stream's first packet against
  // those stored before it (some 30 minutes of a camera's TS).
  static constexpr std::size_t MAX_STORED = std::size_t{1} << 16;

  // Starts again (a new reading from the file's start).
  void clear();
  // Starts a reading from a place inside the file where the one clock stood
  // offset_us from the recording's own (Joined_Places).
  void start_at(int64_t offset_us);
  // Puts a packet of a stream with this time base onto the one clock (its
  // dts and pts moved by the joins met so far).
  void follow(AVPacket* packet, AVRational time_base);
  // The stream `to` goes on where the stream `from` stands (a later
  // recording's pictures or sound on a PID of their own): its first packet
  // is judged as that stream's next one. Nothing for a `from` not met.
  void go_on(int from, int to);

  // Joins met so far, and where the first one lies on the one clock (µs on
  // the file's clock; NO_TIME without one). A jump waiting for the packet
  // after it is none yet.
  int joins() const { return joins_; }
  // A jump waits for the packets after it to stand or to be undone, and
  // whether the packet followed last made it.
  bool pending() const { return pending_.waiting; }
  bool last_jumped() const { return last_jumped_; }
  int64_t first_join_us() const { return first_join_us_; }
  // How far the one clock stands from the current recording's own (µs).
  int64_t offset_us() const { return offset_us_; }
  // The packet followed last belongs to a recording before the latest join
  // (its clock is not offset_us()).
  bool last_was_earlier() const { return last_earlier_; }
  // Where a stream's packets end on the one clock (µs; NO_TIME when none
  // had a time).
  int64_t end_us(int stream_index) const;
  // Where a stream's first packet lies on the one clock (µs; NO_TIME when
  // none had a time).
  int64_t start_us(int stream_index) const;

 private:
  struct Stream {
    int64_t next_us = NO_TIME;  // where its next packet belongs
    int64_t last_us = NO_TIME;  // where its last packet lies
    int64_t offset_us = 0;      // the clock's offset its last packet was put on
    int64_t pos = -1;           // where its last packet with a place begins (bytes)
    int64_t first_seq = -1;     // when its first and its last packet were followed
    int64_t last_seq = -1;      // (counted in packets with a time)
  };

  // A jump that waits for the next packet: the clock and the join's place
  // before it.
  struct Pending {
    bool waiting = false;
    int64_t at_us = NO_TIME;  // where its packet was put on the one clock
    int64_t offset_before_us = 0;
    int64_t join_pos_before = -1;
    // When the jumping stream's packet before it was followed: only a stream
    // met before that stood on the clock before with it.
    int64_t before_seq = -1;
  };

  // How far a packet put at at_us on the one clock, its data at pos, lies
  // from where its stream goes on (0: it goes on there; a stream without a
  // time yet is held against the packets stored before it).
  int64_t jump_of(const Stream& stream, int64_t at_us, int64_t pos) const;
  // Where the packets stored before pos stand on the one clock (µs; the
  // last packet's time for one stored after all those followed; NO_TIME
  // when none stored before it is known).
  int64_t stood_before(int64_t pos) const;
  // Notes where a packet whose data lies at pos was put.
  void store(int64_t pos, int64_t at_us);
  // Drops the one of a packet's two times that lies away from where its
  // stream stands, when they lie further apart than a join allows.
  void drop_damaged_time(AVPacket* packet, AVRational time_base, const Stream& stream) const;
  // A packet of the stream at raw_us on its own clock whose data lies at
  // pos, while a jump waits.
  void settle(const Stream& stream, int64_t raw_us, int64_t pos);
  void undo_pending();

  Pending pending_;
  int64_t seq_ = 0;  // packets with a time followed so far
  bool last_jumped_ = false;
  int64_t offset_us_ = 0;
  int64_t join_pos_ = -1;      // where the latest join's packet lies (bytes; -1: unknown)
  int64_t last_us_ = NO_TIME;  // the last packet's time, any stream
  // The packets followed in the order of their places (the first of each
  // place), where each was put on the one clock.
  struct Stored {
    int64_t pos;
    int64_t at_us;
  };
  std::deque<Stored> stored_;
  std::map<int, Stream> streams_;
  std::map<int, int64_t> end_us_;
  std::map<int, int64_t> start_us_;
  int joins_ = 0;
  int64_t first_join_us_ = NO_TIME;
  bool last_earlier_ = false;
};

}  // namespace mev::svc::multimedia
