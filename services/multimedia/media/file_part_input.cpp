#include "services/multimedia/media/file_part_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace mev::svc::multimedia {

int open_file_part(const std::string& file, const File_Part& part, const AVInputFormat* format,
                   const AVIOInterruptCB* interrupt, int64_t probe_bytes, int64_t analyse_us,
                   Input_Ptr& input) {
  input.reset();
  if (part.begin < 0 || (part.end >= 0 && part.end <= part.begin)) return AVERROR(EINVAL);
  AVFormatContext* fc = avformat_alloc_context();
  if (fc == nullptr) return AVERROR(ENOMEM);
  if (interrupt != nullptr) fc->interrupt_callback = *interrupt;
  fc->probesize = probe_bytes;
  fc->max_analyze_duration = analyse_us;
  // The subfile reader's end 0 is the file's end. The file named after
  // "file:" whatever its name holds.
  const std::string url = "subfile,,start," + std::to_string(part.begin) + ",end," +
                          std::to_string(part.end >= 0 ? part.end : 0) + ",,:file:" + file;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "subfile,file", 0);
  // avformat_open_input frees the context when it fails.
  int r = avformat_open_input(&fc, url.c_str(), format, &options);
  av_dict_free(&options);
  if (r < 0) return r;
  input.reset(fc);
  r = avformat_find_stream_info(fc, nullptr);
  if (r < 0) {
    input.reset();
    return r;
  }
  return 0;
}

}  // namespace mev::svc::multimedia
