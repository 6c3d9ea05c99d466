#include "services/multimedia/media/media_extent.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "common/log/log_manager.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/joined_places.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/media/timestamp_joins.h"
#include "services/multimedia/media/transport_walk.h"

namespace mev::svc::multimedia {

namespace {

constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};
// The LAME encoder's delay: its own 576 samples and the decoder's 529.
constexpr int MP3_ENCODER_DELAY = 1105;
// The tail is read from this long before the listed end.
constexpr int64_t TAIL_US = 3 * int64_t{AV_TIME_BASE};
// Bounds of one reading of the tail (the caller's deadline bounds its time).
constexpr int MAX_TAIL_PACKETS = 200000;
constexpr int MAX_FAILED_READS = 16;
// Seeks by bytes start this far before the file's end and go back fourfold,
// up to the last of these many bytes.
constexpr int64_t FIRST_TAIL_BYTES = int64_t{1} << 20;
constexpr int64_t LAST_TAIL_BYTES = int64_t{64} << 20;

bool format_is(const AVFormatContext* input, const char* name) {
  return input->iformat != nullptr && std::strstr(input->iformat->name, name) != nullptr;
}

int64_t to_us(int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, MICROSECONDS);
}

int64_t earlier(int64_t a, int64_t b) {
  if (a == MEDIA_NO_TIME) return b;
  if (b == MEDIA_NO_TIME) return a;
  return std::min(a, b);
}

int64_t later(int64_t a, int64_t b) {
  if (a == MEDIA_NO_TIME) return b;
  if (b == MEDIA_NO_TIME) return a;
  return std::max(a, b);
}

// A packet without a duration lasts one picture, or one frame of sound.
int64_t packet_duration_us(const AVStream* stream, const AVPacket* packet) {
  if (packet->duration > 0) return to_us(packet->duration, stream->time_base);
  const AVCodecParameters* par = stream->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), MICROSECONDS) : 0;
  }
  if (par->frame_size > 0 && par->sample_rate > 0)
    return av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
  return 0;
}

// Reads the input's packets from where it stands to its end (bounded) and
// moves each stream's end to the end of its last whole packet.
class Tail_Reader {
 public:
  Tail_Reader(AVFormatContext* input, const AVStream* video, const AVStream* audio)
      : input_(input), streams_{video, audio} {}

  void read_to_end() {
    Packet_Ptr packet(av_packet_alloc());
    if (!packet) return;
    // A packet that cannot be read (its data lies past the end of a file cut
    // off, or a damaged header) need not be the last one: reading goes on,
    // as the decoders do, until the reads fail a few times in a row.
    int failures = 0;
    for (int count = 0; count < MAX_TAIL_PACKETS && failures < MAX_FAILED_READS; ++count) {
      const int r = av_read_frame(input_, packet.get());
      if (r == AVERROR_EXIT || r == AVERROR(ENOMEM)) break;
      if (r < 0) {
        ++failures;
        continue;
      }
      failures = 0;
      note(packet.get());
      av_packet_unref(packet.get());
    }
  }
  // The end found for stream i (0 pictures, 1 sound).
  int64_t end(int i) const { return ends_[i]; }
  void keep(int i, int64_t end_us) { ends_[i] = later(ends_[i], end_us); }
  // Every stream in use has a found end.
  bool complete() const {
    for (int i = 0; i < 2; ++i)
      if (streams_[i] != nullptr && ends_[i] == MEDIA_NO_TIME) return false;
    return true;
  }

 private:
  void note(const AVPacket* packet) {
    // A packet cut off by the end of the file holds no whole frame.
    if (packet->flags & AV_PKT_FLAG_CORRUPT) return;
    for (int i = 0; i < 2; ++i) {
      const AVStream* stream = streams_[i];
      if (stream == nullptr || packet->stream_index != stream->index) continue;
      const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (at == AV_NOPTS_VALUE) return;
      keep(i, to_us(at, stream->time_base) + packet_duration_us(stream, packet));
    }
  }

  AVFormatContext* input_;
  const AVStream* streams_[2];
  int64_t ends_[2] = {MEDIA_NO_TIME, MEDIA_NO_TIME};
};

// The timestamp of the stream's last index entry whose data lies wholly
// within the file; MEDIA_NO_TIME without one.
int64_t last_whole_entry_us(AVStream* stream, int64_t file_size) {
  for (int i = avformat_index_get_entries_count(stream) - 1; i >= 0; --i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry == nullptr || entry->timestamp == AV_NOPTS_VALUE) continue;
    if (entry->pos + entry->size <= file_size) return to_us(entry->timestamp, stream->time_base);
  }
  return MEDIA_NO_TIME;
}

