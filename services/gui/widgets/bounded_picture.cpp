#include "services/gui/widgets/bounded_picture.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"

QPixmap boundedPicturePlaceholder(const QSize& box) {
  QPixmap tile(box.isValid() && !box.isEmpty() ? box : QSize(80, 80));
  tile.fill(QColor(232, 232, 232));
  QPainter painter(&tile);
  painter.setPen(QColor(190, 190, 190));
  painter.drawRect(tile.rect().adjusted(0, 0, -1, -1));
  return tile;
}

QPixmap loadBoundedPicture(const QString& path, const QSize& box) {
  if (path.isEmpty()) return QPixmap();
  QImageReader reader(path);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    // A picture whose header gives no size could be of any size: it is
    // not decoded.
    if (!reader.canRead()) return QPixmap();
    bo_log(bo::common::LM_WARNING,
           "loadBoundedPicture: %s gives no size in its header, a placeholder shows\n",
           path.toUtf8().constData());
    return boundedPicturePlaceholder(box);
  }
  const qint64 most = bo::config::setting_int(bo::config::settings::logo_max_pixels, 4194304);
  const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
  if (pixels > most) {
    bo_log(bo::common::LM_WARNING,
           "loadBoundedPicture: %s is %dx%d, more than logo_max_pixels (%lld), a placeholder "
           "shows\n",
           path.toUtf8().constData(), size.width(), size.height(), static_cast<long long>(most));
    return boundedPicturePlaceholder(box);
  }
  if (box.isValid() && !box.isEmpty() &&
      (size.width() > box.width() || size.height() > box.height()))
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull()) return QPixmap();
  return QPixmap::fromImage(image);
}
