/*
 * Lets the encoder read from the timeline without knowing its class. Most calls go straight
 * through; the work done here is to move frame times so that the file starts at 0, to turn missing
 * sound into an end of stream, and to work out the length of the range. The adapter keeps only a
 * reference to the timeline, so range, mode and formats are those the timeline has at the moment
 * of the call.
 */
#include "services/multimedia/engine/timeline_encode_adapter.h"

#include <algorithm>

#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/segment/clip_segment.h"
#include "services/multimedia/timeline/timeline.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace mev::svc::multimedia {

namespace {

// The encoded file starts with the range: its time 0 is the range start.
int to_file_time(int result, AVFrame* frame, int64_t range_start_us) {
  // A failed read leaves the frame alone, and a frame without a time keeps that mark, since
  // subtracting from it would make it look like a real time. With a range start of 5000000, a
  // frame at 5040000 becomes 40000.
  if (result >= 0 && frame->pts != AV_NOPTS_VALUE) frame->pts -= range_start_us;
  return result;
}

}  // namespace

int Timeline_Encode_Adapter::start() { return timeline_.start(); }

int Timeline_Encode_Adapter::read_video(AVFrame* frame) {
  return to_file_time(timeline_.read_video(frame), frame, timeline_.range_start());
}

int Timeline_Encode_Adapter::read_audio(AVFrame* frame) {
  // Only -1 is turned into the end of the stream; other negative results pass through unchanged,
  // so a real read error is still seen as one.
  const int ret = timeline_.read_audio(frame);
  // A project without any sound has none to give: that is its end.
  if (ret == -1) return AVERROR_EOF;
  return to_file_time(ret, frame, timeline_.range_start());
}

void Timeline_Encode_Adapter::stop() { timeline_.stop(); }

int64_t Timeline_Encode_Adapter::listed_duration_us() const {
  // The range may reach past the last clip, so the earlier end counts: a range of 2 s to 10 s in a
  // project ending at 7 s lists 5 s. A range starting after the project's end gives 0, not a
  // negative length.
  const int64_t end = std::min(timeline_.range_end(), timeline_.project_end());
  return std::max<int64_t>(end - timeline_.range_start(), 0);
}

bool Timeline_Encode_Adapter::material_lost() const { return timeline_.material_lost(); }

// The count is not tied to this timeline. It is the kind of value wait_for_progress takes as seen,
// so read it before looking for material; progress made in between then still counts as new.
uint64_t Timeline_Encode_Adapter::reader_progress() const { return Reader_Progress::count(); }

void Timeline_Encode_Adapter::wait_for_progress(uint64_t seen, std::chrono::milliseconds limit,
                                                const std::function<bool()>& stopped) {
  Reader_Progress::wait_past(seen, limit, stopped);
}

void Timeline_Encode_Adapter::wake_waiters() { Reader_Progress::wake_all(); }

int Timeline_Encode_Adapter::mode() const { return timeline_.mode(); }

int64_t Timeline_Encode_Adapter::largest_bit_rate() const { return timeline_.largest_bit_rate(); }

bool Timeline_Encode_Adapter::has_video() {
  // The root may be null; that and a root without children both mean there is no video.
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
