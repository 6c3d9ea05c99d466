/*
 * Climbs from the widget itself through its parents; a null start gives null.
 */
#include "services/gui/core/main_window_link.h"

#include <QWidget>

MainWindowLink* mainWindowLink(QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (auto* link = dynamic_cast<MainWindowLink*>(widget)) return link;
  return nullptr;
}
