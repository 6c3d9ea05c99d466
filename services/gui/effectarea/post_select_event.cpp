/*
 * Queues its own copy of the text, so the caller's string may go; a null receiver gets nothing.
 */
#include "services/gui/effectarea/post_select_event.h"

#include <QCoreApplication>

#include "services/gui/core/gui_events.h"

void post_select_event(QObject* receiver, const std::wstring& text) {
  if (!receiver) return;
  QCoreApplication::postEvent(receiver,
                              new QSelectEvent(gui_events::SELECT, new std::wstring(text)));
}
