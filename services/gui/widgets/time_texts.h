#pragma once
// Time texts of the editing workspace (play bar, strips, works lists).
// Numbers never depend on the locale.

#include <QString>
#include <QtGlobal>

// "mm:ss" below an hour, "h:mm:ss" from an hour on; 0 or less is "00:00".
QString formatDurationSeconds(qint64 s);
QString formatDurationMicroseconds(qint64 us);
// "hh:mm:ss:mmm"; 0 or less is "00:00".
QString formatPositionMilliseconds(qint64 ms);
QString formatPositionMicroseconds(qint64 us);
