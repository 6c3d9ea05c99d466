/*
 * Fills itself with black at 60 percent opacity, through its palette and automatic background.
 */
#include "services/gui/effectarea/qcrop_layer_dark.h"

#include <QPalette>

QCropLayerdark::QCropLayerdark(QWidget* parent) : QWidget(parent) {
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(0, 0, 0, 153));
  setPalette(dark);
  setAutoFillBackground(true);
}
