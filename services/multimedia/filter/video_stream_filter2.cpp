/*
 * Builds the picture side of a filter graph around the parsed text. The base class's configure()
 * calls create_input, which makes a buffer source from source_args(), and then create_output,
 * which appends the optional scale and format steps and the sink; both pass through insert_trim.
 * The constructor fixes the input's properties and set_output() the output's, so both must be
 * settled before configure(). The size, aspect and format getters read the sink and so describe
 * what the graph really delivers.
 */
#include "services/multimedia/filter/video_stream_filter2.h"

#include "services/multimedia/filter/graph_text.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
}

namespace mev::svc::multimedia {

// The base is told of a single input, so push_frame accepts index 0 alone.
CVideoStreamFilter2::CVideoStreamFilter2(int64_t duration_us, int64_t start_time_us,
                                         int frame_rate_num, int frame_rate_den, int width,
                                         int height, int aspect_num, int aspect_den,
                                         int pixel_format, int64_t scaler_flags)
    : CBaseStreamFilter2(duration_us, start_time_us, 1),
      in_width_(width),
      in_height_(height),
      in_rate_num_(frame_rate_num),
      in_rate_den_(frame_rate_den),
      aspect_num_(aspect_num),
      aspect_den_(aspect_den),
      in_pixel_format_(pixel_format),
      scaler_flags_(scaler_flags) {}

CVideoStreamFilter2::~CVideoStreamFilter2() = default;

// The values are only stored; a graph already built keeps its old output until configure() runs
// again. The rate adds no filter step.
void CVideoStreamFilter2::set_output(int width, int height, int frame_rate_num, int frame_rate_den,
                                     const std::string& pixel_formats) {
  out_width_ = width;
  out_height_ = height;
  out_rate_num_ = frame_rate_num;
  out_rate_den_ = frame_rate_den;
  out_pixel_formats_ = pixel_formats;
}

int CVideoStreamFilter2::width() const { return sink_ ? av_buffersink_get_w(sink_) : 0; }

int CVideoStreamFilter2::height() const { return sink_ ? av_buffersink_get_h(sink_) : 0; }

void CVideoStreamFilter2::sample_aspect_ratio(int& num, int& den) const {
  if (!sink_) {
    num = den = 0;
    return;
  }
  AVRational sar = av_buffersink_get_sample_aspect_ratio(sink_);
  num = sar.num;
  den = sar.den;
}

int CVideoStreamFilter2::pixel_format() const {
  return sink_ ? av_buffersink_get_format(sink_) : -1;
}

// For 1920 x 1080 pictures of format 0 with square pixels at 25/1 this gives
// "video_size=1920x1080:pix_fmt=0:time_base=1/1000000:pixel_aspect=1/1:frame_rate=25/1". The fixed
// time base means that pushed frames must carry their pts in microseconds.
std::string CVideoStreamFilter2::source_args() const {
  // The scaler flags no longer belong to the source; the output scale step
  // carries them.
  std::string args = "video_size=";
  append_int(args, in_width_);
  args += "x";
  append_int(args, in_height_);
  args += ":pix_fmt=";
  append_int(args, in_pixel_format_);
  args += ":time_base=1/1000000:pixel_aspect=";
  // A zero denominator is written as 0/1, the usual form of an unknown aspect.
  if (aspect_den_ == 0)
    args += "0/1";
  else
    args += join_ints("/", aspect_num_, aspect_den_);
  // The rate is left out unless both terms are set, so the source never gets a fraction with a
  // zero in it.
  if (in_rate_num_ != 0 && in_rate_den_ != 0)
    args += ":frame_rate=" + join_ints("/", in_rate_num_, in_rate_den_);
  return args;
}

// The values go by position as width, height and flags: 1280, 720 and 4 give "1280:720:0x4".
std::string CVideoStreamFilter2::scale_args(int width, int height, int64_t scaler_flags) {
  std::string args = join_ints(":", width, height);
  args += ":0x";
  append_int(args, static_cast<uint64_t>(scaler_flags), 16);
  // Only hex digits are raised to capitals; the x of the prefix lies outside a to f and stays
  // small.
  for (char& c : args)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return args;
}

int CVideoStreamFilter2::create_input(AVFilterInOut* open_input, int index) {
  // A text with a second open input fails here, and configure() passes the error on.
  if (index != 0) return -1;
  AVFilterContext* source = nullptr;
  int ret = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"),
                                         "graph input from video stream", source_args().c_str(),
                                         nullptr, graph_);
  if (ret < 0) return ret;
  inputs_[index] = source;

  // insert_trim moves these two on when it adds a step and leaves them alone otherwise, so the
  // final link is right in both cases.
  AVFilterContext* last = source;
  int last_pad = 0;
  ret = insert_trim(last, last_pad, "trim for input video stream");
  if (ret < 0) return ret;
  return avfilter_link(last, last_pad, open_input->filter_ctx, open_input->pad_idx);
}

// The chain runs from the text's open output through scale, format and trim to the sink. last and
// last_pad name its current end, and each optional step moves them on. On an early return the
// filters already made stay with the graph, which frees them.
int CVideoStreamFilter2::create_output(AVFilterInOut* open_output) {
  AVFilterContext* sink = nullptr;
  int ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"),
                                         "output video stream sink", nullptr, nullptr, graph_);
  if (ret < 0) return ret;
  sink_ = sink;

  AVFilterContext* last = open_output->filter_ctx;
  int last_pad = open_output->pad_idx;
  // Both sizes must be given; with 1280 and 0 no scale step is added and the picture keeps its
  // size.
  if (out_width_ != 0 && out_height_ != 0) {
    AVFilterContext* scaler = nullptr;
    ret = avfilter_graph_create_filter(
        &scaler, avfilter_get_by_name("scale"), "scaler for output video stream",
        scale_args(out_width_, out_height_, scaler_flags_).c_str(), nullptr, graph_);
    if (ret < 0) return ret;
    ret = avfilter_link(last, last_pad, scaler, 0);
    if (ret < 0) return ret;
    last = scaler;
    last_pad = 0;
  }
  if (!out_pixel_formats_.empty()) {
    AVFilterContext* format = nullptr;
    ret = avfilter_graph_create_filter(&format, avfilter_get_by_name("format"), "format",
                                       out_pixel_formats_.c_str(), nullptr, graph_);
    if (ret < 0) return ret;
    ret = avfilter_link(last, last_pad, format, 0);
    if (ret < 0) return ret;
    last = format;
    last_pad = 0;
  }

  // The same start and duration as on the input are applied again, now to the pictures that the
  // text's filters put out.
  ret = insert_trim(last, last_pad, "trim for output video stream");
  if (ret < 0) return ret;
  return avfilter_link(last, last_pad, sink_, 0);
}

}  // namespace mev::svc::multimedia
