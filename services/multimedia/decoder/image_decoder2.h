#pragma once
// The decoder of still pictures. The picture is decoded when opened, shrunk
// to at most full-HD size and kept in the photo window; the file is closed
// again. Reading then plays that one picture as a stream of 10 pictures per
// second over the picture's showing time, decoding it again from the file
// when the window has let go of it. There is no sound.

#include <cstdint>
#include <mutex>
#include <string>

#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/work_deadline.h"

namespace mev::svc::multimedia {

class Photo_Window;

class CImageDecoder2 : public CDecoder {
 public:
  static constexpr int64_t DEFAULT_DURATION_US = 4000000;
  static constexpr int64_t PICTURE_US = 100000;  // one tenth of a second
  // Most work (processor time) of opening and decoding the picture.
  static constexpr int OPEN_TIMEOUT_MS = 10000;
  static constexpr int DECODE_TRIES = 10;

  // window: where the decoded picture is kept (the engine's by default).
  explicit CImageDecoder2(CDecoderPool* owner = nullptr, Photo_Window* window = nullptr);
  ~CImageDecoder2() override;

  bool is_image() const override { return true; }
  int open(const std::string& file, const char* format_name) override;
  int release() override;
  int read_video_frame(AVFrame* out) override;
  // Returns the number (in tenths of a second) of the first picture.
  int64_t set_range(int64_t* start_us, int64_t* end_us) override;
  void stop() override;
  bool video_eof() override;
  void close() override;
  int read_audio_frame(AVFrame*) override { return 0; }
  int start() override;
  double max_frame_duration() override { return 3600.0; }
  bool audio_eof() override { return true; }
  bool has_audio() override { return false; }
  bool has_video() override { return true; }
  int64_t duration() override { return duration_us_; }
  AVRational frame_rate() override { return AVRational{10, 1}; }
  AVRational sample_aspect_ratio() override { return sample_aspect_ratio_; }
  int pixel_format() override { return pixel_format_; }
  int width() override { return width_; }
  int height() override { return height_; }
  int sws_flags() override { return 4; }
  std::string pix_fmts_text() override { return pixel_formats_text_; }

  // The clip's showing time; only positive values are taken.
  void set_duration(int64_t duration_us);

  // The stored size for a picture of width × height: shrunk to fit within
  // 1920 × 1080 (1080 × 1920 for a picture higher than wide), keeping its
  // shape, rounded to nearest, never enlarged.
  static void stored_size(int width, int height, int* out_width, int* out_height);

 private:
  static int interrupt_callback(void* opaque);
  // Decodes the file's picture into *stored (as store_picture makes it);
  // when opening, also takes the file's facts (aspect, formats, times).
  int decode_file(Av_Frame_Ptr* stored, bool opening);
  // Takes picture's reference when it is kept as it is.
  int store_picture(AVFrame* picture, bool opening, Av_Frame_Ptr* stored);
  // A reference to the picture in out, decoded again when the window let go.
  int take_picture(AVFrame* out);
  int64_t first_picture_number() const;

  Photo_Window* window_;
  std::string file_;
  std::string format_name_;

  int64_t duration_us_ = DEFAULT_DURATION_US;
  AVRational sample_aspect_ratio_{1, 1};
  std::mutex end_lock_;
  bool end_ = false;
  int64_t counter_ = 0;  // tenths of a second
  int pixel_format_ = -1;
  std::string pixel_formats_text_;
  int width_ = 0;
  int height_ = 0;
  Work_Deadline deadline_;
};

}  // namespace mev::svc::multimedia
