#pragma once
// The encoder's two numeric rules, kept apart so they can be checked alone:
// the video bit rate chosen from the project mode, the source bit rate and the
// output height, and how many times a picture is written to keep a steady
// frame rate.

#include <cstdint>

namespace mev::svc::multimedia {

inline constexpr int64_t BIT_RATE_HIGH = 2097152;  // 2 Mbit/s
inline constexpr int64_t BIT_RATE_MID = 1258291;   // 1.2 Mbit/s
inline constexpr int64_t SOURCE_RATE_HIGH = 1572864;
inline constexpr int64_t SOURCE_RATE_MID = 1048576;
inline constexpr int DEFAULT_OUTPUT_HEIGHT = 720;

// The video bit rate for a project mode, its largest source bit rate and the
// output height (0: the default height); encoder_default when the rule leaves
// the encoder's own choice.
int64_t video_bit_rate(int mode, int64_t source_bit_rate, int height, int64_t encoder_default);

enum class Video_Sync { passthrough, constant, variable };

// The sync method a container needs (from its AVFMT_* flags).
Video_Sync video_sync_for_format(int format_flags);

struct Video_Copies {
  int held = 0;          // slots before the picture's own that repeat the picture before it
  int copies = 1;        // 0: the picture is dropped
  int64_t sync_pts = 0;  // the synchronisation pts before the first copy
};

// How a picture stamped pts (in frame units, may be fractional) is written
// when the next frame slot is sync_pts; frame_duration is one frame in those
// units, frames_left the frames the stream may still take. At a constant
// rate a picture takes the slot nearest its time: a picture whose slot is
// already written is dropped, and slots left empty before it repeat the
// picture before it, so pictures that come at their own times (a variable
// frame rate) never fall behind their sound by more than half a frame.
Video_Copies video_copies(double pts, int64_t sync_pts, double frame_duration, Video_Sync method,
                          int64_t frames_left);

}  // namespace mev::svc::multimedia
