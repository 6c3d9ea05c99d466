#pragma once
// The plug-in's frameless top-level window: it can be moved by its top band
// and resized at its edges, and it hands copy-data texts, hot keys and key
// releases to virtual operations of its subclass.

#include <string>
#include <vector>

#include <QWidget>

class FramelessWindowFilter;

class QBaseWidget : public QWidget {
  Q_OBJECT
 public:
  QBaseWidget();
  ~QBaseWidget() override;

  // Hit test of a point in window coordinates (a FramelessHit code); the
  // top band, the edges and the corners move and resize the window.
  int hitTest(const QPoint& point) const;

  // True when the point belongs to a control that takes the mouse itself.
  virtual bool isInteractiveArea(const QPoint& point);
  virtual void onHotKey(int modifiers, int key);
  // A released key as a virtual-key code (virtual_key.h); the result is
  // true when the key was handled.
  virtual bool onKeyUp(int key);
  // A text handed over by a second start of the program; true when taken.
  virtual bool onCopyData(const std::string& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<QWidget*> m_list;  // kept for subclasses; the base does not use it
  FramelessWindowFilter* m_filter;
};
