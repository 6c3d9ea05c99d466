/*
 * Keeps one anchor window for the process in a QPointer, which turns null when that window is
 * destroyed, so a late dialog finds no anchor.
 */
#include "services/gui/widgets/dialog_anchor.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget>& anchor() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

void setDialogAnchor(QWidget* window) { anchor() = window; }

QWidget* dialogAnchor() { return anchor().data(); }

void centreOverDialogAnchor(QWidget* dialog) {
  if (QWidget* frame = dialogAnchor()) {
    const QRect g = frame->geometry();
    dialog->move(g.x() + (g.width() - dialog->width()) / 2,
                 g.y() + (g.height() - dialog->height()) / 2);
  }
  dialog->raise();
}

void showModalOverDialogAnchor(QWidget* dialog) {
  dialog->setWindowModality(Qt::ApplicationModal);
  // Centred before it is shown; the dialog needs its final size by now.
  centreOverDialogAnchor(dialog);
  dialog->show();
}
