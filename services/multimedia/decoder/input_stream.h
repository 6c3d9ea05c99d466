#pragma once
// The decoding state of one chosen stream of a movie decoder: the stream and
// its codec, the running timestamps and the times of the last two decoded
// frames (read by the read thread to tell when the range end is passed).

#include <cstdint>
#include <mutex>

#include "services/multimedia/decoder/timestamp_check.h"
#include "services/multimedia/media/av_handles.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace mev::svc::multimedia {

class InputStream {
 public:
  InputStream();
  virtual ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Forgets the stream: index -1, no handles, no times. Frees the codec.
  virtual void reset();
  // Time of the last decoded frame (µs), or AV_NOPTS_VALUE.
  virtual int64_t current_pts();
  virtual void clear_timing();

  // Records a newly decoded frame's time.
  void push_frame_time(int64_t time_us);
  int64_t previous_pts();
  // The damage check of the decoded frames' times (Timestamp_Check), under
  // the stream's lock: a flush or a reset clears it from other threads.
  void set_frame_duration(int64_t frame_us);
  bool accept_frame_time(int64_t t_us, int64_t duration_us);
  Timestamp_Check::Verdict judge_frame_time(int64_t t_us, int64_t duration_us);

  AVStream* stream = nullptr;
  Codec_Context_Ptr codec_context;
  const AVCodec* codec = nullptr;
  int index = -1;
  int64_t next_dts_us;
  int64_t dts_us;
  int64_t next_pts_us;
  int64_t pts_us;
  bool saw_first_ts = false;
  double ts_scale = 1.0;
  bool wrap_correction_done = false;

 protected:
  void clear_times();

  std::mutex lock_;
  // The decoded frames' times, checked against damage.
  Timestamp_Check frame_times_;
  int64_t last_frame_us_;
  int64_t previous_frame_us_;
};

class VideoInputStream : public InputStream {
 public:
  VideoInputStream();
  void reset() override;

  AVRational frame_rate{1, 25};
  bool variable_frame_rate = false;
  int top_field_first = -1;
  int height = 0;
  int width = 0;
  int pixel_format = 0;
  bool attached_picture = false;
};

class AudioInputStream : public InputStream {
 public:
  AudioInputStream();
  void reset() override;

  int64_t rescale_last;  // memory of av_rescale_delta
  int sample_format = 0;
  int sample_rate = 0;
  int channels = 0;
  uint64_t channel_layout = 0;
};

}  // namespace mev::svc::multimedia
