#pragma once
// The timeline as the encoder's frame source.

#include "services/multimedia/encoder/encode_source.h"

namespace mev::svc::multimedia {

class CTimeline;

class Timeline_Encoder_Source : public Encode_Source {
 public:
  // The process-wide timeline unless another is given.
  explicit Timeline_Encoder_Source(CTimeline* timeline = nullptr);

  int start() override;
  int read_video(AVFrame* frame) override;
  int read_audio(AVFrame* frame) override;
  void stop() override;
  int mode() const override;
  int64_t largest_bit_rate() const override;

 private:
  CTimeline& timeline_;
};

}  // namespace mev::svc::multimedia
