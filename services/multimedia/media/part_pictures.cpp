/*
 * Reads one part of a file packet by packet to find its key pictures and the span its pictures
 * cover. Each picture packet passes through the join tracker, which puts its times on the whole
 * file's clock, and is then noted as a place. The deadline or too many failed reads ends the loop
 * early: what was found so far is still returned, with read left false.
 */
#include "services/multimedia/media/part_pictures.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "services/multimedia/media/timestamp_joins.h"
#include "services/multimedia/media/work_deadline.h"

namespace mev::svc::multimedia {

namespace {

// Stream analysis of a part: as much as the engine's decoders look at.
constexpr int64_t PART_PROBE_BYTES = 5000000;
constexpr int64_t PART_ANALYSE_US = 5000000;
constexpr int MAX_FAILED_READS = 16;

}  // namespace

Part_Pictures read_part_pictures(const std::string& file, const File_Part& part,
                                 const AVInputFormat* format, const AVIOInterruptCB* interrupt,
                                 int64_t offset_us, const Work_Deadline& deadline) {
  Part_Pictures found;
  Input_Ptr input;
  if (open_file_part(file, part, format, interrupt, PART_PROBE_BYTES, PART_ANALYSE_US, input) < 0)
    return found;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  Packet_Ptr packet(av_packet_alloc());
  if (index < 0 || !packet) return found;
  const AVStream* stream = input->streams[index];
  Timestamp_Joins joins;
  joins.start_at(offset_us);
  int failed = 0;
  while (!deadline.passed()) {
    const int r = av_read_frame(input.get(), packet.get());
    if (r == AVERROR_EOF) {
      found.read = true;
      break;
    }
    if (r < 0) {
      // Failures are counted over the whole part, not in a row: 16 are skipped, the 17th gives up.
      if (++failed > MAX_FAILED_READS) break;
      continue;
    }
    if (packet->stream_index == index) {
      // Must come before the note below, as it rewrites the packet's times in place.
      joins.follow(packet.get(), stream->time_base);
      // Positions in the file, not in the part.
      if (packet->pos >= 0) packet->pos += part.begin;
      found.places.note(packet.get(), stream->time_base, true, joins.offset_us());
    }
    av_packet_unref(packet.get());
  }
  const int64_t first = joins.start_us(index);
  const int64_t end = joins.end_us(index);
  if (first != Timestamp_Joins::NO_TIME) found.first_us = first;
  if (end != Timestamp_Joins::NO_TIME) found.end_us = end;
  return found;
}

}  // namespace mev::svc::multimedia