// Whether the stream's index entries all lie within the file and the last
// one reaches its listed end (within the damage margin).
bool indexed_whole(const AVFormatContext* input, AVStream* stream, int64_t file_size) {
  const int count = avformat_index_get_entries_count(stream);
  const int64_t listed_end = listed_end_us(input, stream);
  if (count <= 0 || listed_end == MEDIA_NO_TIME) return false;
  // A long file's index has an entry per packet (half a million in two
  // hours): only the latest time is turned into µs, once.
  int64_t last = MEDIA_NO_TIME;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry == nullptr || entry->pos < 0 || entry->size < 0 ||
        entry->pos > file_size - entry->size)
      return false;
    if (entry->timestamp != AV_NOPTS_VALUE) last = later(last, entry->timestamp);
  }
  return last != MEDIA_NO_TIME && to_us(last, stream->time_base) + DAMAGE_MARGIN_US >= listed_end;
}

// Containers whose reader finds the next packet from any byte of the file.
bool finds_packets_from_any_byte(const AVFormatContext* input) {
  if (input->iformat->flags & AVFMT_NO_BYTE_SEEK) return false;
  static const char* const FORMATS[] = {"matroska", "flv",  "mpegts", "mpeg", "mp3", "aac",
                                        "ac3",      "eac3", "avi",    "ogg",  "asf", "wav"};
  for (const char* name : FORMATS)
    if (format_is(input, name)) return true;
  return false;
}

// Whether each recording's pictures decode, told by the first few of them
// (a stream that changes codec on the same PID is read on with the first
// codec's decoder, which takes none of the second's), and where the last
// picture that decodes ends (µs on the one clock).
class Picture_Check {
 public:
  // Pictures sent at most to a recording's check.
  static constexpr int MAX_SENT = 48;

  explicit Picture_Check(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return;
    codec_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    if (!codec_ || !frame_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0)
      return;
    // One thread: a picture comes out as soon as it decodes.
    codec_->thread_count = 1;
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) codec_.reset();
  }

  // Whether the check can be made (a decoder for the stream opened).
  bool usable() const { return codec_ && frame_; }

  // A picture of `recording` (the joins met before it) that ends at end_us.
  void note(const AVPacket* packet, int recording, int64_t end_us) {
    if (recording < recording_) {
      // Read after a later recording's first packets (stored before them).
      const auto decided = decided_.find(recording);
      if (decided != decided_.end() && decided->second) end_us_ = later(end_us_, end_us);
      return;
    }
    if (recording != recording_) {
      if (recording_ >= 0 && state_ != State::CHECKING)
        decided_[recording_] = state_ == State::DECODES;
      recording_ = recording;
      state_ = State::CHECKING;
      sent_ = 0;
      waiting_end_us_ = MEDIA_NO_TIME;
      avcodec_flush_buffers(codec_.get());
    }
    if (state_ == State::CHECKING) {
      waiting_end_us_ = later(waiting_end_us_, end_us);
      if (decodes(packet)) {
        state_ = State::DECODES;
        end_us_ = later(end_us_, waiting_end_us_);
      } else if (++sent_ >= MAX_SENT) {
        state_ = State::REFUSED;
      }
      return;
    }
    if (state_ == State::DECODES) end_us_ = later(end_us_, end_us);
  }

  // Whether the pictures of `recording` were found not to decode.
  bool refused(int recording) const {
    if (recording == recording_) return state_ == State::REFUSED;
    const auto decided = decided_.find(recording);
    return decided != decided_.end() && !decided->second;
  }

  // Where the last picture that decodes ends; MEDIA_NO_TIME when none did.
  int64_t end_us() const {
    // A check still open at the file's end counts what it waited for.
    return state_ == State::CHECKING && sent_ > 0 ? later(end_us_, waiting_end_us_) : end_us_;
  }

 private:
  enum class State { CHECKING, DECODES, REFUSED };

  bool decodes(const AVPacket* packet) {
    if (avcodec_send_packet(codec_.get(), packet) < 0) return false;
    const bool decoded = avcodec_receive_frame(codec_.get(), frame_.get()) == 0;
    av_frame_unref(frame_.get());
    return decoded;
  }

  Codec_Context_Ptr codec_;
  Av_Frame_Ptr frame_;
  int recording_ = -1;
  std::map<int, bool> decided_;  // whether the pictures of the recordings before decode
  State state_ = State::CHECKING;
  int sent_ = 0;
  int64_t waiting_end_us_ = MEDIA_NO_TIME;
  int64_t end_us_ = MEDIA_NO_TIME;
};

}  // namespace

