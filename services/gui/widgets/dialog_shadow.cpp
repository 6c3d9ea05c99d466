#include "services/gui/widgets/dialog_shadow.h"

QPixmap loadDialogShadow() {
  QPixmap shadow;
  if (!shadow.load("res/frame/misc/shadow.png")) {
    shadow = QPixmap(50, 50);
    shadow.fill(Qt::white);
  }
  return shadow;
}
