#pragma once
// A decoded picture made smaller on the thread that asks, with no thread
// of Qt's pool and no copy of the whole picture in another format: each
// pixel of the result is the mean of the part of the picture it covers
// (its colours weighed by their opacity), read a row at a time in
// whatever format the picture's decoder made.

#include <QImage>
#include <QSize>

// image averaged down to size (bounded by image's, not empty): ARGB32
// when image has an alpha channel, else RGB32. Null when image is null or
// the result's memory cannot be had.
QImage fittedPicture(const QImage& image, const QSize& size);
