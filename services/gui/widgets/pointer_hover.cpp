/*
 * Reads the pointer's place and the window's visibility once, then brings the hover flag of a
 * widget and everything inside it in line with them.
 */
#include "services/gui/widgets/pointer_hover.h"

#include <QCursor>
#include <QWidget>

namespace {

void refreshOne(QWidget* widget, const QPoint& pointer, bool shown) {
  // A hidden child loses its flag even under the pointer.
  const bool under =
      shown && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(pointer));
  if (widget->testAttribute(Qt::WA_UnderMouse) == under) return;
  widget->setAttribute(Qt::WA_UnderMouse, under);
  widget->update();
}

}  // namespace

void refreshUnderPointer(QWidget* root) {
  if (!root) return;
  const QPoint pointer = QCursor::pos();
  const bool shown = root->window()->isVisible();
  refreshOne(root, pointer, shown);
  for (QWidget* child : root->findChildren<QWidget*>()) refreshOne(child, pointer, shown);
}