int64_t Media_Span::length_us() const {
  if (first_us == MEDIA_NO_TIME || end_us == MEDIA_NO_TIME || end_us < first_us) return 0;
  return end_us - first_us;
}

int pre_skip_samples(const AVFormatContext* input, const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO) return 0;
  if (par->initial_padding > 0) return par->initial_padding;
  if (par->codec_id == AV_CODEC_ID_MP3 && format_is(input, "flv")) return MP3_ENCODER_DELAY;
  return 0;
}

int64_t content_start_us(const AVFormatContext* input, const AVStream* stream) {
  if (stream->start_time == AV_NOPTS_VALUE) return MEDIA_NO_TIME;
  int64_t start = to_us(stream->start_time, stream->time_base);
  // Matroska and Flash video place the stream's first packet at its start;
  // Ogg and MP4 count the pre-skip out of the start already.
  const int skip = pre_skip_samples(input, stream);
  const int rate = stream->codecpar->sample_rate;
  if (skip > 0 && rate > 0 && (format_is(input, "matroska") || format_is(input, "flv")))
    start += av_rescale(skip, AV_TIME_BASE, rate);
  return start;
}

int64_t listed_end_us(const AVFormatContext* input, const AVStream* stream) {
  const int64_t start =
      stream->start_time != AV_NOPTS_VALUE ? to_us(stream->start_time, stream->time_base) : 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return start + to_us(stream->duration, stream->time_base);
  if (input->duration == AV_NOPTS_VALUE || input->duration <= 0) return MEDIA_NO_TIME;
  // A Matroska segment lists its last timestamp as its duration.
  if (format_is(input, "matroska") && input->duration > start) return input->duration;
  const int64_t file_start = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
  return file_start + input->duration;
}

Media_Span media_span(const AVFormatContext* input, const AVStream* video, const AVStream* audio) {
  Media_Span span{MEDIA_NO_TIME, MEDIA_NO_TIME};
  for (const AVStream* stream : {video, audio}) {
    if (stream == nullptr) continue;
    span.first_us = earlier(span.first_us, content_start_us(input, stream));
    span.end_us = later(span.end_us, listed_end_us(input, stream));
  }
  if (span.first_us == MEDIA_NO_TIME && span.end_us != MEDIA_NO_TIME)
    span.first_us = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
  return span;
}

bool length_is_listed(const AVFormatContext* input) {
  return input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
}

bool listed_end_bounds_data(const AVFormatContext* input) {
  return input != nullptr && length_is_listed(input) && !format_is(input, "avi");
}

bool index_shows_whole(const AVFormatContext* input, const AVStream* video, const AVStream* audio) {
  // Only the MP4 family's reader indexes every packet when it opens a file.
  if (!format_is(input, "mov") || input->pb == nullptr || !length_is_listed(input)) return false;
  const int64_t file_size = avio_size(input->pb);
  if (file_size <= 0) return false;
  bool any = false;
  for (const AVStream* stream : {video, audio}) {
    if (stream == nullptr) continue;
    if (!indexed_whole(input, input->streams[stream->index], file_size)) return false;
    any = true;
  }
  return any;
}

