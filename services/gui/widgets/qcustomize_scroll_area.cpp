/*
 * Passes the parent on to QScrollArea; the direction starts as horizontal.
 */
#include "services/gui/widgets/qcustomize_scroll_area.h"

QCustomizeScrollArea::QCustomizeScrollArea(QWidget* parent) : QScrollArea(parent) {}
