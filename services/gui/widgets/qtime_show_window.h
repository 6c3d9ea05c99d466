#pragma once
// The time tip over the play window's progress bar: a bubble picture whose
// caps and middle piece keep their size while the rest stretches, with the
// time in "mm:ss" or "hh:mm:ss". UI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimeShowWindow : public QWidget {
  Q_OBJECT
 public:
  explicit QTimeShowWindow(QWidget* parent);

  // Shows a position in microseconds.
  void formatPlayTime(qint64 us);
  void clearText();
  QString text() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text = QStringLiteral("00:00");
  QPixmap m_background;
};
