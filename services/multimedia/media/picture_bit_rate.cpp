#include "services/multimedia/media/picture_bit_rate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/media_extent.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/media/remembered_readings.h"

namespace mev::svc::multimedia {

namespace {

// The reading at the file's start takes at most this many pictures, this
// many bytes of them and this many packets of any stream: some seconds of
// pictures, enough to even out the larger key pictures.
constexpr size_t MAX_SAMPLE_PICTURES = 500;
constexpr int64_t MAX_SAMPLE_BYTES = 16 << 20;
constexpr int MAX_SAMPLE_READS = 20000;
constexpr int MAX_FAILED_READS = 16;
// A step between two pictures longer than this many of their usual steps is
// a jump of the clock (recordings joined into one file), not a picture's
// time.
constexpr int64_t MAX_STEP_FACTOR = 10;

int64_t to_us(int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, AVRational{1, AV_TIME_BASE});
}

// The rate of bytes whose n pictures lie at times (µs, in the order of the
// pictures' succession): the usual step between two pictures is each one's
// time, a jump of the clock counts for nothing.
int64_t rate_of(int64_t bytes, const std::vector<int64_t>& times) {
  std::vector<int64_t> steps;
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] > times[i - 1]) steps.push_back(times[i] - times[i - 1]);
  }
  if (steps.empty() || bytes <= 0) return 0;
  std::vector<int64_t> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const int64_t usual = sorted[sorted.size() / 2];
  int64_t span_us = 0;
  int64_t counted = 0;
  for (const int64_t step : steps) {
    if (step > usual * MAX_STEP_FACTOR) continue;
    span_us += step;
    ++counted;
  }
  if (span_us <= 0) return 0;
  // Pictures seconds apart (a screen recording's) are shown held: each
  // counts for one picture of the rate they are shown at.
  if (span_us > counted * static_cast<int64_t>(AV_TIME_BASE / MIN_PICTURE_RATE))
    span_us = counted * (AV_TIME_BASE / SPARSE_PICTURE_RATE);
  // Each picture stands for the mean step.
  const auto pictures = static_cast<int64_t>(times.size());
  return av_rescale(bytes * 8, int64_t{AV_TIME_BASE} * counted, span_us * pictures);
}

// From an index that lists every packet of the stream with its size (the
// MP4 family's); 0 when the index lists fewer or no sizes.
int64_t rate_from_index(AVStream* stream) {
  const int count = avformat_index_get_entries_count(stream);
  if (count < 2 || stream->nb_frames <= 0 || count < stream->nb_frames) return 0;
  int64_t bytes = 0;
  std::vector<int64_t> times;
  times.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry == nullptr || entry->size <= 0) return 0;
    if ((entry->flags & AVINDEX_DISCARD_FRAME) != 0) continue;
    bytes += entry->size;
    times.push_back(to_us(entry->timestamp, stream->time_base));
  }
  return rate_of(bytes, times);
}

// From the packets at the file's start.
int64_t rate_from_packets(AVFormatContext* input, const AVStream* stream, int64_t end_pos) {
  // A container whose timestamps may jump is read from its first byte, the
  // others from their first time.
  const bool by_bytes = timestamps_may_jump(input);
  const int64_t start = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
  // A file that indexes none of its key pictures (Flash video's often) is
  // sought by time to no avail: it is read from its first byte.
  if (av_seek_frame(input, -1, by_bytes ? 0 : start,
                    by_bytes ? AVSEEK_FLAG_BYTE : AVSEEK_FLAG_BACKWARD) < 0 &&
      (by_bytes || av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE) < 0))
    return 0;
  Packet_Ptr packet(av_packet_alloc());
  if (!packet) return 0;
  int64_t bytes = 0;
  // Decoding times follow the pictures' succession; presentation times do
  // once sorted (a clock jump inside the sample then counts as one step).
  std::vector<int64_t> decoding;
  std::vector<int64_t> presentation;
  bool every_decoding_time = true;
  int failed = 0;
  for (int read = 0; read < MAX_SAMPLE_READS && presentation.size() < MAX_SAMPLE_PICTURES &&
                     bytes < MAX_SAMPLE_BYTES;
       ++read) {
    const int r = av_read_frame(input, packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      if (++failed > MAX_FAILED_READS || (input->pb != nullptr && input->pb->eof_reached)) break;
      continue;
    }
    const bool before_end = end_pos < 0 || (packet->pos >= 0 && packet->pos < end_pos);
    if (packet->stream_index == stream->index && packet->size > 0 && before_end) {
      const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (at != AV_NOPTS_VALUE) {
        bytes += packet->size;
        presentation.push_back(to_us(at, stream->time_base));
        if (packet->dts != AV_NOPTS_VALUE)
          decoding.push_back(to_us(packet->dts, stream->time_base));
        else
          every_decoding_time = false;
      }
    }
    av_packet_unref(packet.get());
  }
  if (every_decoding_time) return rate_of(bytes, decoding);
  std::sort(presentation.begin(), presentation.end());
  return rate_of(bytes, presentation);
}

// A rate read from a file's packets, kept for the file as it was then.
Remembered_Readings<int64_t>& remembered_rates() {
  static Remembered_Readings<int64_t> rates;
  return rates;
}

}  // namespace

int64_t measured_picture_bit_rate(AVFormatContext* input, const AVStream* video, bool may_read,
                                  int64_t end_pos) {
  if (input == nullptr || video == nullptr) return 0;
  AVStream* stream = input->streams[video->index];
  const int64_t indexed = rate_from_index(stream);
  if (indexed > 0 || !may_read) return indexed;
  const std::string file = input->url != nullptr ? input->url : "";
  int64_t rate = 0;
  if (remembered_rates().find(file, stream->index, -1, rate)) return rate;
  rate = rate_from_packets(input, stream, end_pos);
  if (rate > 0) remembered_rates().keep(file, stream->index, -1, rate);
  return rate;
}

bool listed_picture_rate_is_a_claim(const AVFormatContext* input, const AVStream* video) {
  if (input == nullptr || video == nullptr) return false;
  const AVCodecID codec = video->codecpar->codec_id;
  if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) return true;
  const char* format = input->iformat != nullptr ? input->iformat->name : "";
  return std::strcmp(format, "flv") == 0 || std::strcmp(format, "live_flv") == 0 ||
         std::strcmp(format, "rm") == 0;
}

}  // namespace mev::svc::multimedia
