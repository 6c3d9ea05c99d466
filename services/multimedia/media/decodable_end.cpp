#include "services/multimedia/media/decodable_end.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

namespace {

constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};
// The end is looked at from this long before it.
constexpr int64_t TAIL_LOOK_US = 1000000;
// One look reads at most this many packets of the stream; this many in a
// row that the decoder refuses are data lost there.
constexpr int MAX_LOOK_PACKETS = 512;
constexpr int MAX_REFUSED_IN_A_ROW = 16;
// The looks at the end, and the last look from the last place that decodes
// on to the end, may have to read a whole group of pictures, or the last
// second of pictures at a thousand a second.
constexpr int MAX_LAST_LOOK_PACKETS = 4096;
// Reads that fail in a row before a look gives up on the input.
constexpr int MAX_FAILED_READS = 16;
// The search ends when what is left between a place that decodes and one
// that does not is this short.
constexpr int64_t SEARCH_STEP_US = DAMAGE_MARGIN_US / 2;

int64_t to_us(int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, MICROSECONDS);
}

// The packets of one stream from a place on: through the demuxer, or, where
// the container's index lists every packet of the stream, read by the index
// straight from the file. The second leaves the demuxer as it stood (its
// reads find their own place again), so that an input read no further than
// its analysis stays so.
class Packet_Source {
 public:
  virtual ~Packet_Source() = default;
  // Goes to where a seek to at_us lands (the key packet at or before it
  // where an index tells); false when it cannot.
  virtual bool go_to(int64_t at_us) = 0;
  // 0 with a packet of the stream, AVERROR_EOF at the end, another negative
  // error for a packet that cannot be read.
  virtual int next(AVPacket* packet) = 0;
};

class Demuxer_Packets : public Packet_Source {
 public:
  Demuxer_Packets(AVFormatContext* input, const AVStream* stream)
      : input_(input), stream_(stream) {}

  bool go_to(int64_t at_us) override {
    const int64_t at = av_rescale_q(at_us, MICROSECONDS, stream_->time_base);
    return av_seek_frame(input_, stream_->index, at, AVSEEK_FLAG_BACKWARD) >= 0 ||
           av_seek_frame(input_, -1, at_us, AVSEEK_FLAG_BACKWARD) >= 0;
  }

  int next(AVPacket* packet) override {
    for (int failed = 0; failed < MAX_FAILED_READS;) {
      const int r = av_read_frame(input_, packet);
      if (r == AVERROR_EOF || r == AVERROR_EXIT || r == AVERROR(ENOMEM)) return AVERROR_EOF;
      if (r < 0) {
        ++failed;
        continue;
      }
      failed = 0;
      if (packet->stream_index == stream_->index) return 0;
      av_packet_unref(packet);
    }
    return AVERROR_EOF;
  }

 private:
  AVFormatContext* input_;
  const AVStream* stream_;
};

class Index_Packets : public Packet_Source {
 public:
  Index_Packets(AVFormatContext* input, AVStream* stream)
      : pb_(input->pb), stream_(stream), back_to_(avio_tell(input->pb)) {}
  ~Index_Packets() override { avio_seek(pb_, back_to_, SEEK_SET); }

  bool go_to(int64_t at_us) override {
    const int64_t at = av_rescale_q(at_us, MICROSECONDS, stream_->time_base);
    entry_ = std::max(av_index_search_timestamp(stream_, at, AVSEEK_FLAG_BACKWARD), 0);
    return true;
  }

  int next(AVPacket* packet) override {
    const AVIndexEntry* entry = avformat_index_get_entry(stream_, entry_);
    if (entry == nullptr) return AVERROR_EOF;
    ++entry_;
    if (av_new_packet(packet, entry->size) < 0) return AVERROR(ENOMEM);
    if (avio_seek(pb_, entry->pos, SEEK_SET) < 0 ||
        avio_read(pb_, packet->data, entry->size) != entry->size) {
      av_packet_unref(packet);
      return AVERROR_INVALIDDATA;
    }
    packet->stream_index = stream_->index;
    packet->dts = entry->timestamp;
    if (entry->flags & AVINDEX_KEYFRAME) packet->flags |= AV_PKT_FLAG_KEY;
    return 0;
  }

 private:
  AVIOContext* pb_;
  AVStream* stream_;
  int64_t back_to_;
  int entry_ = 0;
};

