#pragma once
// Pictures that come from outside (effect and material logos, avatars),
// read so that none can hold the window up or fill the memory: the size is
// read from the file's header first, a picture of more pixels than the
// "logo_max_pixels" setting is never decoded (a placeholder shows instead
// and the log says why), and any other is decoded straight to the size it
// is shown at.

#include <QPixmap>
#include <QSize>
#include <QString>

// The picture at path fitted into box (its shape kept; a smaller picture
// keeps its size). Null when there is no readable picture there; the
// placeholder (boundedPicturePlaceholder) when it is too large.
QPixmap loadBoundedPicture(const QString& path, const QSize& box);

// What shows in place of a picture too large to decode: a plain tile of
// the box's size.
QPixmap boundedPicturePlaceholder(const QSize& box);
