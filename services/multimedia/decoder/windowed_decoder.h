#pragma once
// A clip's movie decoder that keeps its file open only inside the engine's
// window of open decoders. Between passes it answers what the segments ask
// (sizes, rates, sound format, length) from what the file gave when it was
// first opened; a pass's start opens the file again (through the opener) and
// positions it at the range set, so reading goes on exactly where it would
// have. While a pass reads it (from start to stop) it is never closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/media/source_identity.h"

namespace mev::svc::multimedia {

class CDecoderWindow;

class CWindowedDecoder : public CDecoder {
 public:
  // Opens the file again: an open decoder of it, or null.
  using Opener = std::function<Decoder_Ptr()>;

  // Takes over opened (an open movie decoder of probe's file) into window;
  // later opens go through opener (by default the pool, for probe's file,
  // while it is still the file identity names). Null stays null.
  static Decoder_Ptr wrap(Decoder_Ptr opened, const MediaProbe& probe,
                          const Source_Identity& identity = {});
  static Decoder_Ptr wrap(Decoder_Ptr opened, std::shared_ptr<const MediaProbe> probe,
                          Opener opener, CDecoderWindow& window);

  ~CWindowedDecoder() override;

  // Whether the file is open now.
  bool is_open() const;
  // Closes the file unless a pass reads it; whether it is closed now.
  bool close_if_idle();

  bool is_image() const override { return false; }
  // The decoder comes open; opening another file is refused.
  int open(const std::string& file, const char* format_name) override;
  int release() override;
  int read_video_frame(AVFrame* out) override;
  int read_audio_frame(AVFrame* out) override;
  int64_t set_range(int64_t* start_us, int64_t* end_us) override;
  void set_flags(bool audio, bool video) override;
  int start() override;
  void stop() override;
  void close() override;
  void let_go() override { close_if_idle(); }
  bool video_eof() override;
  bool audio_eof() override;

  double max_frame_duration() override { return max_frame_duration_; }
  void get_audio_params(Audio_Params* params) override;
  bool has_audio() override { return has_audio_; }
  bool has_video() override { return has_video_; }
  int64_t duration() override { return duration_us_; }
  AVRational frame_rate() override { return frame_rate_; }
  AVRational sample_aspect_ratio() override { return sample_aspect_ratio_; }
  int pixel_format() override { return pixel_format_; }
  int width() override { return width_; }
  int height() override { return height_; }
  int sws_flags() override { return sws_flags_; }
  std::string pix_fmts_text() override { return pix_fmts_text_; }
  std::string sample_fmts_text() override { return sample_fmts_text_; }
  std::string sample_rates_text() override { return sample_rates_text_; }
  std::string channel_layouts_text() override { return channel_layouts_text_; }

 private:
  CWindowedDecoder(Decoder_Ptr opened, Opener opener, CDecoderWindow& window);
  // Gives the open decoder this one's flags and range.
  void pass_on_settings();

  const Opener opener_;
  CDecoderWindow& window_;
  // Readers share it; start, stop, set-up and closing hold it alone.
  mutable std::shared_mutex lock_;
  Decoder_Ptr inner_;
  bool reading_ = false;  // from start to stop
  bool range_set_ = false;
  int64_t asked_start_us_ = 0;  // the range as set, before the file's own start is added
  int64_t asked_end_us_ = 0;

  // What the file gave when it was first opened.
  bool has_audio_ = false;
  bool has_video_ = false;
  int64_t duration_us_ = 0;
  AVRational frame_rate_{0, 1};
  AVRational sample_aspect_ratio_{0, 1};
  int pixel_format_ = -1;
  int width_ = 0;
  int height_ = 0;
  int sws_flags_ = 0;
  double max_frame_duration_ = 0;
  Audio_Params audio_params_;
  std::string pix_fmts_text_;
  std::string sample_fmts_text_;
  std::string sample_rates_text_;
  std::string channel_layouts_text_;
};

}  // namespace mev::svc::multimedia
