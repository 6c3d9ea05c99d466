#include "services/multimedia/media/joined_places.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace mev::svc::multimedia {

namespace {

constexpr AVRational MICROSECONDS{1, 1000000};
// No recording gives times further from 0 than this (µs, some 285 years, as
// Timestamp_Joins takes it): a damaged time is no place to start from.
constexpr int64_t TIME_LIMIT_US = int64_t{1} << 53;

// The last place at or before at_us (null when none).
const Joined_Places::Place* last_at_or_before(const std::vector<Joined_Places::Place>& places,
                                              int64_t at_us) {
  const auto after = std::upper_bound(
      places.begin(), places.end(), at_us,
      [](int64_t t, const Joined_Places::Place& place) { return t < place.at_us; });
  return after == places.begin() ? nullptr : &*(after - 1);
}

}  // namespace

void Joined_Places::note(const AVPacket* packet, AVRational time_base, bool picture,
                         int64_t offset_us) {
  if (packet->pos < 0 || time_base.num <= 0 || time_base.den <= 0) return;
  if (picture && (packet->flags & AV_PKT_FLAG_KEY) == 0) return;
  const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (time == AV_NOPTS_VALUE) return;
  // A rescale that overflows gives INT64_MIN, beyond the limit too.
  const int64_t at_us = av_rescale_q(time, time_base, MICROSECONDS);
  if (at_us < -TIME_LIMIT_US || at_us > TIME_LIMIT_US) return;
  std::vector<Place>& places = picture ? pictures_ : sound_;
  // Only rising times are kept, so a search by time finds the file's order.
  if (!places.empty() && at_us <= places.back().at_us) return;
  if (!picture && !places.empty() && at_us < places.back().at_us + SOUND_STEP_US) return;
  places.push_back({at_us, packet->pos, offset_us});
}

void Joined_Places::add_recording(const Place& recording) {
  if (!recordings_.empty() && recording.pos <= recordings_.back().pos) return;
  recordings_.push_back(recording);
}

int Joined_Places::recording_at(int64_t pos) const {
  if (pos < 0) return -1;
  const auto after =
      std::upper_bound(recordings_.begin(), recordings_.end(), pos,
                       [](int64_t p, const Joined_Places::Place& place) { return p < place.pos; });
  return static_cast<int>(after - recordings_.begin()) - 1;
}

void Joined_Places::add_reading(const Place& reading) {
  if (!readings_.empty() && reading.pos <= readings_.back().pos) return;
  readings_.push_back(reading);
}

bool Joined_Places::before(int64_t at_us, bool pictures, bool sound, Place& place) const {
  const Place* picture = pictures ? last_at_or_before(pictures_, at_us) : nullptr;
  const Place* sounding = sound ? last_at_or_before(sound_, at_us) : nullptr;
  // No place by at_us: the file's start, its first packet.
  if (picture == nullptr && sounding == nullptr) return false;
  // Places of two recordings: the stream whose place lies in the earlier
  // one has nothing in the later one up to at_us (sound that stops with a
  // recording); a reading from its place would meet the later recording's
  // first packets of the other stream with no clock of that stream to
  // judge them by.
  if (picture != nullptr && sounding != nullptr && picture->offset_us != sounding->offset_us) {
    place = picture->pos > sounding->pos ? *picture : *sounding;
    return true;
  }
  // A stream without a place by at_us begins after it: where its first
  // packet lies, which may come before the other's place (a key picture
  // stored ahead of sound that begins earlier; sound that comes with a
  // later recording lies after it).
  if (pictures && picture == nullptr && !pictures_.empty()) picture = &pictures_.front();
  if (sound && sounding == nullptr && !sound_.empty()) sounding = &sound_.front();
  const Place* first = picture;
  if (first == nullptr || (sounding != nullptr && sounding->pos < first->pos)) first = sounding;
  place = *first;
  return true;
}

}  // namespace mev::svc::multimedia