// How far one look decodes: up to its first frame; on to the stream's end;
// or its first frame and then the packets only, each taken or refused
// without a frame made (a decoder still checks how a packet is laid out,
// which data from the wrong place fails, for a fraction of what decoding its
// pictures costs). A look reads on past data the decoder refuses, as the
// engine's reading does: frames that decode after lost data are frames.
enum class Reach { FIRST_FRAME, ALL_FRAMES, ALL_PACKETS };

// What one look found.
struct Look {
  enum class Stop { END, CAP };
  bool reached = false;            // the source could go to the place
  bool decoded = false;            // a frame came out
  int64_t end_us = MEDIA_NO_TIME;  // where the last frame that came out ends
  Stop stop = Stop::END;           // how it ended: the stream's end, its bound
  bool lost = false;               // it met a stretch of packets the decoder refused
  // Only packets the decoder refused: the data from there on is lost.
  bool refused() const { return !decoded && lost; }
};

class Stream_Look {
 public:
  Stream_Look(Packet_Source& source, const AVStream* stream) : source_(source), stream_(stream) {}

  // A decoder of its own for each look: damaged data can carry what the
  // decoder takes for the stream's parameters (a garbled picture header),
  // and a flush keeps them, so a look after it would refuse data that
  // decodes.
  bool open() {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (codec == nullptr) return false;
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream_->codecpar) < 0) return false;
    // One picture at a time: a look wants its first picture soon, and the
    // frames come in the packets' order. Whether the packets decode is told
    // by reading them; the pixels are never looked at.
    codec_->thread_count = 1;
    codec_->skip_loop_filter = AVDISCARD_ALL;
    codec_->skip_idct = AVDISCARD_ALL;
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return false;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    return packet_ && frame_;
  }

  // Decodes the stream from its first key packet at or after the one a
  // seek to at_us finds (a reader without an index may land between two)
  // as far as reach says; at most max_packets packets. Packets that give no
  // frame and no refusal (a decoder still waiting for what it needs) tell
  // nothing, unless only packets are looked at.
  Look look(int64_t at_us, Reach reach, int max_packets) {
    Look look;
    if (looked_ && !open()) return look;
    looked_ = true;
    last_taken_ = AV_NOPTS_VALUE;
    look.reached = source_.go_to(at_us);
    if (!look.reached) return look;
    bool keyed = false;
    int refused = 0;
    look.stop = Look::Stop::CAP;
    for (int packets = 0; packets < max_packets; ++packets) {
      // A packet that cannot be read (the probe's bound passed, the disk
      // failed) tells nothing of what its bytes hold.
      if (source_.next(packet_.get()) < 0) {
        look.stop = Look::Stop::END;
        break;
      }
      keyed = keyed || (packet_->flags & AV_PKT_FLAG_KEY);
      if (!keyed) {
        av_packet_unref(packet_.get());
        continue;
      }
      const int64_t sent = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
      const int64_t sent_duration = packet_->duration;
      const bool skimmed = codec_->skip_frame == AVDISCARD_ALL;
      bool taken = avcodec_send_packet(codec_.get(), packet_.get()) >= 0;
      if (taken && sent != AV_NOPTS_VALUE) last_taken_ = sent;
      av_packet_unref(packet_.get());
      const int frames = receive(look);
      if (frames < 0) taken = false;
      if (frames > 0) refused = 0;
      if (taken && skimmed) {
        refused = 0;
        note_packet(look, sent, sent_duration);
      }
      if (reach == Reach::FIRST_FRAME && look.decoded) return look;
      // Past its first frame a skimming look has the decoder check the
      // packets without making pictures of them.
      if (reach == Reach::ALL_PACKETS && look.decoded) codec_->skip_frame = AVDISCARD_ALL;
      if (!taken && ++refused >= MAX_REFUSED_IN_A_ROW) look.lost = true;
    }
    // The frames the decoder still holds.
    if (avcodec_send_packet(codec_.get(), nullptr) >= 0) receive(look);
    return look;
  }

 private:
  // Takes the frames ready; their number, or negative when the decoder
  // failed on the packet.
  int receive(Look& look) {
    int frames = 0;
    while (true) {
      const int r = avcodec_receive_frame(codec_.get(), frame_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return frames;
      if (r < 0) return -1;
      ++frames;
      note(look);
      av_frame_unref(frame_.get());
    }
  }

  void note(Look& look) {
    look.decoded = true;
    // Packets read through the index carry their decoding time only, which
    // a decoder that reorders pictures may not hand on: such a picture is
    // taken to lie at the last packet the decoder took (a few pictures late
    // at most). Packets it refused made no picture: a picture it hands out
    // only as refused data follows (damaged data where pictures stop
    // decoding) lies before them.
    int64_t at = frame_->best_effort_timestamp;
    if (at == AV_NOPTS_VALUE) at = frame_->pts;
    if (at == AV_NOPTS_VALUE) at = last_taken_;
    if (at == AV_NOPTS_VALUE) return;
    const int64_t end = to_us(at, stream_->time_base) + duration_us();
    look.end_us = look.end_us == MEDIA_NO_TIME ? end : std::max(look.end_us, end);
  }

  // A packet the decoder took while skimming: its picture would decode.
  void note_packet(Look& look, int64_t at, int64_t duration) {
    if (at == AV_NOPTS_VALUE) return;
    const int64_t end = to_us(at, stream_->time_base) +
                        (duration > 0 ? to_us(duration, stream_->time_base) : rate_duration_us());
    look.end_us = look.end_us == MEDIA_NO_TIME ? end : std::max(look.end_us, end);
  }

  int64_t rate_duration_us() const {
    const AVRational rate =
        stream_->avg_frame_rate.num > 0 ? stream_->avg_frame_rate : stream_->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), MICROSECONDS) : 0;
  }

  int64_t duration_us() const {
    if (stream_->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      return frame_->sample_rate > 0
                 ? av_rescale(frame_->nb_samples, AV_TIME_BASE, frame_->sample_rate)
                 : 0;
    if (frame_->pkt_duration > 0) return to_us(frame_->pkt_duration, stream_->time_base);
    return rate_duration_us();
  }

  Packet_Source& source_;
  const AVStream* stream_;
  bool looked_ = false;                  // the decoder opened has decoded a look
  int64_t last_taken_ = AV_NOPTS_VALUE;  // the time of the look's last packet taken
  Codec_Context_Ptr codec_;
  Packet_Ptr packet_;
  Av_Frame_Ptr frame_;
};

