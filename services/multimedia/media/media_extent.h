#pragma once
// Where a file's pictures and sound begin and end on its own clock. Every
// length the engine uses for a file is its last timestamp less its first:
// a container's start offset (a camera's clock, a stream cut from the middle
// of a broadcast, a stream copy with a negative start) is no part of it.

#include <cstdint>
#include <memory>

#include "services/multimedia/media/media_probe.h"

struct AVFormatContext;
struct AVStream;

namespace mev::svc::multimedia {

// The first and the last timestamp of a file's streams in use (µs on the
// file's clock); MEDIA_NO_TIME where unknown.
struct Media_Span {
  int64_t first_us;
  int64_t end_us;
  // The length the engine uses: end less first, 0 when either is unknown.
  int64_t length_us() const;
};

// Where a stream's content begins (µs on the file's clock): its start time,
// after the samples a container counts into the start that the decoder
// drops (an Opus pre-skip in Matroska, the MP3 encoder delay in Flash
// video). MEDIA_NO_TIME when the stream has no start time.
int64_t content_start_us(const AVFormatContext* input, const AVStream* stream);

// The samples of the stream's first packet that belong to no sound (they
// are dropped when decoding it): the codec's pre-skip, or for MP3 in a Flash
// video file, which cannot carry it, the usual encoder delay. 0: none.
int pre_skip_samples(const AVFormatContext* input, const AVStream* stream);

// Where the file lists the stream's end (µs on its clock): its start plus its
// duration, else what the container lists for the whole file (a Matroska
// segment's duration is the last timestamp; other containers list a length
// from the first). MEDIA_NO_TIME when nothing is listed.
int64_t listed_end_us(const AVFormatContext* input, const AVStream* stream);

// The span of the streams in use; either stream may be null.
Media_Span media_span(const AVFormatContext* input, const AVStream* video, const AVStream* audio);

// Whether the file's listed length is its own figure, not a guess from its
// bit rate (which a variable bit rate file makes wrong).
bool length_is_listed(const AVFormatContext* input);
// Whether the end the file lists bounds its data: a listed length that is
// not AVI's. AVI stamps no times (a packet's is its place in the stream),
// and of one cut off before its index the reader lists a length short of
// the packets it still holds.
bool listed_end_bounds_data(const AVFormatContext* input);

// Whether the container's index lists every packet of each stream in use
// (MP4 and its kin do), the last ones reach the listed end, and every one
// lies wholly within the file: the data then is all there, and its end is
// the listed one, without reading the tail. Either stream may be null.
bool index_shows_whole(const AVFormatContext* input, const AVStream* video, const AVStream* audio);

// Where the readable data of a stream ends (µs on the file's clock), found by
// reading the packets at the file's end: an index, a seek near the listed end
// and, where the tail cannot be reached by time, a seek by bytes. A file cut
// off before its end (a download that stopped) ends where its last whole
// packet ends. MEDIA_NO_TIME when nothing could be read there. Moves the
// input's reading position.
struct Readable_Ends {
  int64_t video_us;
  int64_t audio_us;
};
Readable_Ends readable_ends(AVFormatContext* input, const AVStream* video, const AVStream* audio);

// A file of recordings joined byte for byte, read from its start on one
// clock (Timestamp_Joins) in a container whose timestamps may jump: where
// each stream in use ends on that clock, the joins met and where the first
// lies, and the places a reading may start from. Without a
// sound stream given, the first that appears while reading is read as the
// sound (one that begins with a later recording). whole is false when the
// input's end was not reached within work_ms of the calling thread's
// processor time (the figures then stand for no more than was read); time
// spent waiting for the input does not count. Moves the input's reading
// position.
struct Joined_Ends {
  int64_t video_us = MEDIA_NO_TIME;
  int64_t audio_us = MEDIA_NO_TIME;
  // Where each stream's first packet lies on that clock.
  int64_t video_first_us = MEDIA_NO_TIME;
  int64_t audio_first_us = MEDIA_NO_TIME;
  int joins = 0;
  int64_t first_join_us = MEDIA_NO_TIME;
  std::shared_ptr<const Joined_Places> places;
  // The sound stream read and where its first packet lies (bytes); -1: none.
  int audio_index = -1;
  int64_t audio_first_pos = -1;
  bool whole = false;
};
// Whether the container allows its timestamps to jump (MPEG-TS, MPEG-PS, FLV).
bool timestamps_may_jump(const AVFormatContext* input);
Joined_Ends joined_ends(AVFormatContext* input, const AVStream* video, const AVStream* audio,
                        int work_ms);

}  // namespace mev::svc::multimedia
