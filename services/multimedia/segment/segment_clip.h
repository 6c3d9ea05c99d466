#pragma once
// The values a clip segment copies from a project clip.

#include "services/multimedia/clip/clip.h"
#include "services/multimedia/segment/segment_timeline.h"

namespace mev::svc::multimedia {

inline Segment_Clip segment_clip(const Clip& clip) {
  Segment_Clip out;
  out.id = clip.id;
  out.timeline_start_us = clip.start;
  out.timeline_end_us = clip.end;
  out.source_in_us = clip.trim_in;
  out.source_out_us = clip.trim_out;
  out.kind = clip.probe.media_kind == MEDIA_KIND_PICTURE ? 1 : 0;
  out.rotation = clip.rotate;
  out.fade_id = clip.fade_id;
  out.decoder = clip.shared_decoder();
  return out;
}

}  // namespace mev::svc::multimedia
