#pragma once
// The event the main frame posts to itself with the local paths of dropped
// files, so that the drop completes before the files are handled.

#include <QEvent>
#include <QStringList>

class QMainFrameEvent : public QEvent {
 public:
  explicit QMainFrameEvent(QStringList files);

  // Registered once, at first use.
  static QEvent::Type eventType();

  const QStringList& files() const { return m_files; }

 private:
  QStringList m_files;
};
