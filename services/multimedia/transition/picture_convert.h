#pragma once
// Conversions between decoded frames and 32-bit BGRA pictures (cv::Mat of
// CV_8UC4), and the sinc rescale the picture decoder stores its frame with.
// Each thread keeps its own cached scalers.
//
// libswscale's vector code reads and writes whole blocks, up to 32 bytes
// past the end of a line at some widths (856, 1064, ...). Every picture it
// writes into or reads from therefore has spare bytes after each line and
// after the last one.

struct AVFrame;

namespace cv {
class Mat;
}

namespace mev::svc::multimedia {

// Spare bytes behind every line of a picture libswscale touches.
inline constexpr int PICTURE_LINE_SLACK = 64;

// A new BGRA picture of this size whose lines and end have room for
// libswscale's block writes (a region of a larger buffer).
cv::Mat make_bgra_picture(int width, int height);
// Whether a picture has that room behind its last line.
bool has_line_slack(const cv::Mat& picture);

// Converts frame to a new BGRA picture with point sampling. Target size:
// both given: width rounded up to a multiple of 16; one given: the other
// follows the ratio the frame is shown at (its pixels' shape counted),
// rounded up to a multiple of 4; none: the shorter side becomes 80. 0, or
// -1 for an empty frame or a failed conversion (picture is then left empty).
int frame_to_picture(const AVFrame* frame, int width, int height, cv::Mat& picture);

// Converts frame to a new BGRA picture of exactly the frame's size (the
// pictures of the transitions and the timeline's last picture). 0, or -1.
int frame_to_bgra(const AVFrame* frame, cv::Mat& picture);

// Writes a BGRA picture into the frame's own buffers and pixel format (point
// sampling; a picture of another size is scaled to the frame's). A frame
// whose buffers are shared is given its own copy first. 0, or -1.
int picture_to_frame(const cv::Mat& picture, AVFrame* frame);

// Allocates result's buffers (64-byte alignment and slack; the caller frees them with
// av_freep(&result->data[0])) and scales frame into them with the sinc
// filter; sets result's width, height and format. 0, or -1 for an empty
// frame, no result, or when no scaler exists for the formats.
int scale_frame(const AVFrame* frame, AVFrame* result, int pixel_format, int width, int height);

}  // namespace mev::svc::multimedia
