#pragma once
// The engine's timeline as the preview player's frame source.

#include "services/multimedia/player/play_source.h"

namespace mev::svc::multimedia {

class CTimeline;

class Timeline_Frame_Source : public Play_Source {
 public:
  // The timeline must outlive the source.
  explicit Timeline_Frame_Source(CTimeline& timeline) : timeline_(timeline) {}

  int start() override;
  int read_video(AVFrame* frame) override;
  int read_audio(AVFrame* frame) override;
  void stop() override;
  bool video_ended() override;
  bool sound_ended() override;
  bool near_project_end(int64_t t_us) override;
  bool near_range_end(int64_t t_us) override;
  int active_segment_count() override;
  Audio_Params output_sound_params() override;
  int64_t range_start_us() override;
  bool has_mixer() override;

 private:
  CTimeline& timeline_;
};

}  // namespace mev::svc::multimedia
