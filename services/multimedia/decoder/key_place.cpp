#include "services/multimedia/decoder/key_place.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "services/multimedia/media/av_handles.h"

namespace mev::svc::multimedia {

namespace {

constexpr AVRational MICROSECONDS{1, AV_TIME_BASE};
// The first look starts this long before the time; each next one twice as
// far back, up to the last.
constexpr int64_t FIRST_LOOK_BACK_US = 1000000;
constexpr int64_t LAST_LOOK_BACK_US = 64000000;
// Packets one look reads at most.
constexpr int MAX_LOOK_PACKETS = 100000;
constexpr int MAX_FAILED_READS = 16;

int64_t time_us(const AVPacket* packet, const AVStream* stream, bool shown) {
  const int64_t t = shown && packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (t == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return av_rescale_q(t, stream->time_base, MICROSECONDS);
}

}  // namespace

int64_t key_place_before(AVFormatContext* input, const AVStream* video, const AVStream* audio,
                         int64_t at_us) {
  if (input == nullptr || video == nullptr) return -1;
  Packet_Ptr packet(av_packet_alloc());
  if (!packet) return -1;
  for (int64_t back = FIRST_LOOK_BACK_US; back <= LAST_LOOK_BACK_US; back *= 2) {
    const int64_t from = av_rescale_q(at_us - back, MICROSECONDS, video->time_base);
    if (av_seek_frame(input, video->index, from, AVSEEK_FLAG_BACKWARD) < 0) return -1;
    int64_t key_pos = -1;
    int64_t sound_pos = -1;  // the last sound at or before at_us
    bool first = true;
    bool at_start = false;
    int failed = 0;
    for (int read = 0; read < MAX_LOOK_PACKETS && failed < MAX_FAILED_READS; ++read) {
      const int r = av_read_frame(input, packet.get());
      if (r == AVERROR_EOF || r == AVERROR_EXIT || r == AVERROR(ENOMEM)) break;
      if (r < 0) {
        ++failed;
        continue;
      }
      failed = 0;
      const AVPacket* p = packet.get();
      // A look from the input's start has nothing before it to find.
      if (first && p->pos >= 0) at_start = p->pos < 4096;
      first = false;
      bool past = false;
      if (p->stream_index == video->index) {
        const int64_t decoded_us = time_us(p, video, false);
        const int64_t shown_us = time_us(p, video, true);
        if ((p->flags & AV_PKT_FLAG_KEY) && p->pos >= 0 && shown_us != AV_NOPTS_VALUE &&
            shown_us <= at_us)
          key_pos = p->pos;
        // Pictures are decoded in order: one decoded after the time leaves
        // no key picture at or before it to come.
        past = decoded_us != AV_NOPTS_VALUE && decoded_us > at_us;
      } else if (audio != nullptr && p->stream_index == audio->index && p->pos >= 0) {
        const int64_t sound_us = time_us(p, audio, true);
        if (sound_us != AV_NOPTS_VALUE && sound_us <= at_us) sound_pos = p->pos;
      }
      av_packet_unref(packet.get());
      if (past) break;
    }
    if (key_pos >= 0) return sound_pos >= 0 ? std::min(key_pos, sound_pos) : key_pos;
    if (at_start) return -1;
  }
  return -1;
}

}  // namespace mev::svc::multimedia
