#pragma once
// Stream filter for pictures: one input of a known size, format, aspect and
// rate; the output is optionally scaled and converted to the given formats.

#include <cstdint>
#include <string>

#include "services/multimedia/filter/base_stream_filter2.h"

namespace mev::svc::multimedia {

class CVideoStreamFilter2 : public CBaseStreamFilter2 {
 public:
  static constexpr int64_t BICUBIC = 4;  // the scaler flags every owner passes

  CVideoStreamFilter2(int64_t duration_us, int64_t start_time_us, int frame_rate_num,
                      int frame_rate_den, int width, int height, int aspect_num, int aspect_den,
                      int pixel_format, int64_t scaler_flags);
  ~CVideoStreamFilter2() override;

  // Output size (0 = keep), rate (kept for the owner) and the format
  // filter's text (empty = no format step).
  void set_output(int width, int height, int frame_rate_num, int frame_rate_den,
                  const std::string& pixel_formats);

  // Read from the sink's input link: 0, 0/0 or -1 without a sink.
  int width() const;
  int height() const;
  void sample_aspect_ratio(int& num, int& den) const;
  int pixel_format() const;

  int output_frame_rate_num() const { return out_rate_num_; }
  int output_frame_rate_den() const { return out_rate_den_; }

  // The arguments of the "buffer" source.
  std::string source_args() const;
  // The arguments of the output "scale" step.
  static std::string scale_args(int width, int height, int64_t scaler_flags);

 protected:
  int create_input(AVFilterInOut* open_input, int index) override;
  int create_output(AVFilterInOut* open_output) override;
  const char* empty_text() const override { return "null"; }

 private:
  int in_width_ = 0;
  int in_height_ = 0;
  int in_rate_num_ = 0;
  int in_rate_den_ = 0;
  int aspect_num_ = 0;
  int aspect_den_ = 0;
  int in_pixel_format_ = -1;
  int64_t scaler_flags_ = BICUBIC;
  int out_width_ = 0;
  int out_height_ = 0;
  int out_rate_num_ = 0;
  int out_rate_den_ = 0;
  std::string out_pixel_formats_;
};

}  // namespace mev::svc::multimedia
