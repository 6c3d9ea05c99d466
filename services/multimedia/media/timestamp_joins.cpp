#include "services/multimedia/media/timestamp_joins.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace mev::svc::multimedia {

namespace {

constexpr AVRational MICROSECONDS{1, 1000000};
// No recording gives times further from 0 than this (µs, some 285 years):
// a packet with such a time (damage) is left as it is, and the joins met
// never move the clock further than OFFSET_LIMIT_US, so the sums below stay
// well inside 64 bits.
constexpr int64_t TIME_LIMIT_US = int64_t{1} << 53;
constexpr int64_t OFFSET_LIMIT_US = int64_t{1} << 55;

// value in µs, or NO_TIME when it lies beyond TIME_LIMIT_US (a rescale
// that overflows gives INT64_MIN, which is beyond too).
int64_t limited_us(int64_t value, AVRational time_base) {
  const int64_t us = av_rescale_q(value, time_base, MICROSECONDS);
  return us < -TIME_LIMIT_US || us > TIME_LIMIT_US ? Timestamp_Joins::NO_TIME : us;
}

// value moved by shift, unless that leaves the 64-bit range or lands on the
// missing time.
bool shifted(int64_t value, int64_t shift, int64_t& moved) {
  return !__builtin_add_overflow(value, shift, &moved) && moved != AV_NOPTS_VALUE;
}

}  // namespace

void Timestamp_Joins::clear() { *this = Timestamp_Joins(); }

void Timestamp_Joins::start_at(int64_t offset_us) {
  clear();
  offset_us_ = std::clamp(offset_us, -OFFSET_LIMIT_US, OFFSET_LIMIT_US);
}

void Timestamp_Joins::go_on(int from, int to) {
  const auto found = streams_.find(from);
  if (found == streams_.end() || from == to) return;
  const Stream before = found->second;
  streams_[to] = before;
}

int64_t Timestamp_Joins::end_us(int stream_index) const {
  const auto it = end_us_.find(stream_index);
  return it == end_us_.end() ? NO_TIME : it->second;
}

int64_t Timestamp_Joins::start_us(int stream_index) const {
  const auto it = start_us_.find(stream_index);
  return it == start_us_.end() ? NO_TIME : it->second;
}

int64_t Timestamp_Joins::jump_of(const Stream& stream, int64_t at_us, int64_t pos) const {
  if (stream.next_us != NO_TIME) {
    const int64_t delta = at_us - stream.next_us;
    return at_us + BACK_US < stream.last_us || delta < -LEAP_US || delta > LEAP_US ? delta : 0;
  }
  // A stream's first packet is held against the others': one that lies
  // well behind them begins a later recording (pictures that begin only
  // with it, stored ahead of its first sound), whose clock started again.
  const int64_t others_us = stood_before(pos);
  if (others_us == NO_TIME) return 0;
  const int64_t delta = at_us - others_us;
  return delta < -NEW_STREAM_BACK_US || delta > LEAP_US ? delta : 0;
}

int64_t Timestamp_Joins::stood_before(int64_t pos) const {
  if (pos < 0 || stored_.empty() || pos > stored_.back().pos) return last_us_;
  // Stored before packets followed already: the reader held it back (a
  // picture handed on only once its stream's next one begins, seconds of
  // sound later where pictures are sparse). Any join among the packets
  // stored after it was made by them; it is held against those stored
  // before it.
  const auto after = std::lower_bound(stored_.begin(), stored_.end(), pos,
                                      [](const Stored& s, int64_t p) { return s.pos < p; });
  return after == stored_.begin() ? NO_TIME : std::prev(after)->at_us;
}

void Timestamp_Joins::store(int64_t pos, int64_t at_us) {
  if (pos < 0) return;
  if (!stored_.empty() && pos <= stored_.back().pos) {
    // More frames split off the same data.
    if (pos == stored_.back().pos) stored_.back().at_us = std::max(stored_.back().at_us, at_us);
    return;
  }
  stored_.push_back({pos, at_us});
  if (stored_.size() > MAX_STORED) stored_.pop_front();
}

void Timestamp_Joins::drop_damaged_time(AVPacket* packet, AVRational time_base,
                                        const Stream& stream) const {
  if (packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE || stream.next_us == NO_TIME)
    return;
  const int64_t pts_us = limited_us(packet->pts, time_base);
  const int64_t dts_us = limited_us(packet->dts, time_base);
  if (pts_us == NO_TIME || dts_us == NO_TIME) return;
  // A picture is shown at most some reordered pictures after it is decoded.
  const int64_t apart = pts_us - dts_us;
  if (apart >= -BACK_US && apart <= LEAP_US) return;
  const bool dts_goes_on = jump_of(stream, dts_us + stream.offset_us, -1) == 0;
  const bool pts_goes_on = jump_of(stream, pts_us + stream.offset_us, -1) == 0;
  if (dts_goes_on && !pts_goes_on) {
    packet->pts = AV_NOPTS_VALUE;
  } else if (pts_goes_on && !dts_goes_on) {
    // Decoded where its stream goes on, and not after it is shown.
    const int64_t next = av_rescale_q(stream.next_us - stream.offset_us, MICROSECONDS, time_base);
    packet->dts = std::min(next, packet->pts);
  }
}

