// Feeds packets made from arbitrary bytes to the reading of joined
// recordings on one clock (Timestamp_Joins), as a file whose timestamps may
// jump hands them over: any times, durations, streams and time bases,
// runs of small steps with jumps between them, and new readings from the
// start. Whatever the file gives, nothing may overflow or crash, and:
// - a packet without a time, or of a stream without a usable time base, is
//   left as it was;
// - a packet's pts and dts move by the same amount (its decoding order
//   stays), unless they lay further apart than a join allows: then the pts
//   may be dropped, or the dts put before it;
// - the joins met never decrease, and the first join's place is known
//   exactly when there was one and stays where it was first met;
// - where a stream's packets end never moves back;
// - a place to start reading from, noted on the way (Joined_Places), lies
//   at a position one of its packets had (at or before the time asked for,
//   or where a stream without a place by then has its first).

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "services/multimedia/media/joined_places.h"
#include "services/multimedia/media/timestamp_joins.h"

namespace {

namespace mm = mev::svc::multimedia;

constexpr int STREAMS = 4;

enum class Time_Kind : uint8_t { NONE, STEP, ANY, LAST, kMaxValue = LAST };

// A time near the stream's last one (most packets of a file), anywhere
// (damage), none at all, or exactly the last one.
int64_t next_time(FuzzedDataProvider& input, int64_t last) {
  switch (input.ConsumeEnum<Time_Kind>()) {
    case Time_Kind::NONE: return AV_NOPTS_VALUE;
    case Time_Kind::STEP: {
      const int64_t step = input.ConsumeIntegral<int32_t>();
      const int64_t base = last == AV_NOPTS_VALUE ? 0 : last;
      // Steps that would leave the 64-bit range wrap round as the file's
      // bytes would.
      return static_cast<int64_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(step));
    }
    case Time_Kind::ANY: return input.ConsumeIntegral<int64_t>();
    case Time_Kind::LAST: return last;
  }
  return AV_NOPTS_VALUE;
}

// b - a without overflow (both set).
__int128 moved(int64_t before, int64_t after) {
  return static_cast<__int128>(after) - static_cast<__int128>(before);
}

// Whether a packet's pts lies further from its dts than a join allows
// (more than a step back before it, or a leap after it). Times far from 0
// (or a rescale that overflows, INT64_MIN) lie further apart than 64 bits
// hold.
bool apart_beyond_a_join(int64_t dts, int64_t pts, AVRational time_base) {
  constexpr AVRational MICROSECONDS{1, 1000000};
  const __int128 apart_us =
      moved(av_rescale_q(dts, time_base, MICROSECONDS), av_rescale_q(pts, time_base, MICROSECONDS));
  return apart_us < -mm::Timestamp_Joins::BACK_US || apart_us > mm::Timestamp_Joins::LEAP_US;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::array<AVRational, STREAMS> time_bases{};
  for (AVRational& time_base : time_bases) {
    // Mostly the usual ones (MPEG-TS 1/90000, FLV 1/1000), else any.
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: time_base = AVRational{1, 90000}; break;
      case 1: time_base = AVRational{1, 1000}; break;
      default:
        time_base = AVRational{input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>()};
        break;
    }
  }
  std::array<int64_t, STREAMS> last_dts;
  last_dts.fill(AV_NOPTS_VALUE);
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) abort();

  mm::Timestamp_Joins joins;
  mm::Joined_Places places;
  std::set<int64_t> positions;
  int64_t position = 0;
  std::map<int, int64_t> ends;
  int joins_met = 0;
  int64_t first_join = mm::Timestamp_Joins::NO_TIME;
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeIntegralInRange<int>(0, 31) == 0) {
      const int64_t at_us = input.ConsumeIntegral<int64_t>();
      mm::Joined_Places::Place place;
      if (places.before(at_us, input.ConsumeBool(), input.ConsumeBool(), place) &&
          positions.count(place.pos) == 0)
        abort();
      places = mm::Joined_Places();
      positions.clear();
      joins.clear();
      ends.clear();
      joins_met = 0;
      first_join = mm::Timestamp_Joins::NO_TIME;
      if (joins.joins() != 0 || joins.first_join_us() != mm::Timestamp_Joins::NO_TIME) abort();
      continue;
    }
    // Streams outside the usual range too (a file with many streams).
    const int index = input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(0, STREAMS - 1)
                                          : input.ConsumeIntegral<int>();
    const int slot = static_cast<int>(static_cast<unsigned>(index) % STREAMS);
    const AVRational time_base = time_bases[slot];
    av_packet_unref(packet);
    packet->stream_index = index;
    packet->dts = next_time(input, last_dts[slot]);
    packet->pts = input.ConsumeBool() ? next_time(input, packet->dts) : packet->dts;
    packet->duration = input.ConsumeBool() ? input.ConsumeIntegralInRange<int64_t>(0, 100000)
                                           : input.ConsumeIntegral<int64_t>();
    if (packet->dts != AV_NOPTS_VALUE) last_dts[slot] = packet->dts;

    // Mostly rising positions, as a file is read, sometimes none.
    packet->pos = input.ConsumeBool() ? position : -1;
    position += input.ConsumeIntegralInRange<int64_t>(0, 1 << 16);
    packet->flags = input.ConsumeBool() ? AV_PKT_FLAG_KEY : 0;
    const int64_t dts = packet->dts;
    const int64_t pts = packet->pts;
    joins.follow(packet, time_base);
    places.note(packet, time_base, slot == 0, joins.offset_us());
    if (packet->pos >= 0) positions.insert(packet->pos);

    const bool timed = dts != AV_NOPTS_VALUE || pts != AV_NOPTS_VALUE;
    const bool usable = time_base.num > 0 && time_base.den > 0;
    if ((!timed || !usable) && (packet->dts != dts || packet->pts != pts)) abort();
    if ((dts == AV_NOPTS_VALUE) != (packet->dts == AV_NOPTS_VALUE)) abort();
    // Two times further apart than a join allows: the pts may be dropped, or
    // the dts put where its stream goes on (not after the pts).
    const bool far_apart = usable && dts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE &&
                           apart_beyond_a_join(dts, pts, time_base);
    if (pts == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) abort();
    if (pts != AV_NOPTS_VALUE && packet->pts == AV_NOPTS_VALUE && !far_apart) abort();
    if (dts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
        moved(dts, packet->dts) != moved(pts, packet->pts) &&
        !(far_apart && packet->dts <= packet->pts))
      abort();

    if (joins.joins() < joins_met) abort();
    if ((joins.joins() == 0) != (joins.first_join_us() == mm::Timestamp_Joins::NO_TIME)) abort();
    if (joins_met > 0 && joins.first_join_us() != first_join) abort();
    joins_met = joins.joins();
    first_join = joins.first_join_us();

    const int64_t end = joins.end_us(index);
    const auto known = ends.find(index);
    if (known != ends.end() && (end == mm::Timestamp_Joins::NO_TIME || end < known->second))
      abort();
    if (end != mm::Timestamp_Joins::NO_TIME) ends[index] = end;
  }
  av_packet_free(&packet);
  return 0;
}
