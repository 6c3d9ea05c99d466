#pragma once
// Recordings joined byte for byte into one file (a recorder that restarts, a
// stream dump, two MPEG-TS files put together with cat): where the second
// begins, its timestamps start again from its own clock, back in time or
// far ahead. In containers that allow such jumps (AVFMT_TS_DISCONT) the
// joined file is read on one clock, as the ffmpeg tool reads it: a packet
// that goes back more than a tenth of a second, or leaps more than ten
// seconds, continues where its stream stood. Packets are followed in the
// order they are read, so every stream of the file takes the same jump.
// A join lies at a place in the file: a packet whose data begins before it
// (a frame of sound a parser hands on only when the stream's next packet
// comes, after the later recording's first pictures) belongs to the
// recording before and keeps that recording's clock.

#include <cstdint>
#include <map>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVPacket;

namespace mev::svc::multimedia {

class Timestamp_Joins {
 public:
  static constexpr int64_t NO_TIME = INT64_MIN;
  // A step back of more than this, or ahead of more than LEAP_US, is a join.
  static constexpr int64_t BACK_US = 100000;
  static constexpr int64_t LEAP_US = 10000000;

  // Starts again (a new reading from the file's start).
  void clear();
  // Starts a reading from a place inside the file where the one clock stood
  // offset_us from the recording's own (Joined_Places).
  void start_at(int64_t offset_us);
  // Puts a packet of a stream with this time base onto the one clock (its
  // dts and pts moved by the joins met so far).
  void follow(AVPacket* packet, AVRational time_base);

  // Joins met so far, and where the first one lies on the one clock (µs on
  // the file's clock; NO_TIME without one).
  int joins() const { return joins_; }
  int64_t first_join_us() const { return first_join_us_; }
  // How far the one clock stands from the current recording's own (µs).
  int64_t offset_us() const { return offset_us_; }
  // The packet followed last belongs to a recording before the latest join
  // (its clock is not offset_us()).
  bool last_was_earlier() const { return last_earlier_; }
  // Where a stream's packets end on the one clock (µs; NO_TIME when none
  // had a time).
  int64_t end_us(int stream_index) const;

 private:
  // Joins kept to place the packets read after them whose data lies before.
  static constexpr size_t KEPT_JOINS = 16;
  struct Join_At {
    int64_t pos;        // where the later recording's first packet read begins (bytes)
    int64_t before_us;  // the clock's offset before it
  };
  // The clock's offset where the data at pos lies (bytes; -1: unknown).
  int64_t offset_at(int64_t pos) const;

  int64_t offset_us_ = 0;
  std::vector<Join_At> joins_at_;   // the latest last
  std::map<int, int64_t> pos_;      // where each stream's last packet with a place begins
  int64_t last_us_ = NO_TIME;       // the last packet's time, any stream
  std::map<int, int64_t> next_us_;  // where each stream's next packet belongs
  std::map<int, int64_t> end_us_;
  int joins_ = 0;
  int64_t first_join_us_ = NO_TIME;
  bool last_earlier_ = false;
};

}  // namespace mev::svc::multimedia
