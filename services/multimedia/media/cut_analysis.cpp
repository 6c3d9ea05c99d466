/*
 * Tells whether an input's analysis ran out of time before a stream's basic format was known.
 */
#include "services/multimedia/media/cut_analysis.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "services/multimedia/media/work_deadline.h"

namespace mev::svc::multimedia {

const char* undescribed_by_cut_analysis(const AVFormatContext* input,
                                        const Work_Deadline& deadline) {
  // Before the deadline, gaps are not reported at all.
  if (!deadline.passed()) return nullptr;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    // Discarded streams will not be read, so their gaps do not matter.
    if (stream->discard == AVDISCARD_ALL) continue;
    const AVCodecParameters* format = stream->codecpar;
    if (format->codec_type == AVMEDIA_TYPE_AUDIO &&
        (format->sample_rate <= 0 || format->ch_layout.nb_channels <= 0))
      return "the sound's format";
    // An attached picture is cover art, not video, and may lack a size.
    if (format->codec_type == AVMEDIA_TYPE_VIDEO &&
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
        (format->width <= 0 || format->height <= 0))
      return "the pictures' size";
  }
  return nullptr;
}

}  // namespace mev::svc::multimedia
