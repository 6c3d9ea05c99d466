/*
 * Converts between AVFrame and BGRA cv::Mat through libswscale, with scalers cached per thread.
 * Towards BGRA, the target size is settled first, then the frame is converted directly or, without
 * a direct scaler, resized in its own format and converted afterwards. Towards a frame, the frame
 * first gets buffers nobody else holds and the picture gets spare bytes behind its lines. A new
 * BGRA picture reaches the caller only after its conversion succeeded.
 */
#include "services/multimedia/transition/picture_convert.h"

#include <memory>

#include <opencv2/core.hpp>

#include "services/multimedia/geometry/pixel_shape.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/frame_pool.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mev::svc::multimedia {

namespace {

// One cached scaler per use and thread: conversions run on the request,
// thumbnail, playback and encoding threads at once.
class Cached_Scaler {
 public:
  // The returned context stays owned by this object and is valid only until the next get on it,
  // which may free or replace it.
  SwsContext* get(int src_w, int src_h, int src_format, int dst_w, int dst_h, int dst_format,
                  int flags) {
    if (!sws_isSupportedInput(static_cast<AVPixelFormat>(src_format)) ||
        !sws_isSupportedOutput(static_cast<AVPixelFormat>(dst_format)))
      return nullptr;
    // sws_getCachedContext reuses the old context when all parameters match and frees it
    // otherwise. Ownership is therefore released before the call, or the smart pointer would free
    // the same context a second time.
    SwsContext* context = sws_getCachedContext(
        context_.release(), src_w, src_h, static_cast<AVPixelFormat>(src_format), dst_w, dst_h,
        static_cast<AVPixelFormat>(dst_format), flags, nullptr, nullptr, nullptr);
    context_.reset(context);
    return context;
  }

