/*
 * Decodes a still picture file once into a stored frame and delivers that frame again and again as
 * timed video pictures. On open, decode_file reads the file and store_picture scales and converts
 * the result, which then goes to the photo window. Each read takes the picture from the window, or
 * decodes the file anew if the window no longer has it. The range and counter_ decide the time of
 * each picture and where the stream ends; after an end or a stop, start must be called before more
 * pictures come.
 */
#include "services/multimedia/decoder/image_decoder2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/photo_window.h"
#include "services/multimedia/geometry/pixel_shape.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/choose_pixel_formats.h"
#include "services/multimedia/media/frame_pool.h"
#include "services/multimedia/media/input_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mev::svc::multimedia {
namespace {

// Limits the product of the sides, not either side: 20000 x 10000 is within it, 20000 x 20000 is
// not. The codec refuses a picture above it.
constexpr int64_t MAX_PIXELS = 16384LL * 16384;

std::string error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_make_error_string(buf, sizeof buf, err);
  return buf;
}

// Blends an RGBA picture onto black and makes it opaque.
void lay_on_black(AVFrame* rgba) {
  for (int y = 0; y < rgba->height; ++y) {
    // Rows are stepped by linesize, which may be longer than the four bytes per pixel of the
    // visible width.
    uint8_t* p = rgba->data[0] + static_cast<int64_t>(y) * rgba->linesize[0];
    for (int x = 0; x < rgba->width; ++x, p += 4) {
      const unsigned alpha = p[3];
      // Adding 127 rounds to the nearest value: colour 200 at alpha 130 gives (26000 + 127) / 255
      // = 102, where plain division would give 101.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * alpha + 127) / 255);
      p[3] = 255;
    }
  }
}

// A new frame of the picture at width x height in format (reference-counted
// buffers, so each delivered picture is a reference and not a copy).
int scaled_copy(const AVFrame* picture, int width, int height, AVPixelFormat format,
                AVFrame** out) {
  AVFrame* copy = av_frame_alloc();
  if (copy == nullptr) return AVERROR(ENOMEM);
  copy->width = width;
  copy->height = height;
  copy->format = format;
  // The buffer size is worked out from the width, height and format, so those must be set first.
  int r = av_frame_get_buffer(copy, 32);
  SwsContext* sws = nullptr;
  if (r >= 0) {
    sws =
        sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                       width, height, format, SWS_SINC, nullptr, nullptr, nullptr);
    if (sws == nullptr) r = AVERROR(EINVAL);
  }
  if (r >= 0) {
    r = sws_scale(sws, picture->data, picture->linesize, 0, picture->height, copy->data,
                  copy->linesize);
    // sws_scale returns the number of rows written, so zero rows counts as a failure too.
    r = r > 0 ? 0 : AVERROR(EINVAL);
  }
  // Accepts null, so the paths that never got a scaler can pass through here as well.
  sws_freeContext(sws);
  if (r < 0) {
    av_frame_free(&copy);
    return r;
  }
  *out = copy;
  return 0;
}

// Whether a palette picture's palette holds a colour that is not wholly
// opaque (PNG's tRNS, a GIF's transparent index).
bool palette_has_alpha(const AVFrame* picture) {
  if (picture->data[1] == nullptr) return false;
  const uint8_t* entry = picture->data[1];
  // AVPALETTE_COUNT entries of four bytes, the alpha in the highest byte of
  // each native-endian 32-bit value.
  for (int i = 0; i < AVPALETTE_COUNT; ++i) {
    uint32_t argb;
    // Copied because the palette is a byte array that may not be read directly as 32-bit values.
    // Taking the whole native value lets one shift find the alpha on either byte order.
    std::memcpy(&argb, entry + 4 * i, sizeof argb);
    if ((argb >> 24) != 0xFF) return true;
  }
  return false;
}

}  // namespace

CImageDecoder2::CImageDecoder2(CDecoderPool* owner, Photo_Window* window)
    : CDecoder(owner), window_(window != nullptr ? window : &Photo_Window::instance()) {
  range_start_us_ = 0;
  range_end_us_ = DEFAULT_DURATION_US;
}

// The window finds pictures by the decoder's address, so it has to forget this one before the
// object is gone.
CImageDecoder2::~CImageDecoder2() { close(); }

int CImageDecoder2::interrupt_callback(void* opaque) {
  // The format library polls this while it waits on the file, and a nonzero answer aborts the
  // wait. The deadline is armed once in decode_file, so opening, probing and packet reading share
  // it.
  auto* self = static_cast<CImageDecoder2*>(opaque);
  return self->deadline_.passed() ? 1 : 0;
}

