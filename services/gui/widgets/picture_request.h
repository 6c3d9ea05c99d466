#pragma once
// What the window plug-in asks of its picture decoder (a lasting process,
// services/gui/picture_decoder) about one picture: the file, the box it is
// fitted into and the bounds of its decode, sent in a frame
// (picture_frame.h) for each picture. The bounds go with each picture, so
// that a changed setting counts from the next one.
//
// The request is the mark "aro-picture-request\n", then little-endian
// numbers: the box's width and height (32 bits each; 0 0: as large as it
// is), the most pixels, the most bytes its decode allocates (64 bits each),
// the most processor time in ms (32 bits), then the file's name as the file
// system gives it (the rest of the frame).

#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>

struct Picture_Request {
  std::string path;
  uint32_t box_width = 0;
  uint32_t box_height = 0;
  // The "logo_max_pixels" setting.
  uint64_t max_pixels = 4194304;
  // "picture_decode_max_bytes" and "picture_decode_cpu_ms".
  uint64_t max_bytes = 268435456;
  uint32_t cpu_ms = 1000;
};

// The longest file name a request carries.
constexpr std::size_t k_picture_request_most_path_bytes = 4096;

QByteArray writePictureRequest(const Picture_Request& request);

// The request in a frame's body; false for anything else (a box past
// 65535, no pixels or processor time, bounds past any machine's, a name
// empty, too long or holding a zero byte).
bool readPictureRequest(std::string_view body, Picture_Request* request);