Readable_Ends readable_ends(AVFormatContext* input, const AVStream* video, const AVStream* audio) {
  Tail_Reader tail(input, video, audio);
  if (input->pb == nullptr || !(input->pb->seekable & AVIO_SEEKABLE_NORMAL))
    return {MEDIA_NO_TIME, MEDIA_NO_TIME};
  const int64_t file_size = avio_size(input->pb);
  const Media_Span listed = media_span(input, video, audio);
  // A damaged timestamp can lie anywhere; the data cannot end after the end
  // the file lists for itself.
  const bool trust_listed = listed_end_bounds_data(input) && listed.end_us != MEDIA_NO_TIME;
  const auto found_end = [&](int i) {
    const int64_t end = tail.end(i);
    return trust_listed && end != MEDIA_NO_TIME ? std::min(end, listed.end_us) : end;
  };
  // Enough is known: every stream's end, and the data reaches the listed end
  // (or nothing is listed to hold it against).
  const auto settled = [&] {
    if (!tail.complete()) return false;
    if (!trust_listed) return true;
    return later(found_end(0), found_end(1)) + DAMAGE_MARGIN_US >= listed.end_us;
  };
  const auto read_from_start = [&] {
    if (av_seek_frame(input, -1, earlier(listed.first_us, 0), AVSEEK_FLAG_BACKWARD) >= 0)
      tail.read_to_end();
  };

  // Containers that find their next packet from any byte: the last
  // megabytes are read, further back while a stream has none there or the
  // data seems to end early (one damaged cluster time can make the last
  // packets look early) and a wider window finds more. A Matroska file's
  // index may hold only some pictures: a seek by time past its last entry
  // would read the whole file, and a file cut off before its index cannot
  // seek back at all. A small file is read from its start, where its reader
  // stands after the stream analysis.
  const bool by_bytes = finds_packets_from_any_byte(input) && file_size > 0;
  if (by_bytes && file_size <= FIRST_TAIL_BYTES) {
    tail.read_to_end();
  } else if (by_bytes) {
    for (int64_t back = FIRST_TAIL_BYTES; back <= LAST_TAIL_BYTES && !settled(); back *= 4) {
      const bool had_all = tail.complete();
      const int64_t had_end = later(found_end(0), found_end(1));
      if (back >= file_size) {
        read_from_start();
        break;
      }
      if (av_seek_frame(input, -1, file_size - back, AVSEEK_FLAG_BYTE) < 0) break;
      tail.read_to_end();
      if (had_all && later(found_end(0), found_end(1)) == had_end) break;
    }
  } else if (listed.end_us != MEDIA_NO_TIME) {
    // Near the listed end, by time.
    const int64_t target = std::max(listed.end_us - TAIL_US, earlier(listed.first_us, 0));
    if (av_seek_frame(input, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) tail.read_to_end();
  }
  // A file cut off before its listed end: its index tells which of its
  // packets are still wholly in it (MP4 indexes every packet).
  if (!by_bytes && !settled() && file_size > 0) {
    int64_t last = MEDIA_NO_TIME;
    for (const AVStream* stream : {video, audio}) {
      if (stream == nullptr) continue;
      last = earlier(last, last_whole_entry_us(input->streams[stream->index], file_size));
    }
    if (last != MEDIA_NO_TIME &&
        av_seek_frame(input, -1, last - TAIL_US, AVSEEK_FLAG_BACKWARD) >= 0)
      tail.read_to_end();
  }
  return {found_end(0), found_end(1)};
}

bool timestamps_may_jump(const AVFormatContext* input) {
  return input->iformat != nullptr && (input->iformat->flags & AVFMT_TS_DISCONT) != 0;
}

Joined_Ends joined_ends(AVFormatContext* input, const AVStream* video, const AVStream* audio) {
  Joined_Ends ends;
  if (av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE) < 0) return ends;
  Packet_Ptr packet(av_packet_alloc());
  if (!packet) return ends;
  Timestamp_Joins joins;
  auto places = std::make_shared<Joined_Places>();
  std::unique_ptr<Picture_Check> pictures;
  if (video != nullptr) pictures = std::make_unique<Picture_Check>(video);
  // Notes a packet's place and whether its picture decodes. A packet that
  // jumped and began no recording has a damaged time: no place. A packet of
  // the recording before the latest jump (earlier) is no place to start its
  // clock from either; it belongs to the recording before the latest join
  // once that stands.
  const auto note = [&](const AVPacket* noted, bool placed, bool earlier) {
    const AVStream* stream = input->streams[noted->stream_index];
    if (placed && !earlier)
      places->note(noted, stream->time_base, stream == video, joins.offset_us());
    const int recording = joins.joins() - (earlier && !joins.pending() ? 1 : 0);
    if (stream == video && pictures->usable() && noted->pts != AV_NOPTS_VALUE)
      pictures->note(noted, recording,
                     to_us(noted->pts, stream->time_base) + packet_duration_us(stream, noted));
  };
  Packet_Ptr held;
  int failed = 0;
  while (true) {
    const int r = av_read_frame(input, packet.get());
    if (r == AVERROR_EOF) {
      ends.whole = true;
      break;
    }
    if (r < 0) {
      if (++failed > MAX_FAILED_READS || (input->pb != nullptr && input->pb->eof_reached)) {
        ends.whole = input->pb != nullptr && input->pb->eof_reached;
        break;
      }
      continue;
    }
    const AVStream* stream = input->streams[packet->stream_index];
    if (audio == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio = stream;
    if (stream == audio && ends.audio_first_pos < 0) ends.audio_first_pos = packet->pos;
    if (stream == video || stream == audio) {
      const int joins_before = joins.joins();
      joins.follow(packet.get(), stream->time_base);
      // The packet that jumped is noted once the packets after it tell
      // whether it begins a recording or only its time was damaged.
      if (held && (!joins.pending() || joins.last_jumped())) {
        note(held.get(), joins.joins() > joins_before, false);
        held.reset();
      }
      if (joins.last_jumped()) {
        held.reset(av_packet_clone(packet.get()));
      } else {
        note(packet.get(), true, joins.last_was_earlier());
      }
    }
    av_packet_unref(packet.get());
  }
  // A jump at the end stands for one packet's damaged time.
  if (held) note(held.get(), false, false);
  if (video != nullptr) {
    ends.video_us = joins.end_us(video->index);
    ends.video_first_us = joins.start_us(video->index);
    // Pictures of a recording that do not decode are no part of the length.
    if (pictures->usable() && ends.video_us != MEDIA_NO_TIME) ends.video_us = pictures->end_us();
  }
  if (audio != nullptr) {
    ends.audio_us = joins.end_us(audio->index);
    ends.audio_first_us = joins.start_us(audio->index);
    ends.audio_index = audio->index;
    ends.audio_id = audio->id;
  }
  ends.joins = joins.joins();
  ends.first_join_us = joins.first_join_us();
  if (!places->empty()) ends.places = std::move(places);
  return ends;
}

bool reads_transport_packets(const AVFormatContext* input) {
  return format_is(input, "mpegts") && input->url != nullptr && input->pb != nullptr &&
         (input->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
}

Joined_Ends transport_joined_ends(const AVFormatContext* input, const AVStream* video,
                                  const AVStream* audio) {
  Joined_Ends ends;
  // The transport reader names each stream by its PID.
  const Transport_Reading reading = walk_transport_file(
      input->url, video != nullptr ? video->id : -1, audio != nullptr ? audio->id : -1);
  ends.whole = reading.whole && reading.transport;
  if (!ends.whole) return ends;
  const auto decodes = [](const Transport_Stream& stream) {
    return stream.codec != AV_CODEC_ID_NONE && avcodec_find_decoder(stream.codec) != nullptr;
  };
  for (const Transport_Recording& r : reading.recordings) {
    // A recording whose stream no decoder takes: the stream is usable up to
    // where it begins.
    const bool pictures_lost = r.pictures.pid >= 0 ? !decodes(r.pictures) : r.unknown_pictures;
    const bool sound_lost = r.sound.pid >= 0 ? !decodes(r.sound) : r.unknown_sound;
    if (pictures_lost && ends.pictures_lost_us == MEDIA_NO_TIME) ends.pictures_lost_us = r.at_us;
    if (sound_lost && ends.sound_lost_us == MEDIA_NO_TIME) ends.sound_lost_us = r.at_us;
    ends.whole_end_us = later(ends.whole_end_us, later(r.pictures_end_us, r.sound_end_us));
    if (r.pictures.pid >= 0) {
      ends.video_first_us = earlier(ends.video_first_us, r.pictures_first_us);
      if (ends.pictures_lost_us == MEDIA_NO_TIME)
        ends.video_us = later(ends.video_us, r.pictures_end_us);
    }
    if (r.sound.pid >= 0 && r.sound_first_us != MEDIA_NO_TIME) {
      ends.audio_first_us = earlier(ends.audio_first_us, r.sound_first_us);
      if (ends.sound_lost_us == MEDIA_NO_TIME) ends.audio_us = later(ends.audio_us, r.sound_end_us);
      if (ends.audio_first_pos < 0) {
        ends.audio_first_pos = r.sound_pos;
        ends.audio_id = r.sound.pid;
      }
    }
  }
  for (unsigned i = 0; i < input->nb_streams && ends.audio_id >= 0; ++i) {
    if (input->streams[i]->id == ends.audio_id &&
        input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      ends.audio_index = static_cast<int>(i);
  }
  int64_t picture_bytes = 0;
  int64_t picture_us = 0;
  for (const Transport_Recording& r : reading.recordings) {
    picture_bytes += r.picture_bytes;
    picture_us += r.picture_us;
  }
  if (picture_us > 0)
    ends.picture_bit_rate = av_rescale(picture_bytes * 8, AV_TIME_BASE, picture_us);
  ends.joins = static_cast<int>(reading.recordings.size()) - 1;
  if (ends.joins > 0) ends.first_join_us = reading.recordings[1].at_us;
  ends.places = std::make_shared<Joined_Places>(reading.places);
  return ends;
}

}  // namespace mev::svc::multimedia