// Shrinks a size into the box and keeps its shape. For 4000 x 3000, 4000 * 1080 is less than 3000
// * 1920, so the height sets the scale and the result is 1440 x 1080. A 10000 x 1 strip would
// round to height 0 and is raised to 1.
void CImageDecoder2::stored_size(int width, int height, int* out_width, int* out_height) {
  // The box turns with the picture: 1920 x 1080 for wide and square ones, 1080 x 1920 for upright
  // ones.
  const int box_w = width >= height ? 1920 : 1080;
  const int box_h = width >= height ? 1080 : 1920;
  *out_width = width;
  *out_height = height;
  // Sizes that already fit are kept, as nothing is enlarged, and a size of zero or less is passed
  // back unchanged.
  if (width <= 0 || height <= 0 || (width <= box_w && height <= box_h)) return;
  // Compare the shapes in integers: the side that overflows more sets the scale.
  if (static_cast<int64_t>(width) * box_h >= static_cast<int64_t>(height) * box_w) {
    *out_width = box_w;
    *out_height = static_cast<int>(std::lround(static_cast<double>(height) * box_w / width));
  } else {
    *out_height = box_h;
    *out_width = static_cast<int>(std::lround(static_cast<double>(width) * box_h / height));
  }
  *out_width = std::max(*out_width, 1);
  *out_height = std::max(*out_height, 1);
}

int CImageDecoder2::open(const std::string& file, const char* format_name) {
  // Drops the picture and range of an earlier file, so a decoder can be opened again without a
  // separate close.
  close();
  file_ = file;
  format_name_ = format_name != nullptr ? format_name : "";
  Av_Frame_Ptr stored;
  const int r = decode_file(&stored, true);
  if (r < 0) {
    // An empty name marks the decoder as closed, and read_video_frame then reports the end.
    file_.clear();
    return r;
  }
  return window_->keep(this, std::move(stored));
}

// Serves both the first open and later decodes of the same file. With opening false the shape,
// duration, range and size are left alone, because set_duration and set_range may have changed
// some of them since.
int CImageDecoder2::decode_file(Av_Frame_Ptr* stored, bool opening) {
  const std::string& file = file_;
  const AVInputFormat* input_format = nullptr;
  if (!format_name_.empty()) {
    input_format = find_input_format(format_name_.c_str());
    if (input_format == nullptr) {
      bo_log(bo::common::LM_ERROR, "CImageDecoder2::open: unknown input format %s\n",
             format_name_.c_str());
      return -1;
    }
  }
  // Allocated by hand because the interrupt callback has to be in place before the file is opened.
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return AVERROR(ENOMEM);
  raw->flags |= AVFMT_FLAG_NONBLOCK;
  raw->interrupt_callback.callback = &CImageDecoder2::interrupt_callback;
  raw->interrupt_callback.opaque = this;
  deadline_.arm(OPEN_TIMEOUT_MS);
  // On failure this call frees the context itself, which is why Input_Ptr takes ownership only
  // after it succeeds.
  int r = avformat_open_input(&raw, file.c_str(), input_format, nullptr);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::open: %s: %s\n", file.c_str(),
           error_text(r).c_str());
    return r;
  }
  // The file is closed again whatever happens below.
  Input_Ptr input(raw);
  r = avformat_find_stream_info(raw, nullptr);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::open: no stream information in %s\n",
           file.c_str());
    return r;
  }
  if (raw->nb_streams == 0) return -1;
  AVStream* st = raw->streams[0];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::open: no decoder for %s\n", file.c_str());
    return -1;
  }
  Codec_Context_Ptr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return AVERROR(ENOMEM);
  r = avcodec_parameters_to_context(ctx.get(), st->codecpar);
  if (r < 0) return r;
  ctx->pkt_timebase = st->time_base;
  ctx->max_pixels = MAX_PIXELS;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "threads", "auto", 0);
  r = avcodec_open2(ctx.get(), codec, &options);
  // The codec leaves options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::open: %s: %s\n", file.c_str(),
           error_text(r).c_str());
    return r;
  }

  if (opening) {
    sample_aspect_ratio_ =
        still_pixel_shape(tagged_pixel_shape(st->sample_aspect_ratio, ctx->sample_aspect_ratio));
    // Holds only until store_picture replaces it with the format the picture is kept in.
    pixel_format_ = ctx->pix_fmt;
    pixel_formats_text_ = choose_pixel_formats(ctx.get(), codec);
    duration_us_ = DEFAULT_DURATION_US;
    range_start_us_ = 0;
    range_end_us_ = DEFAULT_DURATION_US;
  }

  Frame_Ptr holder = take_frame();
  Packet_Ptr pkt(av_packet_alloc());
  if (!holder || !pkt) return AVERROR(ENOMEM);
  AVFrame* decoded = holder->frame;
  // The first packet of the picture's stream.
  bool have_packet = false;
  // Packets of other streams are dropped, and the limit of 64 reads bounds the search when stream
  // 0 sends nothing.
  for (int reads = 0; reads < 64 && !have_packet; ++reads) {
    r = av_read_frame(raw, pkt.get());
    if (r < 0) break;
    if (pkt->stream_index == 0) {
      have_packet = true;
    } else {
      av_packet_unref(pkt.get());
    }
  }
  bool have_picture = false;
  if (have_packet) {
    for (int tries = 0; tries < DECODE_TRIES && !have_picture; ++tries) {
      av_frame_unref(decoded);
      // The first round sends the packet and later ones send null, which drains the codec: one
      // that delays its output gives up the picture only then.
      r = avcodec_send_packet(ctx.get(), tries == 0 ? pkt.get() : nullptr);
      // EAGAIN and EOF are no failure here, since a second null send reports EOF while a picture
      // may still be waiting to be received.
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) break;
      r = avcodec_receive_frame(ctx.get(), decoded);
      if (r == 0)
        have_picture = true;
      else if (r != AVERROR(EAGAIN))
        break;
    }
  }
  pkt.reset();
  avcodec_flush_buffers(ctx.get());
  if (!have_picture) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::open: no picture in %s\n", file.c_str());
    return -1;
  }
  // Without the decoder and the file the decoded picture's buffers are its
  // own, so a picture kept as it is needs no copy.
  ctx.reset();
  input.reset();
  return store_picture(decoded, opening, stored);
}

