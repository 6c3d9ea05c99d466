#pragma once
// Owners of FFmpeg's handles: each frees its handle with the library's own
// call when it goes out of scope.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mev::svc::multimedia {

struct Input_Closer {
  void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct Codec_Context_Freer {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct Packet_Freer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct Av_Frame_Freer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct Sws_Freer {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct Swr_Freer {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
// An output made by avformat_alloc_output_context2: its file is closed
// (when the format writes one) and the context freed.
struct Output_Closer {
  void operator()(AVFormatContext* output) const {
    if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
    avformat_free_context(output);
  }
};
struct Av_Freer {
  void operator()(void* memory) const { av_free(memory); }
};
struct Filter_Graph_Freer {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct Filter_In_Out_Freer {
  void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};

// An opened input (avformat_open_input).
using Input_Ptr = std::unique_ptr<AVFormatContext, Input_Closer>;
using Output_Ptr = std::unique_ptr<AVFormatContext, Output_Closer>;
// Memory from av_malloc.
using Av_Bytes_Ptr = std::unique_ptr<uint8_t, Av_Freer>;
using Codec_Context_Ptr = std::unique_ptr<AVCodecContext, Codec_Context_Freer>;
using Packet_Ptr = std::unique_ptr<AVPacket, Packet_Freer>;
using Av_Frame_Ptr = std::unique_ptr<AVFrame, Av_Frame_Freer>;
using Sws_Ptr = std::unique_ptr<SwsContext, Sws_Freer>;
using Swr_Ptr = std::unique_ptr<SwrContext, Swr_Freer>;
using Filter_Graph_Ptr = std::unique_ptr<AVFilterGraph, Filter_Graph_Freer>;
// The open ends of a filter graph text (avfilter_graph_parse_ptr).
using Filter_In_Out_Ptr = std::unique_ptr<AVFilterInOut, Filter_In_Out_Freer>;

}  // namespace mev::svc::multimedia
