/*
 * Builds the sound ends of an FFmpeg filter graph: an abuffer source with a trim step for each
 * input, and a format step, a trim step and an abuffersink for the output. The base class holds
 * the graph, the sources and the sink; the code here fills them in through create_input and
 * create_output. The output format has to be set before the output is created, because its texts
 * are read only then. The sink's frame size and parameters can be used only once the sink exists.
 */
#include "services/multimedia/filter/audio_stream_filter2.h"

#include <algorithm>

#include "services/multimedia/filter/graph_text.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace mev::svc::multimedia {

CAudioStreamFilter2::CAudioStreamFilter2(int64_t duration_us, int64_t start_time_us,
                                         const Audio_Params* inputs, int input_count)
    : CBaseStreamFilter2(duration_us, start_time_us, input_count) {
  // Without records there is nothing to copy, so the count drops to 0 and create_input refuses
  // every index. The loop uses the base class's count, not the argument, to stay inside the array.
  if (!inputs) input_count_ = 0;
  for (int i = 0; i < input_count_; ++i) input_params_[i] = inputs[i];
}

CAudioStreamFilter2::~CAudioStreamFilter2() = default;

void CAudioStreamFilter2::set_default_output_format() { set_output_format("s16", "44100", "0x3"); }

void CAudioStreamFilter2::set_output_format(const std::string& sample_formats,
                                            const std::string& sample_rates,
                                            const std::string& channel_layouts) {
  sample_formats_ = sample_formats;
  sample_rates_ = sample_rates;
  channel_layouts_ = channel_layouts;
}

void CAudioStreamFilter2::set_sink_frame_size() {
  if (sink_) av_buffersink_set_frame_size(sink_, SINK_FRAME_SAMPLES);
}

void CAudioStreamFilter2::output_parameters(Audio_Params& params) const {
  if (!sink_) return;
  params.sample_rate = av_buffersink_get_sample_rate(sink_);
  params.channels = av_buffersink_get_channels(sink_);
  AVChannelLayout layout{};
  params.channel_layout = 0;
  if (av_buffersink_get_ch_layout(sink_, &layout) >= 0) {
    // Only a native-order layout has a mask; for other orders the mask stays 0, meaning unknown,
    // and the channel count alone describes the sound.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) params.channel_layout = layout.u.mask;
    av_channel_layout_uninit(&layout);
  }
  params.sample_format = av_buffersink_get_format(sink_);
}

// The time base is one sample, so frame times count samples. For 44100 Hz, s16 and mask 3 the text
// is time_base=1/44100:sample_rate=44100:sample_fmt=s16:channel_layout=0x3. With mask 0 and two
// channels it ends in channels=2 instead.
std::string CAudioStreamFilter2::source_args(const Audio_Params& params) {
  const char* format_name =
      av_get_sample_fmt_name(static_cast<AVSampleFormat>(params.sample_format));
  std::string args = "time_base=1/";
  append_int(args, params.sample_rate);
  args += ":sample_rate=";
  append_int(args, params.sample_rate);
  args += ":sample_fmt=";
  args += format_name ? format_name : "";
  if (params.channel_layout != 0) {
    args += ":channel_layout=0x";
    append_int(args, params.channel_layout, 16);
  } else {
    args += ":channels=";
    append_int(args, params.channels);
  }
  return args;
}

// Empty parts are left out, so the filter puts no limit on them. Rates of 44100 alone give
// "sample_rates=44100:", with the colon kept at the end.
std::string CAudioStreamFilter2::format_args(const std::string& sample_formats,
                                             const std::string& sample_rates,
                                             const std::string& channel_layouts) {
  std::string args;
  if (!sample_formats.empty()) args += "sample_fmts=" + sample_formats + ":";
  if (!sample_rates.empty()) args += "sample_rates=" + sample_rates + ":";
  if (!channel_layouts.empty()) args += "channel_layouts=" + channel_layouts + ":";
  return args;
}

int CAudioStreamFilter2::create_input(AVFilterInOut* open_input, int index) {
  // A bad index gives a plain -1, while a record that cannot describe a source gives EINVAL below.
  // A rate of 0 is refused there because it would also be the divisor of the time base.
  if (index < 0 || index >= input_count_) return -1;
  const Audio_Params& params = input_params_[index];
  // An unknown sample format has no name to put in the arguments.
  if (!av_get_sample_fmt_name(static_cast<AVSampleFormat>(params.sample_format)) ||
      params.sample_rate <= 0)
    return AVERROR(EINVAL);

  std::string name = "graph input from audio stream ";
  append_int(name, index);
  AVFilterContext* source = nullptr;
  int ret = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), name.c_str(),
                                         source_args(params).c_str(), nullptr, graph_);
  if (ret < 0) return ret;
  // Stored before the trim and the link, so it stays set even if one of those fails. The graph
  // owns the filter context.
  inputs_[index] = source;

  AVFilterContext* last = source;
  int last_pad = 0;
  std::string trim_name = "trim for input audio stream ";
  append_int(trim_name, index);
  ret = insert_trim(last, last_pad, trim_name.c_str());
  if (ret < 0) return ret;
  return avfilter_link(last, last_pad, open_input->filter_ctx, open_input->pad_idx);
}

int CAudioStreamFilter2::create_output(AVFilterInOut* open_output) {
  const AVFilter* abuffersink = avfilter_get_by_name("abuffersink");
  // Allocated and initialised in two steps because all_channel_counts has to be set before the
  // initialisation. The option belongs to the filter's private data, which is why the search
  // includes children.
  AVFilterContext* sink = avfilter_graph_alloc_filter(graph_, abuffersink, "output audio stream");
  if (!sink) return AVERROR(ENOMEM);
  int ret = av_opt_set_int(sink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  ret = avfilter_init_str(sink, nullptr);
  if (ret < 0) return ret;
  // Set only after the initialisation succeeded, so the methods that test sink_ do not meet a
  // half-made one.
  sink_ = sink;

  AVFilterContext* last = open_output->filter_ctx;
  int last_pad = open_output->pad_idx;
  std::string args = format_args(sample_formats_, sample_rates_, channel_layouts_);
  // With no format asked for, the step is left out and the graph's output goes directly to the
  // trim.
  if (!args.empty()) {
    AVFilterContext* format = nullptr;
    ret = avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"),
                                       "audio format for output audio stream", args.c_str(),
                                       nullptr, graph_);
    if (ret < 0) return ret;
    ret = avfilter_link(last, last_pad, format, 0);
    if (ret < 0) return ret;
    last = format;
    last_pad = 0;
  }

  // Comes after the format step, so the trim works on sound already converted to the output
  // format.
  ret = insert_trim(last, last_pad, "trim for audio output stream");
  if (ret < 0) return ret;
  return avfilter_link(last, last_pad, sink_, 0);
}

}  // namespace mev::svc::multimedia
