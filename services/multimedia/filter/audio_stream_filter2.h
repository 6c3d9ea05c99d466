#pragma once
// Stream filter for sound: up to four inputs, each described by an audio
// parameters record, and an output converted by an aformat step.

#include <string>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/filter/base_stream_filter2.h"

namespace mev::svc::multimedia {

class CAudioStreamFilter2 : public CBaseStreamFilter2 {
 public:
  static constexpr int SINK_FRAME_SAMPLES = 1024;

  // Copies the first input_count records (capped at four).
  CAudioStreamFilter2(int64_t duration_us, int64_t start_time_us, const Audio_Params* inputs,
                      int input_count);
  ~CAudioStreamFilter2() override;

  // 16-bit samples, 44100 Hz, stereo.
  void set_default_output_format();
  // Output texts in the aformat syntax; an empty text means "any".
  void set_output_format(const std::string& sample_formats, const std::string& sample_rates,
                         const std::string& channel_layouts);
  // Fixes every pulled frame at 1024 samples; call after configure.
  void set_sink_frame_size();
  // Fills params from the sink's input link; untouched without a sink.
  void output_parameters(Audio_Params& params) const;

  const Audio_Params& input_parameters(int index) const { return input_params_[index]; }

  // The arguments of the "abuffer" source for one input.
  static std::string source_args(const Audio_Params& params);
  // The arguments of the "aformat" step; empty when all three are empty.
  static std::string format_args(const std::string& sample_formats, const std::string& sample_rates,
                                 const std::string& channel_layouts);

 protected:
  int create_input(AVFilterInOut* open_input, int index) override;
  int create_output(AVFilterInOut* open_output) override;
  const char* empty_text() const override { return "anull"; }

 private:
  Audio_Params input_params_[MAX_INPUTS];
  std::string sample_formats_;
  std::string sample_rates_;
  std::string channel_layouts_;
};

}  // namespace mev::svc::multimedia
