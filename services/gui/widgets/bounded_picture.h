#pragma once
// Pictures that come from outside (effect and material logos, pack
// pictures, avatars, the sites' thumbnails), read so that none can fill the
// memory or hold a decoder up whatever its header or its icon directory
// claims: the size a decoder would make is read first (for an icon, that of
// every picture inside it, not the directory's), a picture of more pixels
// than the "logo_max_pixels" setting, of more bytes than such a picture
// can take, or whose data inflate past what its pixels need is never
// decoded (the log says why), and any other is decoded straight to the size
// it is shown at. The window shows them through PictureLoad
// (picture_load.h), which decodes off its thread.

#include <functional>

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

struct BoundedPicture {
  // Fitted into the box asked for; null when refused or unreadable.
  QImage image;
  // The size the picture's decoder makes (invalid when unreadable).
  QSize size;
  // A picture there that may not be decoded: a placeholder stands for it.
  bool refused = false;
};

// The size the decoder makes of the picture at path, from its headers
// only: its header's, or for an icon the largest of the pictures inside
// it. Invalid when there is no readable picture there.
QSize pictureDecodeSize(const QString& path);

// The picture at path fitted into box (its shape kept; a smaller picture
// keeps its size; an empty box: as large as it is). Any thread; cancelled
// (may be empty) is asked while the file is read and decoded, and true
// abandons the decoding.
BoundedPicture readBoundedPicture(const QString& path, const QSize& box,
                                  const std::function<bool()>& cancelled = {});

// What shows in place of a picture too large to decode: a plain tile of
// the box's size. UI thread.
QPixmap boundedPicturePlaceholder(const QSize& box);
