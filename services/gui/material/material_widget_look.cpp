/*
 * Gives a widget the shared look; Qt hides a top-level widget when its window flags change, so
 * this belongs before the widget is shown.
 */
#include "services/gui/material/material_widget_look.h"

#include <QPalette>
#include <QWidget>

namespace material {

void applyMaterialLook(QWidget* widget) {
  widget->setWindowFlags(widget->windowFlags() | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(255, 255, 255, 255));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  widget->setMouseTracking(true);
}

}  // namespace material
