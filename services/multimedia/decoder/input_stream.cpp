/*
 * Holds what a decoder knows of one open stream and returns it to a blank state between files and
 * passes. The decoding thread records each frame's time through push_frame_time while the read
 * thread polls current_pts, so both take lock_. The video and audio resets run the base reset
 * first, then put back their own fields.
 */
#include "services/multimedia/decoder/input_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

namespace mev::svc::multimedia {

InputStream::InputStream()
    : next_dts_us(AV_NOPTS_VALUE),
      dts_us(AV_NOPTS_VALUE),
      next_pts_us(AV_NOPTS_VALUE),
      pts_us(AV_NOPTS_VALUE),
      last_frame_us_(AV_NOPTS_VALUE),
      previous_frame_us_(AV_NOPTS_VALUE) {}

InputStream::~InputStream() = default;

void InputStream::reset() {
  codec_context.reset();
  // The input owns the stream, so only the pointer is dropped here.
  stream = nullptr;
  codec = nullptr;
  index = -1;
  clear_timing();
}

// Takes no lock itself: clear_timing calls it with lock_ held, and locking that mutex twice would
// deadlock.
void InputStream::clear_times() {
  next_dts_us = dts_us = next_pts_us = pts_us = AV_NOPTS_VALUE;
  last_frame_us_ = previous_frame_us_ = AV_NOPTS_VALUE;
  frame_times_.clear();
}

int64_t InputStream::current_pts() {
  std::lock_guard<std::mutex> guard(lock_);
  return last_frame_us_;
}

int64_t InputStream::previous_pts() {
  std::lock_guard<std::mutex> guard(lock_);
  return previous_frame_us_;
}

void InputStream::push_frame_time(int64_t time_us) {
  std::lock_guard<std::mutex> guard(lock_);
  // The order matters: after 0 and 40000 are pushed, previous is 0 and last is 40000.
  previous_frame_us_ = last_frame_us_;
  last_frame_us_ = time_us;
}

void InputStream::set_frame_duration(int64_t frame_us) {
  std::lock_guard<std::mutex> guard(lock_);
  frame_times_.set_frame_duration(frame_us);
}

bool InputStream::accept_frame_time(int64_t t_us, int64_t duration_us) {
  std::lock_guard<std::mutex> guard(lock_);
  return frame_times_.accept(t_us, duration_us);
}

Timestamp_Check::Verdict InputStream::judge_frame_time(int64_t t_us, int64_t duration_us) {
  std::lock_guard<std::mutex> guard(lock_);
  return frame_times_.judge(t_us, duration_us);
}

void InputStream::clear_timing() {
  std::lock_guard<std::mutex> guard(lock_);
  ts_scale = 1.0;
  clear_times();
  // Makes the decoder's note_packet seed the running timestamps again at the next packet.
  saw_first_ts = false;
  wrap_correction_done = false;
}

VideoInputStream::VideoInputStream() = default;

void VideoInputStream::reset() {
  InputStream::reset();
  // 1/25, not 25/1: what a movie decoder without pictures reports.
  frame_rate = AVRational{1, 25};
  variable_frame_rate = false;
  top_field_first = -1;
  height = width = pixel_format = 0;
  attached_picture = false;
}

AudioInputStream::AudioInputStream() : rescale_last(AV_NOPTS_VALUE) {}

void AudioInputStream::reset() {
  InputStream::reset();
  // With no remembered value, av_rescale_delta starts afresh from the next frame's own timestamp.
  rescale_last = AV_NOPTS_VALUE;
  sample_format = sample_rate = channels = 0;
  channel_layout = 0;
}

}  // namespace mev::svc::multimedia
