/*
 * Formats a byte count in the largest unit it reaches, in steps of 1024: 1536 gives "1.50K".
 */
#include "services/gui/stubs/works_upload_kit.h"

namespace works_standin {

QString formatByteSize(uint64_t bytes) {
  if (bytes == 0) return QStringLiteral("0");
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral("B");
  // Rounding comes after the unit is chosen, so 1048575 shows as "1024.00K".
  if (bytes < 1048576)
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) + QStringLiteral("K");
  if (bytes < (uint64_t{1} << 30))
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral("M");
  return QString::number(static_cast<double>(bytes) / 1073741824.0, 'f', 2) + QStringLiteral("G");
}

}  // namespace works_standin