void Timestamp_Joins::undo_pending() {
  // The packets stored from the jump on were put on the clock it made.
  while (!stored_.empty() && join_pos_ >= 0 && stored_.back().pos >= join_pos_) stored_.pop_back();
  for (auto& [index, stream] : streams_)
    if (stream.offset_us == offset_us_) stream.offset_us = pending_.offset_before_us;
  offset_us_ = pending_.offset_before_us;
  join_pos_ = pending_.join_pos_before;
  pending_ = Pending();
}

void Timestamp_Joins::settle(const Stream& stream, int64_t raw_us, int64_t pos) {
  // A stream that began after the jumping one's last packet before the
  // jump (pictures that begin with a later recording, put on the clock
  // before for want of any other) tells neither clock from the other, nor
  // do the packets a parser split off the same data (frames of sound of one
  // packet of the container, all timed from its one time).
  if (stream.next_us == NO_TIME || (pos >= 0 && pos == join_pos_)) return;
  const bool witness = stream.first_seq >= 0 && stream.first_seq <= pending_.before_seq;
  if (witness && jump_of(stream, raw_us + pending_.offset_before_us, pos) == 0) {
    // It goes on the clock before: the jump was one packet's damaged time.
    undo_pending();
    return;
  }
  if (jump_of(stream, raw_us + offset_us_, pos) == 0) {
    if (joins_++ == 0) first_join_us_ = pending_.at_us;
    pending_ = Pending();
    return;
  }
  // On neither clock: judged against the clock before, as a jump of its own.
  if (witness) undo_pending();
}

void Timestamp_Joins::follow(AVPacket* packet, AVRational time_base) {
  last_jumped_ = false;
  if (time_base.num <= 0 || time_base.den <= 0) return;
  const auto found = streams_.find(packet->stream_index);
  if (found != streams_.end()) drop_damaged_time(packet, time_base, found->second);
  const int64_t raw = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (raw == AV_NOPTS_VALUE) return;
  const int64_t raw_us = limited_us(raw, time_base);
  if (raw_us == NO_TIME) return;
  last_earlier_ = false;
  const bool known = found != streams_.end();
  Stream& stream = streams_[packet->stream_index];
  // A packet a parser split off another has no place of its own: its data
  // lies where its stream's last packet with a place began.
  const int64_t pos = packet->pos >= 0 ? packet->pos : stream.pos;
  if (packet->pos >= 0) stream.pos = packet->pos;
  // A stream not met since the latest join whose packet lies before it and
  // goes on where the stream stood on the clock before: the recording
  // before's, judged on that clock.
  bool earlier_recording = false;
  if (known && stream.offset_us != offset_us_ && stream.next_us != NO_TIME &&
      (pos < 0 || join_pos_ < 0 || pos < join_pos_)) {
    const int64_t delta = raw_us + stream.offset_us - stream.next_us;
    earlier_recording = delta >= -BACK_US && delta <= BACK_US;
  }
  if (!earlier_recording && pending_.waiting) settle(stream, raw_us, pos);
  const int64_t current_us = earlier_recording ? stream.offset_us : offset_us_;
  int64_t at_us = raw_us + current_us;
  // Judged on the clock of its own recording, which is over.
  const int64_t jump = earlier_recording ? 0 : jump_of(stream, at_us, pos);
  const int64_t offset_us = current_us - jump;
  if (offset_us < -OFFSET_LIMIT_US || offset_us > OFFSET_LIMIT_US) return;
  int64_t dts = packet->dts;
  int64_t pts = packet->pts;
  if (offset_us != 0) {
    // A time base too fine for the clock's move leaves the packet as it is.
    const int64_t shift = av_rescale_q(offset_us, MICROSECONDS, time_base);
    if (shift == AV_NOPTS_VALUE) return;
    if (dts != AV_NOPTS_VALUE && !shifted(dts, shift, dts)) return;
    if (pts != AV_NOPTS_VALUE && !shifted(pts, shift, pts)) return;
  }
  packet->dts = dts;
  packet->pts = pts;
  at_us -= jump;
  if (jump != 0) {
    // A jump while another waits: that one goes on the clock before.
    if (pending_.waiting) undo_pending();
    pending_ = {true, at_us, offset_us_, join_pos_, stream.last_seq};
    offset_us_ = offset_us;
    join_pos_ = pos;
    last_jumped_ = true;
  }
  const int64_t duration_us =
      packet->duration > 0 ? std::max<int64_t>(limited_us(packet->duration, time_base), 0) : 0;
  stream.next_us = at_us + duration_us;
  stream.last_us = at_us;
  stream.offset_us = offset_us;
  if (stream.first_seq < 0) stream.first_seq = seq_;
  stream.last_seq = seq_++;
  if (!earlier_recording) last_us_ = at_us;
  if (jump == 0) store(pos, at_us);
  last_earlier_ = earlier_recording;
  const int64_t pts_us = pts != AV_NOPTS_VALUE ? limited_us(packet->pts, time_base) : NO_TIME;
  const int64_t shown_us = pts_us != NO_TIME ? pts_us : at_us;
  int64_t& end = end_us_.try_emplace(packet->stream_index, NO_TIME).first->second;
  end = std::max(end, shown_us + duration_us);
  int64_t& start = start_us_.try_emplace(packet->stream_index, shown_us).first->second;
  start = std::min(start, shown_us);
}

}  // namespace mev::svc::multimedia
