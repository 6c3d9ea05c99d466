#pragma once
// The zoom slider above a strip: a handle dragged along a thin track, whose
// place is reported as a fraction from 0 (left end) to 1 (width - 24). The
// containers turn the fraction into their zoom and may set the place
// directly (setZoomPosition). The add and subtract buttons stay hidden.
// UI thread only.

#include <QPushButton>
#include <QWidget>

class QLabel;

// The slider's handle: reports where a left-button drag puts it (x in its
// parent).
class GQButton : public QPushButton {
  Q_OBJECT
 public:
  explicit GQButton(QWidget* parent);

 signals:
  void notifymove(int x);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int m_offsetX = 0;
  int m_offsetY = 0;
  int m_pressGlobalY = 0;
};

class QNarrowZoom : public QWidget {
  Q_OBJECT
 public:
  explicit QNarrowZoom(QWidget* parent);

  // x below 0 becomes 0; reports x / track length and moves the handle.
  void setZoomPosition(int x);
  int trackLength() const { return m_trackLength; }
  GQButton* handle() const { return m_handle; }
  QLabel* track() const { return m_track; }
  QPushButton* addButton() const { return m_add; }
  QPushButton* subtractButton() const { return m_subtract; }

 signals:
  void notifyNarrowZoom(double zoom);

 public slots:
  void addclick();
  void subclick();
  // A drag of the handle, clamped to the track.
  void progressmove(int x);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* m_add;
  QPushButton* m_subtract;
  GQButton* m_handle;
  QLabel* m_track;
  int m_trackLength = 0;
};