int64_t search(Stream_Look& looker, int64_t first_us, int64_t readable_end_us, bool video) {
  const int64_t tail_at = std::max(first_us, readable_end_us - TAIL_LOOK_US);
  // Pictures: one that decodes near the end, and the packets after it
  // checked (decoding all of the last group of pictures would cost every
  // add its time); sound is decoded to its end.
  const Look tail =
      looker.look(tail_at, video ? Reach::ALL_PACKETS : Reach::ALL_FRAMES, MAX_LAST_LOOK_PACKETS);
  // Frames decode at the end, after lost data or not: the stream decodes to
  // the last of them.
  if (tail.decoded) {
    if (!tail.lost || tail.stop == Look::Stop::CAP || tail.end_us == MEDIA_NO_TIME)
      return readable_end_us;
    return std::min(tail.end_us, readable_end_us);
  }
  // Only a decoder that refuses the packets tells of lost data.
  if (!tail.refused()) return readable_end_us;
  const Look head = looker.look(first_us, Reach::FIRST_FRAME, MAX_LOOK_PACKETS);
  if (head.refused()) return MEDIA_NO_TIME;
  if (!head.decoded) return readable_end_us;
  // A place is good when frames decode from it on: a look there reads on
  // past lost data that stretches beyond it, so the search ends where the
  // last frames that decode end, not where the first lost data begins.
  int64_t good = first_us;
  int64_t bad = tail_at;
  while (bad - good > SEARCH_STEP_US) {
    const int64_t middle = good + (bad - good) / 2;
    (looker.look(middle, Reach::FIRST_FRAME, MAX_LOOK_PACKETS).refused() ? bad : good) = middle;
  }
  const Look last = looker.look(good, Reach::ALL_FRAMES, MAX_LAST_LOOK_PACKETS);
  if (!last.decoded) return std::min(head.end_us, readable_end_us);
  if (!last.lost && last.stop == Look::Stop::END) return readable_end_us;
  return std::min(last.end_us, readable_end_us);
}

}  // namespace

int64_t decodable_end_us(AVFormatContext* input, const AVStream* stream, int64_t first_us,
                         int64_t readable_end_us, bool by_index) {
  if (stream == nullptr || readable_end_us == MEDIA_NO_TIME || input->pb == nullptr ||
      !(input->pb->seekable & AVIO_SEEKABLE_NORMAL))
    return readable_end_us;
  std::unique_ptr<Packet_Source> source;
  if (by_index) {
    source = std::make_unique<Index_Packets>(input, input->streams[stream->index]);
  } else {
    source = std::make_unique<Demuxer_Packets>(input, stream);
  }
  Stream_Look looker(*source, stream);
  if (!looker.open()) return readable_end_us;
  const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  return search(looker, first_us, readable_end_us, video);
}

}  // namespace mev::svc::multimedia
