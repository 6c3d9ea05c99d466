#include "services/multimedia/engine/timeline_encode_adapter.h"

#include "services/multimedia/segment/clip_segment.h"
#include "services/multimedia/timeline/timeline.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mev::svc::multimedia {

int Timeline_Encode_Adapter::start() { return timeline_.start(); }

int Timeline_Encode_Adapter::read_video(AVFrame* frame) { return timeline_.read_video(frame); }

int Timeline_Encode_Adapter::read_audio(AVFrame* frame) {
  const int ret = timeline_.read_audio(frame);
  return ret == -1 ? AVERROR_EOF : ret;
}

void Timeline_Encode_Adapter::stop() { timeline_.stop(); }

int Timeline_Encode_Adapter::mode() const { return timeline_.mode(); }

int64_t Timeline_Encode_Adapter::largest_bit_rate() const { return timeline_.largest_bit_rate(); }

bool Timeline_Encode_Adapter::has_video() {
  const CClipSegment* root = timeline_.root();
  return root && root->child_count() > 0;
}

bool Timeline_Encode_Adapter::has_audio() { return timeline_.output_sound_params().channels > 0; }

// The timeline gives both kinds of material whenever the range has them; the
// encoder reads only the streams its output has.
void Timeline_Encode_Adapter::set_output_streams(bool, bool) {}

int Timeline_Encode_Adapter::prepare() { return timeline_.prepare(); }

void Timeline_Encode_Adapter::release_last_picture() { timeline_.release_last_picture(); }

AVRational Timeline_Encode_Adapter::frame_rate() { return timeline_.frame_rate(); }

AVRational Timeline_Encode_Adapter::sample_aspect_ratio() {
  return timeline_.sample_aspect_ratio();
}

int Timeline_Encode_Adapter::width() { return timeline_.width(); }

int Timeline_Encode_Adapter::height() { return timeline_.height(); }

Audio_Params Timeline_Encode_Adapter::output_sound_params() {
  return timeline_.output_sound_params();
}

}  // namespace mev::svc::multimedia
