#pragma once
// What probing a media file found: its streams, codecs, sizes, rates and
// durations, and the kind of media the engine treats it as. One per clip and
// one per audio item; compared again to notice a file that changed.

#include <cstdint>
#include <string>

#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/joined_places.h"

namespace mev::svc::multimedia {

// Media kinds of a probe.
enum Media_Kind : int {
  MEDIA_KIND_UNKNOWN = -1,
  MEDIA_KIND_VIDEO = 0,    // moving pictures, with or without sound
  MEDIA_KIND_PICTURE = 1,  // a still picture
  MEDIA_KIND_LAVFI = 2,    // a generated input: the file name is a "lavfi" filter description
  MEDIA_KIND_AUDIO = 3,    // sound only
};

// The missing time: the most negative 64-bit number (AV_NOPTS_VALUE).
inline constexpr int64_t MEDIA_NO_TIME = INT64_MIN;
// Readable data that ends more than this before the end a file lists marks
// the file as damaged (cut off, or unreadable in its last part).
inline constexpr int64_t DAMAGE_MARGIN_US = 500000;
// A still picture shows this long unless the project says otherwise.
inline constexpr int64_t PICTURE_DURATION_US = 4000000;
// Pictures a second below which a stream's pictures are those a screen
// recorder writes only when the screen changes (seconds apart), and the
// rate such pictures are shown and counted at.
inline constexpr double MIN_PICTURE_RATE = 5.0;
inline constexpr int SPARSE_PICTURE_RATE = 25;

// Probing one input works at most this long (the probing thread's
// processor time); tests set less.
inline constexpr int PROBE_WORK_MS = 10000;
void set_probe_work_ms(int work_ms);
// A file whose timestamps may jump is read whole for joined recordings for
// at most this long (the reading thread's processor time); a longer file
// has no places to start a reading from. Tests set less.
inline constexpr int JOIN_SCAN_WORK_MS = 3000;
void set_join_scan_work_ms(int work_ms);

// The process-wide showing time that a newly probed picture gets as its
// length (PICTURE_DURATION_US until changed).
int64_t default_picture_duration_us();
void set_default_picture_duration_us(int64_t duration_us);

struct MediaProbe {
  std::string file_name;
  int media_kind = MEDIA_KIND_UNKNOWN;

  // The file's content is of a media format the engine reads (also when
  // probing failed further on: the file is then a damaged one).
  bool known_format = false;

  bool has_video = false;
  std::string video_codec_name;
  int width = 0;
  int height = 0;
  // The pictures' rate the file lists where it counts their packets; 0
  // where it lists none or only the rate they were made to.
  int64_t video_bit_rate = 0;
  // Where the stream lists no bit rate (MPEG-TS, Matroska) or a made-to
  // one (Flash video, RealMedia, MPEG-1/2 pictures): the pictures'
  // rate as their packets give it; 0 otherwise or when it cannot be told.
  int64_t measured_video_bit_rate = 0;
  // Where the pictures' readable data ends, from the media's start (µs); 0
  // when not known.
  int64_t video_duration_us = 0;
  int64_t frame_count = 0;
  // The pictures are one cover picture of a sound file, shown for its length.
  bool attached_picture = false;
  // The pictures' pixel format (AVPixelFormat) where they begin only with a
  // later recording joined into the file and were learnt there; -1 when the
  // file's head describes them.
  int late_picture_format = -1;
  // Quarter turns anticlockwise that show the pictures upright (the
  // stream's display matrix); width and height are the stored pictures'.
  int display_turns = 0;

  bool has_audio = false;
  std::string audio_codec_name;
  int sample_rate = 0;
  int64_t audio_bit_rate = 0;
  int channels = 0;
  // Where the sound's readable data ends, from the media's start (µs); 0
  // when not known.
  int64_t audio_duration_us = 0;
  int channel_count = 0;        // the channel count once more, as the record has always kept it
  uint64_t channel_layout = 0;  // mask of the native channel order; 0 when not a mask
  // Sound the file's head does not describe (it begins with a later
  // recording joined into the file): its stream and where its first packet
  // lies (bytes). -1 when the head describes the sound.
  int late_audio_stream = -1;
  int64_t late_audio_pos = -1;

  int64_t duration_us = MEDIA_NO_TIME;  // the length the engine uses for the media
  int64_t file_size = 0;                // 0 when the file does not exist
  // Where the media's time 0 lies on the file's own clock (µs): its first
  // timestamp. Lengths run from here to the last timestamp.
  int64_t start_us = 0;
  // The length the file lists for itself, and whether its readable data ends
  // well before that (duration_us is then the readable length).
  int64_t listed_duration_us = 0;
  // Where the pictures and the sound begin, from the media's start (µs): 0
  // but for a stream that begins only with a later recording joined into
  // the file.
  int64_t video_start_us = 0;
  int64_t audio_start_us = 0;
  // Where the second of several recordings joined into the file begins (µs
  // from the file's start, its timestamps read on one clock); MEDIA_NO_TIME
  // for a file of one recording.
  int64_t first_join_us = MEDIA_NO_TIME;
  // Where a reading of the file may start by bytes: for files whose
  // timestamps may jump, read whole at the probe (null for others).
  Shared_Joined_Places joined_places;
  bool damaged = false;

  // Everything back to empty: kind unknown, duration MEDIA_NO_TIME.
  void reset();

  // Fills the record from the file (or, with media_kind MEDIA_KIND_LAVFI set
  // beforehand, from the filter description in file). Answers 0, a negative
  // media-library error (opening, reading the stream information) or -1 (no
  // usable stream). On failure the record may be partly filled. Bounded in
  // work (PROBE_WORK_MS): a damaged or endless input gives up instead of
  // hanging; a slow machine does not.
  // With analysed given, an input the probe opened and analysed but read no
  // further is handed over there (null otherwise), for a decoder to take
  // instead of opening the file again.
  int probe(const std::string& file, Input_Ptr* analysed = nullptr);

  bool operator==(const MediaProbe&) const = default;
};

}  // namespace mev::svc::multimedia
