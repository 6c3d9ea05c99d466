#pragma once
// One clip of the project: a video file, a still picture, a theme video or
// the synthetic clip of the embellish mode. Created and destroyed only by the
// engine; every field is read and changed under the engine's lock.

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "services/multimedia/clip/clip_refusal.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/media/source_identity.h"

namespace mev::svc::multimedia {

// Clip ids with a fixed meaning.
inline constexpr int CLIP_ID_OPENING = 0;           // theme opening video
inline constexpr int CLIP_ID_SYNTHETIC = 1;         // the embellish mode's one clip
inline constexpr int CLIP_ID_CLOSING = 2147483647;  // theme closing video
inline constexpr int CLIP_ID_FAILED = -1;           // a clip that could not be opened

// What a clip made from another file's clip takes over: the halves of a
// split, and the clip a revoked split brings back.
struct Clip_Part {
  std::string file_name;  // UTF-8 path
  int64_t trim_in = 0;
  int64_t trim_out = 0;
  int sort_id = -1;
  int rotate = 0;
  int fade_id = -1;
};

class Clip {
 public:
  Clip() = default;
  // Lets go of the decoder (back to its pool once no segment reads it).
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  // Opens file_name (trim_in may be set before): probes it, acquires a
  // decoder, takes the decoder's duration as trim_out and makes the
  // thumbnail. 0, or negative (the clip is then not usable and refusal says
  // why).
  int open();
  // Opens a clip of part's file with part's points (an out point of 0: the
  // file's end), place, rotation and transition; null when the file cannot
  // be opened.
  static std::shared_ptr<Clip> open_part(const Clip_Part& part);
  Clip_Part part() const;

  // Makes the thumbnail picture (none when no picture can be had). 0, or
  // AVERROR_EOF when the whole file was read without a picture.
  int make_thumbnail();
  // A new thumbnail record for one answer, handed out through the pointer
  // registry: each answer's address is its own, so the window layer may hand
  // every one back. 0 without a thumbnail.
  int64_t hand_out_thumbnail() const;
  // Shares another clip's thumbnail picture (the embellish mode's clip).
  void share_thumbnail(const Clip& other) { thumbnail_ = other.thumbnail_; }
  // The decoder's duration, 0 without a decoder.
  int64_t duration() const;
  CDecoder* decoder() const { return decoder_.get(); }
  // The decoder for a reader that must keep it while it reads.
  const Decoder_Ptr& shared_decoder() const { return decoder_; }
  // Lets go of the decoder (the synthetic clip has none).
  void release_decoder();

  int id = 0;
  std::string file_name;    // UTF-8 path
  std::string source_name;  // file_name as it was opened; the halves of a split open it
  int sort_id = -1;
  int64_t start = 0;     // timeline position of the first frame, µs
  int64_t end = 0;       // timeline position after the last frame, µs
  int64_t trim_in = 0;   // in point within the file, µs
  int64_t trim_out = 0;  // out point within the file, µs
  MediaProbe probe;
  // The file as it was opened: a pass reads it only while it is still that file.
  Source_Identity identity;
  int rotate = 0;    // the user's quarter turns anticlockwise, 0..3, on top of the
                     // stream's own turn (probe.display_turns)
  int fade_id = -1;  // transition at the clip's start, -1 none
  Clip_Refusal refusal = CLIP_REFUSAL_NONE;  // why the last open failed
  // A still picture whose data end before the picture does: it shows what
  // they hold.
  bool picture_in_part = false;

 private:
  Decoder_Ptr decoder_;
  cv::Mat thumbnail_;  // the square BGRA picture, read only once made
};

}  // namespace mev::svc::multimedia
