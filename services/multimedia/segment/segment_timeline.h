#pragma once
// What a clip segment takes from the timeline that owns it, and what it
// copies from a clip when it is set up.

#include <cstdint>

#include <opencv2/core/mat.hpp>

extern "C" {
#include <libavutil/rational.h>
}

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/overlay/overlay.h"

struct AVFrame;

namespace mev::svc::multimedia {

// The clip's values a segment copies; the segment holds the clip's decoder
// for as long as it is set up from the clip.
struct Segment_Clip {
  int id = -1;
  int64_t timeline_start_us = 0;
  int64_t timeline_end_us = 0;
  int64_t source_in_us = 0;
  int64_t source_out_us = 0;
  int kind = 0;  // 0 video, 1 photo
  // The size the clip is shown for: its file's first pictures' (stored, not
  // turned); 0 when not known.
  int width = 0;
  int height = 0;
  int rotation = 0;
  int fade_id = -1;
  Decoder_Ptr decoder;
  // Where the clip's readable pictures and sound end (µs from its start);
  // 0 when not known.
  int64_t video_end_us = 0;
  int64_t audio_end_us = 0;
  // Where they begin (a stream that begins with a later recording joined
  // into the file); 0: with the clip.
  int64_t video_start_us = 0;
  int64_t audio_start_us = 0;
  // The add found the file damaged: a stream that ends before those ends
  // ends at damage the add saw, and is no material lost.
  bool damaged = false;
};

class Segment_Timeline {
 public:
  virtual ~Segment_Timeline() = default;

  virtual int output_width() = 0;
  virtual int output_height() = 0;
  virtual AVRational output_frame_rate() = 0;
  virtual int output_pixel_format() = 0;  // AVPixelFormat
  virtual bool encoding() = 0;
  virtual double master_volume() = 0;
  // 44100 Hz, mono, 16-bit, and the all-zero 1024-sample frame the timeline keeps.
  virtual Audio_Params silent_params() = 0;
  virtual const AVFrame* silent_frame() = 0;
  // The last photo picture (BGRA) for the transitions; empty when none.
  virtual cv::Mat last_picture() = 0;
  virtual void set_last_picture(const AVFrame* frame) = 0;
  // Play window, play area and output record, for the overlay positions.
  virtual Overlay_View overlay_view() = 0;
  // Whether the pass's sound has ended as a whole (cut at the range's end,
  // say) before every clip has given all of its own: nothing reads a clip's
  // sound any more, so the pictures need not wait for it.
  virtual bool sound_ended() const { return false; }
  // A clip's pictures (or sound) ended at reached_us, well before the
  // expected_us that its file holds (µs from the clip's start): material
  // was lost on the way.
  virtual void material_lost(int clip_id, bool video, int64_t reached_us, int64_t expected_us) {}
};

}  // namespace mev::svc::multimedia
