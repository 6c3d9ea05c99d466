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
// lies, and the places a reading may start from. Without a sound stream
// given, the first that appears while reading is read as the sound (one
// that begins with a later recording). whole is false when the input's end
// could not be reached (the figures then stand for no more than was read).
// Moves the input's reading position.
struct Joined_Ends {
  int64_t video_us = MEDIA_NO_TIME;
  int64_t audio_us = MEDIA_NO_TIME;
  // Where each stream's first packet lies on that clock.
  int64_t video_first_us = MEDIA_NO_TIME;
  int64_t audio_first_us = MEDIA_NO_TIME;
  int joins = 0;
  int64_t first_join_us = MEDIA_NO_TIME;
  std::shared_ptr<const Joined_Places> places;
  // The sound stream read (its index among the input's streams, -1 when
  // the input has not met it yet, and its id: a transport stream's PID),
  // and where its first packet lies (bytes); -1: none.
  int audio_index = -1;
  int audio_id = -1;
  int64_t audio_first_pos = -1;
  // Where the first recording begins whose pictures (or sound) no decoder
  // takes (µs on that clock): the stream is usable up to there and ends
  // there. MEDIA_NO_TIME: every recording's decodes.
  int64_t pictures_lost_us = MEDIA_NO_TIME;
  int64_t sound_lost_us = MEDIA_NO_TIME;
  // Where the last packet of pictures or sound of any recording ends.
  int64_t whole_end_us = MEDIA_NO_TIME;
  // The pictures' bit rate as their packets give it over all recordings
  // (bits a second); 0 when not read.
  int64_t picture_bit_rate = 0;
  bool whole = false;
};
// Whether the container allows its timestamps to jump (MPEG-TS, MPEG-PS, FLV).
bool timestamps_may_jump(const AVFormatContext* input);
// Read by demultiplexing the whole file (MPEG-PS, Flash video).
Joined_Ends joined_ends(AVFormatContext* input, const AVStream* video, const AVStream* audio);
// Whether the file is an MPEG transport stream whose packets can be walked
// (Transport_Walk).
bool reads_transport_packets(const AVFormatContext* input);
// Read from the transport packets' headers (Transport_Walk): every
// recording, whatever changes where one ends and the next begins, with
// where it begins in the bytes; the input is not read.
Joined_Ends transport_joined_ends(const AVFormatContext* input, const AVStream* video,
                                  const AVStream* audio);

}  // namespace mev::svc::multimedia
