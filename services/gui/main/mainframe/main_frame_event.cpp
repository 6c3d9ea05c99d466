/*
 * Carries dropped file paths in an event whose type number Qt assigns at run time.
 */
#include "services/gui/main/mainframe/main_frame_event.h"

QMainFrameEvent::QMainFrameEvent(QStringList files)
    : QEvent(eventType()), m_files(std::move(files)) {}

QEvent::Type QMainFrameEvent::eventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}
