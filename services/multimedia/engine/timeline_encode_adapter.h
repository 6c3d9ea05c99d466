#pragma once
// The timeline as the encoder part takes it: pictures and mixed sound of the
// positioned range, the streams the range has and the output format.

#include "services/multimedia/engine/encode_timeline.h"

namespace mev::svc::multimedia {

class CTimeline;

class Timeline_Encode_Adapter : public Encode_Timeline {
 public:
  // The timeline must outlive the adapter.
  explicit Timeline_Encode_Adapter(CTimeline& timeline) : timeline_(timeline) {}

  int start() override;
  int read_video(AVFrame* frame) override;
  // A range without any sound has ended at once.
  int read_audio(AVFrame* frame) override;
  void stop() override;
  int64_t listed_duration_us() const override;
  bool material_lost() const override;
  uint64_t reader_progress() const override;
  void wait_for_progress(uint64_t seen, std::chrono::milliseconds limit,
                         const std::function<bool()>& stopped) override;
  void wake_waiters() override;
  int mode() const override;
  int64_t largest_bit_rate() const override;

  bool has_video() override;
  bool has_audio() override;
  void set_output_streams(bool video, bool audio) override;
  int prepare() override;
  void release_last_picture() override;
  AVRational frame_rate() override;
  AVRational sample_aspect_ratio() override;
  int width() override;
  int height() override;
  Audio_Params output_sound_params() override;

 private:
  CTimeline& timeline_;
};

}  // namespace mev::svc::multimedia
