#pragma once
// Keys the embedded browser keeps from its pages: F5 (reload) with any
// modifier, and Ctrl+N, Ctrl+O and Ctrl+P (new window, open, print).
// Every other key, and every other Ctrl combination, reaches the page.
// The filter sits on the view and on the widget that takes its focus.

#include <QObject>
#include <Qt>

bool isSwallowedBrowserKey(int key, Qt::KeyboardModifiers modifiers);

class BrowserKeyFilter : public QObject {
  Q_OBJECT
 public:
  explicit BrowserKeyFilter(QObject* parent = nullptr) : QObject(parent) {}

  // Filters watched and every widget later added to it (the view creates
  // the widget that renders the page, and takes the keys, after it loads).
  void watch(QObject* watched);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
