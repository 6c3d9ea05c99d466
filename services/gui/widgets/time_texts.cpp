/*
 * Splits times into parts by integer division, so fractions are cut off; the microsecond versions
 * convert their unit and reuse the others.
 */
#include "services/gui/widgets/time_texts.h"

namespace {
QString two(qint64 n) { return QString::number(n).rightJustified(2, '0'); }
}  // namespace

QString formatDurationSeconds(qint64 s) {
  if (s <= 0) return QStringLiteral("00:00");
  const qint64 hours = s / 3600;
  const qint64 minutes = (s - hours * 3600) / 60;
  const qint64 seconds = s % 60;
  // 3725 seconds gives "1:02:05": the hours stay unpadded here, unlike in the position text.
  if (hours < 1) return two(minutes) + ':' + two(seconds);
  return QString::number(hours) + ':' + two(minutes) + ':' + two(seconds);
}

QString formatDurationMicroseconds(qint64 us) { return formatDurationSeconds(us / 1000000); }

QString formatPositionMilliseconds(qint64 ms) {
  if (ms <= 0) return QStringLiteral("00:00");
  const qint64 hours = ms / 3600000;
  const qint64 minutes = ms / 60000 % 60;
  const qint64 seconds = ms / 1000 % 60;
  return two(hours) + ':' + two(minutes) + ':' + two(seconds) + ':' +
         QString::number(ms % 1000).rightJustified(3, '0');
}

// Multiplying before dividing keeps the milliseconds: 1500000 gives 1500. Less than 1000
// microseconds becomes 0 and reads "00:00".
QString formatPositionMicroseconds(qint64 us) {
  return formatPositionMilliseconds(us * 1000 / 1000000);
}
