#pragma once
// The play window's progress bar: a grey track, the played part in blue, an
// optional draggable handle, white marks at given times and an orange one
// where an overlay being placed will start. It reports
// presses, hovering, drags and the position chosen at release; a release on
// a mark chooses the mark. The bar is "running" while its duration is above
// 0; a stopped bar ignores the mouse except for press and leave. A bar of no
// width or a maximum of 0 never divides by zero. UI thread only.

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QWidget>

enum progressBarOperation : int {
  ProgressPressed = 0,
  ProgressHovered = 1,  // moved over the bar, or left it (value -1)
  ProgressDragged = 2,
  ProgressReleased = 3,  // a position (or, through the second signal, a mark) was chosen
};

// The record notifyParentWndOperation2 points at; valid during the emission.
struct ProgressMarkChoice {
  qint64 position;  // the mark's time, microseconds
  int kind;         // 1
};

class QPlayProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit QPlayProgressBar(QWidget* parent = nullptr);

  void setPosition(int pos);
  void setDuration(qint64 us);
  void setMarks(const QList<qint64>& marks);
  // Where an overlay still being placed will start (-1: none), drawn apart
  // from the marks of the overlays already placed.
  void setPendingMark(qint64 mark);
  qint64 pendingMark() const { return m_pending; }
  void setShowHandle(bool show);
  void moveHandleToEnd();
  void reset();
  int lastMouseX() const { return m_lastMouseX; }
  int markCount() const { return m_marks.size(); }

  int position() const { return m_position; }
  int maximum() const { return m_maximum; }
  void setMaximum(int maximum) { m_maximum = maximum; }
  int playedWidth() const { return m_playedWidth; }
  qint64 duration() const { return m_duration; }
  QString durationText() const { return m_durationText; }
  QRect handleRect() const { return m_handleRect; }
  bool isHandleHovered() const { return m_handleHovered; }
  bool isRunning() const { return m_duration > 0; }

 signals:
  void notifyParentWndOperation(progressBarOperation operation, int value);
  void notifyParentWndOperation2(progressBarOperation operation, void* data);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int positionAt(int x) const;
  int markX(qint64 mark) const;

  int m_position = 0;
  int m_reserved = 0;
  int m_maximum = 100;
  int m_playedWidth = -1;
  int m_lastMouseX = 0;
  qint64 m_duration = 0;
  QList<qint64> m_marks;
  qint64 m_pending = -1;
  bool m_showHandle = false;
  bool m_handleHovered = false;
  QRect m_handleRect;
  QString m_durationText;
  QPixmap m_handle;
};