// Makes the frame that is kept, in one of three ways: blended on black and then shrunk, moved over
// without scaling, or converted and scaled in one pass. The caller's picture may be empty
// afterwards, because the second way takes its buffers.
int CImageDecoder2::store_picture(AVFrame* picture, bool opening, Av_Frame_Ptr* out) {
  int w = 0, h = 0;
  stored_size(picture->width, picture->height, &w, &h);
  const auto in_format = static_cast<AVPixelFormat>(picture->format);
  const AVPixFmtDescriptor* in_desc = av_pix_fmt_desc_get(in_format);
  // A transparent picture is laid on black here: the filters after this
  // drop the alpha, and whatever colour the transparent pixels hold would
  // show (often not the one the picture's viewers ever saw). A palette
  // picture is transparent when its palette says so.
  const bool palette = in_desc != nullptr && (in_desc->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  const bool transparent =
      in_desc != nullptr &&
      (palette ? palette_has_alpha(picture) : (in_desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0);
  // Blending needs RGBA. Other pictures keep their format if the scaler can write it; an opaque
  // palette picture, which it can read but not write, becomes YUV420P.
  const AVPixelFormat out_format = transparent                        ? AV_PIX_FMT_RGBA
                                   : sws_isSupportedOutput(in_format) ? in_format
                                                                      : AV_PIX_FMT_YUV420P;
  AVFrame* stored = nullptr;
  int r = 0;
  if (transparent && (w != picture->width || h != picture->height)) {
    // Laid on black before it is made smaller: scaling mixes neighbouring
    // pixels, and a transparent pixel's colour would tint its opaque
    // neighbours (and, through the blurred copy beside a photo, the sides).
    AVFrame* full = nullptr;
    r = scaled_copy(picture, picture->width, picture->height, AV_PIX_FMT_RGBA, &full);
    if (r >= 0) {
      lay_on_black(full);
      r = scaled_copy(full, w, h, AV_PIX_FMT_RGBA, &stored);
    }
    av_frame_free(&full);
  } else if (!transparent && w == picture->width && h == picture->height &&
             out_format == in_format) {
    stored = av_frame_alloc();
    if (stored == nullptr) return AVERROR(ENOMEM);
    av_frame_move_ref(stored, picture);
    // Copies the pixels only if the buffers are shared, so the byte changes below cannot reach
    // another holder's picture.
    r = av_frame_make_writable(stored);
  } else {
    r = scaled_copy(picture, w, h, out_format, &stored);
    if (r >= 0 && transparent) lay_on_black(stored);
  }
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::store_picture: %s\n", error_text(r).c_str());
    av_frame_free(&stored);
    return r;
  }
  // No colour byte is ever 0 (0 marks transparency downstream); every fourth
  // byte, the alpha of packed four-byte pixels, keeps its value.
  uint8_t* plane = stored->data[0];
  const int64_t bytes = static_cast<int64_t>(h) * stored->linesize[0];
  for (int64_t i = 0; i < bytes; ++i) {
    if ((i & 3) != 3 && plane[i] == 0) plane[i] = 1;
  }
  // The shape was settled on opening, so a picture decoded again carries the same one.
  stored->sample_aspect_ratio = sample_aspect_ratio_;
  out->reset(stored);
  if (opening) {
    width_ = w;
    height_ = h;
    pixel_format_ = out_format;
  }
  return 0;
}

// Looks in the window first, so the cost of decoding is paid again only when the picture is no
// longer there.
int CImageDecoder2::take_picture(AVFrame* out) {
  if (window_->ref(this, out)) return 0;
  Av_Frame_Ptr stored;
  const int r = decode_file(&stored, false);
  if (r < 0) {
    bo_log(bo::common::LM_ERROR, "CImageDecoder2::take_picture: %s can no longer be decoded\n",
           file_.c_str());
    return r;
  }
  return window_->keep(this, std::move(stored), out);
}

void CImageDecoder2::set_duration(int64_t duration_us) {
  // Changes only the limit that set_range applies. A range already set stays as it is, so a new
  // duration counts from the next set_range.
  if (duration_us > 0) duration_us_ = duration_us;
}

int64_t CImageDecoder2::first_picture_number() const {
  if (range_start_us_ == AV_NOPTS_VALUE) return 0;
  // Converts microseconds to tenths of a second, rounded to the nearest: 260000 gives 2.6 and so
  // picture 3.
  return av_rescale_q(range_start_us_, AVRational{1, AV_TIME_BASE}, AVRational{1, 10});
}

// Corrects the wanted range and writes it back through both pointers. A negative start becomes 0,
// and an end that is negative or past the duration becomes the duration: with 5 s, a range of -1 s
// to -1 s turns into 0 to 5 s.
int64_t CImageDecoder2::set_range(int64_t* start_us, int64_t* end_us) {
  if (start_us == nullptr || end_us == nullptr) return 0;
  int64_t start = std::max<int64_t>(*start_us, 0);
  int64_t end = *end_us;
  if (end < 0 || end > duration_us_) end = duration_us_;
  // Reversed ends are swapped, so 3 s to 1 s within a longer duration is kept as 1 s to 3 s.
  if (start > end) {
    range_start_us_ = end;
    range_end_us_ = start;
  } else if (start < end) {
    range_start_us_ = start;
    range_end_us_ = end;
  } else {
    // A single instant still yields a picture.
    range_start_us_ = start;
    range_end_us_ = start + PICTURE_US;
  }
  *start_us = range_start_us_;
  *end_us = range_end_us_;
  // Reading moves to the new range at once, but end_ is untouched: after an end, start is still
  // needed.
  counter_ = first_picture_number();
  return counter_;
}

int CImageDecoder2::start() {
  counter_ = first_picture_number();
  std::lock_guard<std::mutex> guard(end_lock_);
  end_ = false;
  return 0;
}

void CImageDecoder2::stop() {
  std::lock_guard<std::mutex> guard(end_lock_);
  // Looked at on entry to read_video_frame, so a stop that comes during a read takes effect with
  // the next one.
  end_ = true;
}

bool CImageDecoder2::video_eof() {
  std::lock_guard<std::mutex> guard(end_lock_);
  return end_;
}

int CImageDecoder2::read_video_frame(AVFrame* out) {
  if (video_eof()) return DECODER_EOF;
  // close leaves no file name and no range, so reading a closed decoder ends here.
  if (file_.empty() || out == nullptr || range_end_us_ == AV_NOPTS_VALUE) {
    stop();
    return DECODER_EOF;
  }
  // Times are whole multiples of PICTURE_US, so the first one can differ slightly from the exact
  // start of the range.
  const int64_t t = counter_ * PICTURE_US;
  // The end is inclusive: a picture timed exactly on it is still delivered.
  if (t > range_end_us_) {
    stop();
    return DECODER_EOF;
  }
  const int r = take_picture(out);
  // Neither counter_ nor end_ has changed, so the next call tries the same picture again.
  if (r < 0) return r;
  out->pts = t;
  out->pkt_dts = t;
  out->best_effort_timestamp = t;
  ++counter_;
  return 1;
}

// Returns the decoder to its unopened state and may be called repeatedly; open, release and the
// destructor all rely on it.
void CImageDecoder2::close() {
  window_->drop(this);
  file_.clear();
  range_start_us_ = AV_NOPTS_VALUE;
  range_end_us_ = AV_NOPTS_VALUE;
  counter_ = 0;
  std::lock_guard<std::mutex> guard(end_lock_);
  end_ = false;
}

int CImageDecoder2::release() {
  // Closed before it goes back to its owner, so the next user finds no file or range left from
  // this one.
  close();
  return_to_owner();
  return 0;
}

}  // namespace mev::svc::multimedia
