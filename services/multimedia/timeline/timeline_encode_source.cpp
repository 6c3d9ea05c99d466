/*
 * Hands the encoder's pulls of pictures and sound straight to one CTimeline, changing only the
 * result of a sound read that finds no sound at all.
 */
#include "services/multimedia/timeline/timeline_encode_source.h"

#include "services/multimedia/timeline/timeline.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mev::svc::multimedia {

Timeline_Encode_Source::Timeline_Encode_Source(CTimeline* timeline)
    : timeline_(timeline ? *timeline : CTimeline::instance()) {}

int Timeline_Encode_Source::start() { return timeline_.start(); }

int Timeline_Encode_Source::read_video(AVFrame* frame) { return timeline_.read_video(frame); }

int Timeline_Encode_Source::read_audio(AVFrame* frame) {
  // Every other value, errors included, passes through unchanged, so the encoder sees the
  // timeline's own codes.
  int ret = timeline_.read_audio(frame);
  // A project without any sound has none to give: that is its end.
  return ret == -1 ? AVERROR_EOF : ret;
}

void Timeline_Encode_Source::stop() { timeline_.stop(); }

int Timeline_Encode_Source::mode() const { return timeline_.mode(); }

int64_t Timeline_Encode_Source::largest_bit_rate() const { return timeline_.largest_bit_rate(); }

}  // namespace mev::svc::multimedia
