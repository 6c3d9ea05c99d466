#pragma once
// The seek slider: a horizontal QSlider that jumps straight to a clicked
// place (instead of stepping a page), reports every seek through one signal
// (a drag of the handle reports once, at release), ignores the wheel and the
// navigation keys (they reach the parent) and reports when the pointer
// leaves it. UI thread only.

#include <memory>

#include <QSlider>

class KSlider : public QSlider {
  Q_OBJECT
 public:
  KSlider(QWidget* parent, const QString& objectName);
  ~KSlider() override;

  // The value under a pointer position, from the groove's geometry
  // (horizontal) or the widget's height (vertical), kept within the range;
  // a groove or widget of no size gives the minimum.
  int valueFromPosition(const QPoint& pos) const;

 signals:
  void signalChangedSeek(int value);
  void signal_time_hover(int value);  // for subclasses; the base never emits it
  void signal_time_mouseleave();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Imp {
    bool pressed = false;  // the last press grabbed the handle
  };
  std::shared_ptr<Imp> m_imp;
};
