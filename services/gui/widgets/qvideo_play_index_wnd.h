#pragma once
// The strips' play-position marker (a one-pixel line drawn by its style
// sheet, transparent for the mouse) and the draggable time tip under it,
// which reports press (0), release (1) and drags (3) to its panel with the
// point mapped into the panel. UI thread only.

#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "services/gui/widgets/qoperation_event.h"

class QVideoPlayIndexWnd : public QWidget {
  Q_OBJECT
 public:
  explicit QVideoPlayIndexWnd(QWidget* parent);

  bool isHovered() const { return m_hovered; }
  QPoint lastMousePos() const { return QPoint(m_lastX, m_lastY); }

 signals:
  void notifyVideoPanel(QOperationEvent event, QOperationEventParam param);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap m_picture;
  int m_lastX = 0;
  int m_lastY = 0;
  bool m_hovered = false;
};

class QVideoPlayIndextime : public QPushButton {
  Q_OBJECT
 public:
  explicit QVideoPlayIndextime(QWidget* parent);

  // Where the tip's left edge goes to stand centred under x, kept inside a
  // parent as wide as room (its words are not cut off at the strip's
  // start or end).
  static int leftUnder(int x, int tipWidth, int room);

 signals:
  void notifyVideoPanel(QOperationEvent event, QOperationEventParam param);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QOperationEventParam paramAt(const QPoint& pos);
};
