/*
 * Resamples frames that differ from a target format and hands matching ones straight back.
 * convert() is the way in: matches() picks the short path, otherwise set_up() builds or reuses a
 * resampler for the frame's format, and the result takes the old frame's place. set_target() has
 * to come first, as a target without a rate, channels or sample format makes convert() fail. The
 * resampler keeps samples between calls, so frames must arrive in stream order.
 */
#include "services/multimedia/filter/sound_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace mev::svc::multimedia {

namespace {

// The channel mask of a layout; 0 when it has none (an order other than the
// native one).
uint64_t mask_of(const AVChannelLayout& layout) {
  // The union holds a plain mask only in native order; the 0 returned otherwise means "unknown" to
  // the callers.
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// A layout the resampler takes: the mask when there is one that fits the
// channel count, else the default layout of that many channels.
void layout_of(uint64_t mask, int channels, AVChannelLayout& layout) {
  av_channel_layout_uninit(&layout);
  // A mask that disagrees with the count is passed over: 0x3 describes two channels, so with 6
  // channels the default layout for six is taken.
  if (mask != 0 && av_channel_layout_from_mask(&layout, mask) == 0 &&
      layout.nb_channels == channels)
    return;
  av_channel_layout_uninit(&layout);
  av_channel_layout_default(&layout, channels);
}

bool usable(const Audio_Params& params) {
  // The format is tested for being negative before it is cast and its sample size looked up; a
  // size of 0 means an unknown format.
  return params.sample_rate > 0 && params.channels > 0 && params.sample_format >= 0 &&
         av_get_bytes_per_sample(static_cast<AVSampleFormat>(params.sample_format)) > 0;
}

}  // namespace

void Sound_Converter::set_target(const Audio_Params& params) {
  target_ = params;
  resampler_.reset();
}

bool Sound_Converter::matches(const AVFrame* frame) const {
  if (frame->format != target_.sample_format || frame->sample_rate != target_.sample_rate ||
      frame->ch_layout.nb_channels != target_.channels)
    return false;
  const uint64_t mask = mask_of(frame->ch_layout);
  // Masks are compared only when both sides have one; a missing mask on either side counts as a
  // match once the channel counts agree.
  return target_.channel_layout == 0 || mask == 0 || mask == target_.channel_layout;
}

int Sound_Converter::set_up(const AVFrame* frame) {
  const uint64_t mask = mask_of(frame->ch_layout);
  // An unchanged source keeps its resampler, and with it the samples held over from the frame
  // before, so the sound runs on without a break.
  if (resampler_ && frame->format == source_format_ && frame->sample_rate == source_rate_ &&
      frame->ch_layout.nb_channels == source_channels_ && mask == source_mask_)
    return 0;
  resampler_.reset();
  AVChannelLayout in{};
  AVChannelLayout out{};
  layout_of(mask, frame->ch_layout.nb_channels, in);
  layout_of(target_.channel_layout, target_.channels, out);
  SwrContext* made = nullptr;
  int r = swr_alloc_set_opts2(&made, &out, static_cast<AVSampleFormat>(target_.sample_format),
                              target_.sample_rate, &in, static_cast<AVSampleFormat>(frame->format),
                              frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  Swr_Ptr resampler(made);
  if (r < 0) return r;
  if ((r = swr_init(resampler.get())) < 0) return r;
  resampler_ = std::move(resampler);
  // The source format is noted only after swr_init has succeeded; after a failure resampler_ stays
  // null and the next call tries again.
  source_format_ = frame->format;
  source_rate_ = frame->sample_rate;
  source_channels_ = frame->ch_layout.nb_channels;
  source_mask_ = mask;
  return 0;
}

int Sound_Converter::convert(AVFrame* frame) {
  if (matches(frame)) return frame->nb_samples;
  Audio_Params source;
  source.sample_rate = frame->sample_rate;
  source.channels = frame->ch_layout.nb_channels;
  source.sample_format = frame->format;
  int r =
      usable(source) && usable(target_) && frame->nb_samples > 0 ? set_up(frame) : AVERROR(EINVAL);
  if (r < 0) {
    av_frame_unref(frame);
    return r;
  }
  // What the resampler still holds comes out first, ahead of this frame.
  const int64_t held = swr_get_delay(resampler_.get(), target_.sample_rate);
  Av_Frame_Ptr out(av_frame_alloc());
  if (!out) {
    av_frame_unref(frame);
    return AVERROR(ENOMEM);
  }
  out->format = target_.sample_format;
  out->sample_rate = target_.sample_rate;
  layout_of(target_.channel_layout, target_.channels, out->ch_layout);
  // This is an upper bound that sizes the buffer; the count really produced replaces it after the
  // conversion.
  out->nb_samples = swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (out->nb_samples <= 0 || (r = av_frame_get_buffer(out.get(), 0)) < 0) {
    av_frame_unref(frame);
    return r < 0 ? r : 0;
  }
  r = swr_convert(resampler_.get(), out->extended_data, out->nb_samples,
                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (r < 0) {
    av_frame_unref(frame);
    return r;
  }
  out->nb_samples = r;
  // From 44100 to 48000 Hz, pts 44100 becomes 48000; with 16 samples held the frame starts at
  // 47984, because those come out first.
  out->pts = frame->pts == AV_NOPTS_VALUE
                 ? AV_NOPTS_VALUE
                 : av_rescale(frame->pts, target_.sample_rate, frame->sample_rate) - held;
  // The old contents must be released before the move, which overwrites the frame without freeing
  // them. Fields not set on out above are not carried over.
  av_frame_unref(frame);
  av_frame_move_ref(frame, out.get());
  return frame->nb_samples;
}

}  // namespace mev::svc::multimedia
