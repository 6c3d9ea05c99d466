/*
 * Parses a filter-graph text, has its loose ends joined to sources and a sink, and then moves
 * frames through the result. configure() must run first: it hands each open pad to the derived
 * class's create_input and create_output, and pushes and pulls are refused while inputs_ and sink_
 * are null. Frames go in by push_frame, request_oldest makes the graph work, and pull_frame
 * collects what is ready, so a caller alternates between the three.
 */
#include "services/multimedia/filter/base_stream_filter2.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "services/multimedia/media/av_handles.h"

namespace mev::svc::multimedia {

namespace {

bool frame_has_data(const AVFrame* frame) {
  if (!frame) return false;
  if (frame->data[0] || (frame->extended_data && frame->extended_data[0])) return true;
  return false;
}

}  // namespace

// The clamp keeps input_count_ within 0 to 4 (9 becomes 4), so push_frame can index inputs_ after
// testing against the count alone.
CBaseStreamFilter2::CBaseStreamFilter2(int64_t duration_us, int64_t start_time_us, int input_count)
    : input_count_(std::clamp(input_count, 0, MAX_INPUTS)),
      start_time_us_(start_time_us),
      duration_us_(duration_us) {}

CBaseStreamFilter2::~CBaseStreamFilter2() { avfilter_graph_free(&graph_); }

AVFilterContext* CBaseStreamFilter2::input(int index) const {
  if (index < 0 || index >= MAX_INPUTS) return nullptr;
  return inputs_[index];
}

int CBaseStreamFilter2::configure(const std::string& text) {
  // Freeing the graph frees its filter contexts too, so the borrowed pointers in inputs_ and sink_
  // must be cleared with it.
  avfilter_graph_free(&graph_);
  inputs_.fill(nullptr);
  sink_ = nullptr;

  graph_ = avfilter_graph_alloc();
  if (!graph_) return AVERROR(ENOMEM);
  // A graph left to choose starts a pool of slice threads (one per core) at
  // configuration and joins it when freed: 40 to 140 ms per graph on a busy
  // machine, paid by every segment start and so by every seek. The engine's
  // graphs are small and rebuilt often; they filter on their caller's thread.
  graph_->nb_threads = 1;

  const std::string& graph_text = text.empty() ? std::string(empty_text()) : text;
  AVFilterInOut* raw_inputs = nullptr;
  AVFilterInOut* raw_outputs = nullptr;
  int ret = avfilter_graph_parse2(graph_, graph_text.c_str(), &raw_inputs, &raw_outputs);
  // These handles free the parser's lists on every early return; the filter contexts the entries
  // name still belong to the graph.
  Filter_In_Out_Ptr open_inputs(raw_inputs);
  Filter_In_Out_Ptr open_outputs(raw_outputs);
  if (ret < 0) return ret;

  int index = 0;
  for (AVFilterInOut* in = open_inputs.get(); in; in = in->next, ++index) {
    ret = create_input(in, index);
    if (ret < 0) return ret;
  }
  open_inputs.reset();

  // A failed output shows up below: configuring a graph with an
  // unconnected pad fails.
  for (AVFilterInOut* out = open_outputs.get(); out; out = out->next) create_output(out);
  open_outputs.reset();

  ret = avfilter_graph_config(graph_, nullptr);
  return ret < 0 ? ret : 0;
}

int CBaseStreamFilter2::push_frame(int index, AVFrame* frame) {
  if (index < 0 || index >= input_count_ || !inputs_[index]) return AVERROR(EAGAIN);
  if (!frame_has_data(frame)) return AVERROR(EAGAIN);
  int ret = av_buffersrc_add_frame_flags(inputs_[index], frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  // A source reports end of file once nothing downstream wants more, as after a trim has reached
  // its end; the frame then counts as taken.
  return ret == AVERROR_EOF ? 0 : ret;
}

int CBaseStreamFilter2::push_eof() {
  if (input_count_ < 1 || !inputs_[0]) return 0;
  return av_buffersrc_add_frame_flags(inputs_[0], nullptr, 0);
}

int CBaseStreamFilter2::request_oldest() {
  if (!graph_) return -1;
  return avfilter_graph_request_oldest(graph_);
}

int CBaseStreamFilter2::pull_frame(AVFrame* frame) {
  if (!sink_) return -1;
  int ret = av_buffersink_get_frame_flags(sink_, frame, AV_BUFFERSINK_FLAG_NO_REQUEST);
  // A frame without a time stamp must skip the arithmetic, which would turn the marker into an
  // ordinary number.
  if (ret < 0 || frame->pts == AV_NOPTS_VALUE) return ret;
  // With a sink time base of 1/25, pts 50 becomes 2000000; a start time of 1500000 then leaves
  // 500000, so output times count from the start.
  frame->pts = av_rescale_q(frame->pts, av_buffersink_get_time_base(sink_), AVRational{1, 1000000});
  if (start_time_us_ != NO_TIME) frame->pts -= start_time_us_;
  return ret;
}

int CBaseStreamFilter2::insert_trim(AVFilterContext*& last, int& last_pad,
                                    const char* instance_name) {
  if (duration_us_ == UNLIMITED && start_time_us_ == NO_TIME) return 0;

  bool video = avfilter_pad_get_type(last->output_pads, last_pad) == AVMEDIA_TYPE_VIDEO;
  const AVFilter* trim = avfilter_get_by_name(video ? "trim" : "atrim");
  if (!trim) return AVERROR_FILTER_NOT_FOUND;

  AVFilterContext* ctx = avfilter_graph_alloc_filter(graph_, trim, instance_name);
  if (!ctx) return AVERROR(ENOMEM);
  // Options go in between allocation and avfilter_init_str, since the filter reads them at
  // initialisation. They live in the filter's private part, hence the child search.
  int ret = 0;
  if (duration_us_ != UNLIMITED)
    ret = av_opt_set_int(ctx, "durationi", duration_us_, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0 && start_time_us_ != NO_TIME)
    ret = av_opt_set_int(ctx, "starti", start_time_us_, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  ret = avfilter_init_str(ctx, nullptr);
  if (ret < 0) return ret;
  ret = avfilter_link(last, last_pad, ctx, 0);
  if (ret < 0) return ret;
  last = ctx;
  last_pad = 0;
  return 0;
}

}  // namespace mev::svc::multimedia
