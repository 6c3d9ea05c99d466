#pragma once
// What the picture decoder (services/gui/picture_decoder, a lasting
// process) answers the window plug-in about one picture, in a frame
// (picture_frame.h) for each request (picture_request.h), read back by
// readBoundedPicture (bounded_picture.h). The decoder runs as a process of
// its own so that each decode's memory and processor time are bounded and
// the plug-in's stop can end it wherever it is.
//
// The answer is the mark "aro-picture\n", then little-endian 32-bit
// numbers: its status, whether the picture decoded only in part, whether
// the decoder is spent (a decode went past a bound: it takes no more
// pictures), the decoder's size of the picture (width, height), the
// reason's length and the reason (UTF-8); then, for a decoded picture, its
// width, height and format (RGB32 or ARGB32) and its rows of four bytes a
// pixel.

#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QImage>
#include <QSize>

struct Picture_Answer {
  enum Status : uint32_t {
    Decoded = 0,
    // A picture there that may not be decoded (reason says why).
    Refused = 1,
    // Nothing the decoders read (reason may say why).
    Unreadable = 2,
  };
  Status status = Unreadable;
  // Decoded, or decodable, only in part: its data end early.
  bool partial = false;
  // The decoder went past a bound with this picture: it is replaced.
  bool spent = false;
  // The size the picture's decoder makes (invalid when unknown).
  QSize size;
  std::string reason;
  // Decoded only: RGB32 or ARGB32.
  QImage image;
};

QByteArray writePictureAnswer(const Picture_Answer& answer);

// The most bytes an answer whose picture has at most most_pixels pixels
// takes.
std::size_t mostPictureAnswerBytes(qint64 most_pixels);

// The answer in a frame's body, whose picture has at most most_pixels
// pixels and is no wider or higher than box when box is not empty; false
// for anything else.
bool readPictureAnswer(std::string_view body, qint64 most_pixels, const QSize& box,
                       Picture_Answer* answer);
