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

}  // namespace

void Timestamp_Joins::clear() { *this = Timestamp_Joins(); }

int64_t Timestamp_Joins::end_us(int stream_index) const {
  const auto it = end_us_.find(stream_index);
  return it == end_us_.end() ? NO_TIME : it->second;
}

void Timestamp_Joins::follow(AVPacket* packet, AVRational time_base) {
  const int64_t raw = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  if (raw == AV_NOPTS_VALUE || time_base.num <= 0 || time_base.den <= 0) return;
  int64_t at_us = av_rescale_q(raw, time_base, MICROSECONDS) + offset_us_;
  const auto next = next_us_.find(packet->stream_index);
  int64_t jump = 0;
  if (next != next_us_.end()) {
    const int64_t delta = at_us - next->second;
    if (delta < -BACK_US || delta > LEAP_US) jump = delta;
  } else if (last_us_ != NO_TIME) {
    // A stream's first packet is held against the others'.
    const int64_t delta = at_us - last_us_;
    if (delta < -LEAP_US || delta > LEAP_US) jump = delta;
  }
  if (jump != 0) {
    offset_us_ -= jump;
    at_us -= jump;
    if (joins_++ == 0) first_join_us_ = at_us;
  }
  if (offset_us_ != 0) {
    const int64_t shift = av_rescale_q(offset_us_, MICROSECONDS, time_base);
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
  }
  const int64_t duration_us =
      packet->duration > 0 ? av_rescale_q(packet->duration, time_base, MICROSECONDS) : 0;
  next_us_[packet->stream_index] = at_us + duration_us;
  last_us_ = at_us;
  const int64_t shown_us =
      packet->pts != AV_NOPTS_VALUE ? av_rescale_q(packet->pts, time_base, MICROSECONDS) : at_us;
  int64_t& end = end_us_.try_emplace(packet->stream_index, NO_TIME).first->second;
  end = std::max(end, shown_us + duration_us);
}

}  // namespace mev::svc::multimedia
