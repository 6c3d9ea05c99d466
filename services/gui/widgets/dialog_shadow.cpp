/*
 * Loads the shadow picture from the skin, falling back to a plain white one.
 */
#include "services/gui/widgets/dialog_shadow.h"

#include "services/gui/widgets/skin_paths.h"

QPixmap loadDialogShadow() {
  QPixmap shadow;
  if (!shadow.load(skinFile("res/frame/misc/shadow.png"))) {
    shadow = QPixmap(50, 50);
    shadow.fill(Qt::white);
  }
  return shadow;
}
