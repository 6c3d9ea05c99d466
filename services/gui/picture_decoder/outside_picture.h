#pragma once
// The picture decoder's work on one picture from outside: its bytes are
// checked for everything a decoder would expand or walk
// (common/picture/picture_payload.h) and, when nothing goes past a bound,
// decoded straight to the size it is shown at. Runs in the picture
// decoder's own process (picture_decoder_main.cpp), under the bounds of
// its decode (decode_bounds.h).

#include <QSize>

#include "services/gui/widgets/picture_answer.h"

struct Outside_Picture_Limits {
  // The "logo_max_pixels" setting.
  qint64 max_pixels = 4194304;
  // The memory a decode may allocate, named when it runs out of it.
  qint64 max_memory_bytes = 268435456;
};

// The most bytes a picture of that many pixels takes: eight a pixel (four
// channels of 16 bits, not compressed at all) and 1 MiB of what it carries
// beside (a colour profile, texts).
qint64 mostPictureBytes(qint64 pixels);

// The picture at path (as the file system names it) fitted into box (its
// shape kept; a smaller picture keeps its size; an empty box: as large as
// it is).
Picture_Answer decodeOutsidePicture(const char* path, const QSize& box,
                                    const Outside_Picture_Limits& limits);
