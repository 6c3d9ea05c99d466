#pragma once
// The one decoder interface through which the engine reads every media file:
// movies and sound files (CMovieDecoder2) and still pictures (CImageDecoder2).
// Times crossing this interface are microseconds; a missing time is
// AV_NOPTS_VALUE (INT64_MIN).

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "services/multimedia/media/av_handles.h"

struct AVFrame;

namespace mev::svc::multimedia {

struct MediaProbe;
struct Audio_Params;
class CDecoderPool;

// Results of the frame operations, as the media library answers.
enum Decoder_Result : int {
  DECODER_OK = 0,
  DECODER_AGAIN = -11,       // AVERROR(EAGAIN): nothing ready yet, call again
  DECODER_NO_MEMORY = -12,   // AVERROR(ENOMEM)
  DECODER_FAILED = -1,       // nothing can be done
  DECODER_EOF = -541478725,  // AVERROR_EOF: end of the range or of the stream
};

class CDecoder {
 public:
  explicit CDecoder(CDecoderPool* owner = nullptr);
  CDecoder(const CDecoder&) = delete;
  CDecoder& operator=(const CDecoder&) = delete;

  virtual ~CDecoder();
  virtual bool is_image() const = 0;
  // Opens a file (or, with format_name "lavfi", a filter description).
  // 0, -1, or the media library's error.
  virtual int open(const std::string& file, const char* format_name) = 0;
  // Opens a file whose input the probe has already opened and analysed
  // (input; null when it kept none): a decoder that can read on from there
  // takes it over instead of opening and analysing the file once more. The
  // others, and this one when it cannot, open the file themselves.
  virtual int open_analysed(const std::string& file, Input_Ptr input);
  // close(), then back to the owning pool (or deleted without one). Always 0.
  // The decoder must not be used after this call.
  virtual int release() = 0;
  // Fills out (the caller unreferences it before each call): >= 0 with a
  // frame whose pts is in microseconds, DECODER_AGAIN, DECODER_EOF.
  virtual int read_video_frame(AVFrame* out) = 0;
  // Stores the decoding range and rewrites both values to what was stored.
  // Movie decoder: returns 0; image decoder: the first picture number.
  virtual int64_t set_range(int64_t* start_us, int64_t* end_us) = 0;
  virtual void set_flags(bool audio, bool video);
  // Ends reading; blocks until the movie decoder's read thread has ended.
  virtual void stop() = 0;
  virtual bool video_eof() = 0;
  virtual void close();
  // A pass has moved past this decoder for good (a save reads forward): it
  // may give up its file and buffers until it is started again. Decoders
  // that cannot open again keep them.
  virtual void let_go() {}
  // Like read_video_frame; the frame's pts is in units of 1/sample rate.
  virtual int read_audio_frame(AVFrame* out);
  // Starts reading the range set last; 0, or -1 when reading cannot start.
  virtual int start();
  virtual double max_frame_duration() = 0;
  virtual void get_audio_params(Audio_Params* params);
  virtual bool audio_eof();
  virtual bool has_audio() = 0;
  virtual bool has_video() = 0;
  virtual int64_t duration() = 0;
  virtual AVRational frame_rate() = 0;
  virtual AVRational sample_aspect_ratio() = 0;
  virtual int pixel_format() = 0;
  virtual int width() = 0;
  virtual int height() = 0;
  virtual int sws_flags() = 0;
  // Format lists for format/aformat filters ("yuv420p", "s16|fltp",
  // "44100", "0x3"); empty when there is nothing to offer.
  virtual std::string pix_fmts_text() = 0;
  virtual std::string sample_fmts_text();
  virtual std::string sample_rates_text();
  virtual std::string channel_layouts_text();

  // The description of the file this decoder was last acquired for.
  const MediaProbe* media_probe() const { return probe_.get(); }
  void set_media_probe(std::shared_ptr<const MediaProbe> probe) { probe_ = std::move(probe); }

  CDecoderPool* owner() const { return owner_; }
  int64_t range_start() const { return range_start_us_; }
  int64_t range_end() const { return range_end_us_; }

 protected:
  // Hands this decoder back to its pool, or deletes it. Call last.
  void return_to_owner();

  std::shared_ptr<const MediaProbe> probe_;
  int64_t range_start_us_;
  int64_t range_end_us_;
  bool video_wanted_ = false;
  bool audio_wanted_ = false;
  CDecoderPool* owner_ = nullptr;
};

// A decoder held by everything that reads it: the clip it was opened for and
// the segments laid out from that clip. It is closed and handed back to its
// pool when the last of them lets go, so a clip dropped while a segment still
// reads (a warm-up, a pass) never leaves that reader with a closed input.
using Decoder_Ptr = std::shared_ptr<CDecoder>;
// Takes over a decoder from the pool (null stays null).
Decoder_Ptr share_decoder(CDecoder* decoder);

}  // namespace mev::svc::multimedia
