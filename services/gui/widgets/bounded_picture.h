#pragma once
// Pictures that come from outside (effect and material logos, pack
// pictures, avatars, the sites' thumbnails), read so that none can fill the
// memory, hold a thread or hold up the stop, whatever its headers, chunks
// or icon directory claim. Each is decoded by the picture decoder, a
// program of its own (services/gui/picture_decoder) that lasts and decodes
// picture after picture (picture_workers.h), each decode's memory and
// processor time bounded by settings, and which is ended when the reading
// is abandoned: it first checks the bytes for everything a decoder would
// expand or walk (common/picture/picture_payload.h), refuses a picture past
// a bound (the log says why), and decodes any other straight to the size
// it is shown at. The window shows them through PictureLoad
// (picture_load.h), which reads off its thread.

#include <functional>

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

struct BoundedPicture {
  // Fitted into the box asked for; null when refused or unreadable.
  QImage image;
  // The size the picture's decoder makes, from its headers (invalid when
  // unreadable).
  QSize size;
  // A picture there that may not be decoded: a placeholder stands for it.
  bool refused = false;
  // Why it is refused or unreadable, as the log says it.
  QString reason;
  // Its data end before the picture does: the image holds what they give.
  bool partial = false;
};

// The picture at path fitted into box (its shape kept; a smaller picture
// keeps its size; an empty box: as large as it is). Any thread but the
// window's; cancelled (may be empty) is asked while the picture is decoded,
// and true ends the decoding at once (the result is then empty).
BoundedPicture readBoundedPicture(const QString& path, const QSize& box,
                                  const std::function<bool()>& cancelled = {});

// Starts the picture decoders ahead of the pictures, each readying the
// memory of a picture at logo_max_pixels (picture_workers.h). Any thread
// but the window's; cancelled as for readBoundedPicture.
void readyBoundedPictureDecoders(const std::function<bool()>& cancelled = {});

// What shows in place of a picture too large to decode: a plain tile of
// the box's size. UI thread.
QPixmap boundedPicturePlaceholder(const QSize& box);