 private:
  Sws_Ptr context_;
};

// Each use has its own scaler so that alternating conversions do not keep rebuilding one context
// for different sizes and formats. Being thread_local, they need no lock.
thread_local Cached_Scaler to_picture_scaler;
thread_local Cached_Scaler within_format_scaler;
thread_local Cached_Scaler to_frame_scaler;
thread_local Cached_Scaler sinc_scaler;

bool frame_usable(const AVFrame* frame) {
  return frame && frame->width > 0 && frame->height > 0 && frame->data[0];
}

// For positive values: round_up(50, 4) is 53 / 4 * 4 = 52, and an exact multiple stays as it is.
int round_up(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// The missing sides of the size follow the shape the frame is shown at.
void target_size(const AVFrame* frame, int& width, int& height) {
  // 64-bit values keep the products below from overflowing an int.
  const int64_t fw = shown_width(frame->width, frame->sample_aspect_ratio);
  const int64_t fh = frame->height;
  if (width > 0 && height > 0) {
    width = round_up(width, 16);
  } else if (width > 0) {
    // The division cuts off before rounding up: a frame shown at 1920x1080 with width 90 gives
    // 1080 * 90 / 1920 = 50, then 52.
    height = round_up(static_cast<int>(fh * width / fw), 4);
  } else if (height > 0) {
    width = round_up(static_cast<int>(fw * height / fh), 4);
  } else if (fw >= fh) {
    // A frame shown at 1920x1080 gives 1920 * 80 / 1080 = 142, rounded up to 144, so the picture
    // is 144x80.
    height = 80;
    width = round_up(static_cast<int>(fw * 80 / fh), 4);
  } else {
    width = 80;
    height = round_up(static_cast<int>(fh * 80 / fw), 4);
  }
}

int scale_into_picture(SwsContext* scaler, const AVFrame* frame, cv::Mat& picture) {
  uint8_t* dst[4] = {picture.data, nullptr, nullptr, nullptr};
  // The stride comes from the picture's step, not its width, because the lines carry spare bytes.
  int dst_stride[4] = {static_cast<int>(picture.step[0]), 0, 0, 0};
  int rows = sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  return rows > 0 ? 0 : -1;
}

int convert_to_bgra(const AVFrame* frame, int width, int height, cv::Mat& picture) {
  // Work goes into a local picture, so the caller's stays as it was if any step fails.
  cv::Mat result = make_bgra_picture(width, height);
  SwsContext* scaler = to_picture_scaler.get(frame->width, frame->height, frame->format, width,
                                             height, AV_PIX_FMT_BGRA, SWS_POINT);
  if (scaler) {
    if (scale_into_picture(scaler, frame, result) < 0) return -1;
    picture = result;
    return 0;
  }

  // No direct path to BGRA: resize within the frame's own format first.
  SwsContext* resizer = within_format_scaler.get(frame->width, frame->height, frame->format, width,
                                                 height, frame->format, SWS_POINT);
  if (!resizer) return -1;
  Frame_Ptr holder = take_frame();
  if (!holder) return -1;
  AVFrame* resized = holder->frame;
  resized->width = width;
  resized->height = height;
  resized->format = frame->format;
  if (av_frame_get_buffer(resized, 32) < 0) return -1;
  if (sws_scale(resizer, frame->data, frame->linesize, 0, frame->height, resized->data,
                resized->linesize) <= 0)
    return -1;
  // The sizes are now equal on both sides, so this pass changes only the pixel format.
  scaler = to_picture_scaler.get(width, height, frame->format, width, height, AV_PIX_FMT_BGRA,
                                 SWS_POINT);
  if (!scaler || scale_into_picture(scaler, resized, result) < 0) return -1;
  picture = result;
  return 0;
}

}  // namespace

cv::Mat make_bgra_picture(int width, int height) {
  if (width <= 0 || height <= 0) return cv::Mat();
  // Lines of whole 64-byte blocks plus the slack, and one spare line.
  const int line_pixels = round_up(width, 16) + PICTURE_LINE_SLACK / 4;
  cv::Mat whole(height + 1, line_pixels, CV_8UC4);
  // The region shares the larger buffer by reference count, so the buffer lives on after whole
  // goes out of scope. At width 856 a line has 864 + 16 = 880 pixels, 96 bytes more than the
  // picture uses.
  return whole(cv::Rect(0, 0, width, height));
}

bool has_line_slack(const cv::Mat& picture) {
  if (picture.empty()) return false;
  const uchar* line_end = picture.ptr(picture.rows - 1) + picture.cols * picture.elemSize();
  // For a region, datalimit is the end of the whole underlying buffer, so the spare line counts
  // too. A tightly packed picture with its own buffer has nothing left there and fails the test.
  return picture.datalimit - line_end >= PICTURE_LINE_SLACK;
}

int frame_to_picture(const AVFrame* frame, int width, int height, cv::Mat& picture) {
  picture.release();
  if (!frame_usable(frame)) return -1;
  target_size(frame, width, height);
  // A very flat or narrow frame can still end up with a zero side: 10000x1 with width 80 gives 80
  // / 10000 = 0, which rounding up leaves at 0.
  if (width <= 0 || height <= 0) return -1;
  return convert_to_bgra(frame, width, height, picture);
}

int frame_to_bgra(const AVFrame* frame, cv::Mat& picture) {
  picture.release();
  if (!frame_usable(frame)) return -1;
  return convert_to_bgra(frame, frame->width, frame->height, picture);
}

namespace {

// Gives frame buffers of its own when it shares them (decoders keep their
// reference pictures in buffers they share with us; drawing into those would
// spoil the pictures decoded after this one). The old content is not copied:
// the caller writes the whole picture.
int own_buffers(AVFrame* frame) {
  if (av_frame_is_writable(frame)) return 0;
  Frame_Ptr holder = take_frame();
  if (!holder) return -1;
  AVFrame* fresh = holder->frame;
  fresh->format = frame->format;
  fresh->width = frame->width;
  fresh->height = frame->height;
  // Everything that can fail happens before the old buffers are dropped, so on -1 the frame is
  // unchanged. The copied properties keep its timestamps.
  if (av_frame_get_buffer(fresh, 0) < 0 || av_frame_copy_props(fresh, frame) < 0) return -1;
  // av_frame_move_ref overwrites its target without freeing it, so the old references must go
  // first.
  av_frame_unref(frame);
  av_frame_move_ref(frame, fresh);
  return 0;
}

}  // namespace

int picture_to_frame(const cv::Mat& picture, AVFrame* frame) {
  if (picture.empty() || !frame_usable(frame)) return -1;
  if (picture.type() != CV_8UC4) return -1;
  SwsContext* scaler = to_frame_scaler.get(picture.cols, picture.rows, AV_PIX_FMT_BGRA,
                                           frame->width, frame->height, frame->format, SWS_POINT);
  if (!scaler) return -1;
  if (own_buffers(frame) < 0) return -1;
  // Pictures made by OpenCV (transitions) are packed tightly: the scaler
  // reads past the last line's end.
  cv::Mat source = picture;
  if (!has_line_slack(source)) {
    source = make_bgra_picture(picture.cols, picture.rows);
    // The region already has the right size and type, so copyTo fills it in place and the spare
    // bytes remain.
    picture.copyTo(source);
  }
  const uint8_t* src[4] = {source.data, nullptr, nullptr, nullptr};
  const int src_stride[4] = {static_cast<int>(source.step[0]), 0, 0, 0};
  const int rows = sws_scale(scaler, src, src_stride, 0, source.rows, frame->data, frame->linesize);
  return rows > 0 ? 0 : -1;
}

// The plane pointers in result are overwritten, so it must not hold buffers on entry. The new ones
// are not reference counted: av_frame_unref would not free them.
int scale_frame(const AVFrame* frame, AVFrame* result, int pixel_format, int width, int height) {
  if (!frame_usable(frame) || !result || width <= 0 || height <= 0) return -1;
  SwsContext* scaler = sinc_scaler.get(frame->width, frame->height, frame->format, width, height,
                                       pixel_format, SWS_SINC);
  if (!scaler) return -1;
  // Lines and planes with room for the scaler's block writes.
  int ret =
      av_image_alloc(result->data, result->linesize, round_up(width, 16) + PICTURE_LINE_SLACK / 4,
                     height + 1, static_cast<AVPixelFormat>(pixel_format), 64);
  if (ret < 0) return -1;
  if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, result->data,
                result->linesize) <= 0) {
    // Frees all planes, which are one allocation, and clears the pointer, so a failed call leaves
    // the caller nothing to free.
    av_freep(&result->data[0]);
    return -1;
  }
  // The size set is the requested one, not the padded one: for 856x480 the buffers are laid out as
  // 880x481.
  result->width = width;
  result->height = height;
  result->format = pixel_format;
  return 0;
}

}  // namespace mev::svc::multimedia
