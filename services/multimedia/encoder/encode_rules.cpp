/*
 * Works out numbers for the encoder with functions that keep no state: a bit rate, a sync method
 * from the container's flags, and a plan of how many slots a picture fills. The plan writes
 * nothing itself; its caller moves the slot counter on as it writes.
 */
#include "services/multimedia/encoder/encode_rules.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mev::svc::multimedia {

namespace {

// A burst of copies beyond this many frames is taken for a broken time stamp.
constexpr double FRAME_DUP_LIMIT = 108000.0 * 30;

int64_t size_rule(int height, int64_t encoder_default) {
  if (height <= 0) height = DEFAULT_OUTPUT_HEIGHT;
  if (height >= 720) return BIT_RATE_HIGH;
  if (height >= 480) return BIT_RATE_MID;
  return encoder_default;
}

// Nearest integer, halves away from zero.
int64_t round_away(double v) {
  return static_cast<int64_t>(v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
}

}  // namespace

int64_t video_bit_rate(int mode, int64_t source_bit_rate, int height, int64_t encoder_default) {
  switch (mode) {
    case 3: return source_bit_rate;
    case 2:
    case 4:
    case 5:
      // A source of 6000000 gives 3000000; one of 3000000 halves to 1500000 and is lifted to
      // 2097152.
      if (source_bit_rate > SOURCE_RATE_HIGH) return std::max(source_bit_rate / 2, BIT_RATE_HIGH);
      // Half of a rate in this band is at most 786432, so the result here is BIT_RATE_MID.
      if (source_bit_rate > SOURCE_RATE_MID) return std::max(source_bit_rate / 2, BIT_RATE_MID);
      return size_rule(height, encoder_default);
    case 1: return size_rule(height, encoder_default);
    default: return encoder_default;
  }
}

Video_Sync video_sync_for_format(int format_flags) {
  if (!(format_flags & AVFMT_VARIABLE_FPS)) return Video_Sync::constant;
  if (format_flags & AVFMT_NOTIMESTAMPS) return Video_Sync::passthrough;
  return Video_Sync::variable;
}

Video_Copies video_copies(double pts, int64_t sync_pts, double frame_duration, Video_Sync method,
                          int64_t frames_left) {
  Video_Copies r;
  r.sync_pts = sync_pts;
  const double delta = pts - static_cast<double>(sync_pts) + frame_duration;
  int64_t n = 1;
  int64_t held = 0;
  switch (method) {
    case Video_Sync::constant: {
      // With sync_pts 5, a picture at 7.4 takes slot 7 and holds slots 5 and 6; one at 4.4 rounds
      // to 4 and is dropped.
      const int64_t slot = round_away(pts);
      if (slot < sync_pts)
        n = 0;
      else
        held = slot - sync_pts;
      break;
    }
    case Video_Sync::variable:
      // With a duration of 1, a picture at least 1.6 frames behind sync_pts is dropped, and one
      // less than 0.4 behind, or ahead, takes its own rounded time.
      if (delta <= -0.6)
        n = 0;
      else if (delta > 0.6)
        r.sync_pts = round_away(pts);
      break;
    case Video_Sync::passthrough: r.sync_pts = round_away(pts); break;
  }
  const int64_t left = std::max<int64_t>(frames_left, 0);
  // Held slots use up the remaining frames first: with 2 left, 3 held become 2 and the picture
  // itself gets none.
  held = std::min(held, left);
  n = std::min(n, left - held);
  if (static_cast<double>(held + n) > FRAME_DUP_LIMIT) held = n = 0;
  r.held = static_cast<int>(held);
  r.copies = static_cast<int>(std::max<int64_t>(n, 0));
  return r;
}

}  // namespace mev::svc::multimedia
