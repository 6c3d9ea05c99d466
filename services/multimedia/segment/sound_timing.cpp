/*
 * Turns decoded sound into an unbroken run of samples by comparing each frame's timestamp with
 * next_sample_, the count of where output has got to. After start, the caller alternates take with
 * next until next gives nothing, then calls finish so that silence fills the range's rest.
 * Whatever is given, sound or silence, moves next_sample_ on by its length.
 */
#include "services/multimedia/segment/sound_timing.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace mev::svc::multimedia {

namespace {

int64_t to_samples(int64_t us, int rate) { return av_rescale(us, rate, 1000000); }

}  // namespace

void Sound_Timing::start(const Audio_Params& params, int64_t from_us, int64_t to_us) {
  params_ = params;
  converter_.set_target(params);
  pending_.reset();
  finished_ = false;
  const int rate = std::max(params.sample_rate, 1);
  // A missing or negative start counts as 0.
  next_sample_ = to_samples(std::max<int64_t>(from_us == NO_TIME ? 0 : from_us, 0), rate);
  end_sample_ = to_us == NO_TIME ? INT64_MAX : to_samples(to_us, rate);
  // 2000 µs at 44100 Hz is 88 samples.
  tolerance_ = to_samples(TOLERANCE_US, rate);
}

void Sound_Timing::take(AVFrame* frame) {
  pending_.reset();
  if (frame == nullptr || frame->nb_samples <= 0) return;
  if (converter_.convert(frame) <= 0) return;
  pending_.reset(av_frame_alloc());
  if (pending_) av_frame_move_ref(pending_.get(), frame);
}

void Sound_Timing::finish() { finished_ = true; }

bool Sound_Timing::give_silence(AVFrame* out, int64_t samples) {
  // A longer gap takes several calls.
  const int count = static_cast<int>(std::min<int64_t>(samples, SILENCE_CHUNK));
  if (count <= 0) return false;
  // Sizes left in the frame would size its new buffer.
  av_frame_unref(out);
  out->format = params_.sample_format;
  out->sample_rate = params_.sample_rate;
  // The mask is used only if it matches the channel count; otherwise the default layout for that
  // count is.
  if (params_.channel_layout != 0 &&
      av_channel_layout_from_mask(&out->ch_layout, params_.channel_layout) == 0 &&
      out->ch_layout.nb_channels == params_.channels) {
  } else {
    av_channel_layout_uninit(&out->ch_layout);
    av_channel_layout_default(&out->ch_layout, params_.channels);
  }
  out->nb_samples = count;
  if (av_frame_get_buffer(out, 0) < 0) {
    av_frame_unref(out);
    return false;
  }
  av_samples_set_silence(out->extended_data, 0, count, params_.channels,
                         static_cast<AVSampleFormat>(params_.sample_format));
  out->pts = next_sample_;
  next_sample_ += count;
  return true;
}

// False when nothing of the frame is left.
bool Sound_Timing::drop_front(int64_t samples) {
  AVFrame* frame = pending_.get();
  // The frame lies wholly before the wanted position.
  if (samples >= frame->nb_samples) {
    pending_.reset();
    return false;
  }
  Av_Frame_Ptr rest(av_frame_alloc());
  if (!rest) {
    pending_.reset();
    return false;
  }
  rest->format = frame->format;
  rest->sample_rate = frame->sample_rate;
  av_channel_layout_copy(&rest->ch_layout, &frame->ch_layout);
  rest->nb_samples = frame->nb_samples - static_cast<int>(samples);
  if (av_frame_get_buffer(rest.get(), 0) < 0) {
    pending_.reset();
    return false;
  }
  av_samples_copy(rest->extended_data, frame->extended_data, 0, static_cast<int>(samples),
                  rest->nb_samples, frame->ch_layout.nb_channels,
                  static_cast<AVSampleFormat>(frame->format));
  rest->pts = frame->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : frame->pts + samples;
  pending_ = std::move(rest);
  return true;
}

bool Sound_Timing::next(AVFrame* out) {
  while (pending_) {
    if (next_sample_ >= end_sample_) {
      pending_.reset();
      break;
    }
    AVFrame* frame = pending_.get();
    // A frame without a timestamp is taken to follow on directly.
    const int64_t at = frame->pts == AV_NOPTS_VALUE ? next_sample_ : frame->pts;
    const int64_t gap = at - next_sample_;
    // The frame stays pending while its gap is filled: with next_sample_ 1000 and a frame at
    // 11000, calls give 4096, 4096 and 1808 silent samples, then the frame.
    if (gap > tolerance_) return give_silence(out, std::min(gap, end_sample_ - next_sample_));
    // With next_sample_ 1000, a 1024-sample frame at 500 loses 500 samples and gives 524.
    if (gap < -tolerance_ && !drop_front(-gap)) continue;
    // drop_front may have replaced the pending frame, so the old pointer is no longer valid.
    frame = pending_.get();
    // The range ends within the frame: the rest is not given.
    if (end_sample_ - next_sample_ < frame->nb_samples)
      frame->nb_samples = static_cast<int>(end_sample_ - next_sample_);
    av_frame_move_ref(out, frame);
    pending_.reset();
    // Stamping the count instead of the frame's own time keeps small rounding differences out of
    // the output.
    out->pts = next_sample_;
    next_sample_ += out->nb_samples;
    return true;
  }
  // A range without an end gets no closing silence, as it would never finish.
  if (finished_ && end_sample_ != INT64_MAX && next_sample_ < end_sample_)
    return give_silence(out, end_sample_ - next_sample_);
  return false;
}

}  // namespace mev::svc::multimedia
