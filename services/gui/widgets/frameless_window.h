#pragma once
// Moving and resizing of the plug-in's frameless windows. Each base answers a
// hit test for a point in window coordinates with one of the codes below, the
// same codes a native non-client hit test gives; a filter on the window's
// platform window asks that hit test before any child widget sees a left
// press, and a caption or edge code starts a system move or resize (under a
// window manager) or, where the platform offers none, moves or resizes the
// window itself while the button is held.

#include <functional>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QWidget;
class QWindow;

namespace FramelessHit {
enum Code : int {
  None = 0,  // not handled: the toolkit delivers the press to the widget below
  Caption = 2,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// Corners (8 x 8) first, then the one- or two-pixel edge bands used by the
// dialogs: x 1..2 left, W-2..W-1 right, y 1..2 top, H-2..H-1 bottom.
int dialogEdges(const QPoint& p, int w, int h);
}  // namespace FramelessHit

class FramelessWindowFilter : public QObject {
  Q_OBJECT
 public:
  using HitTest = std::function<int(const QPoint& window_point)>;
  // Key-up handler: true when the key was handled (the release is consumed).
  using KeyUp = std::function<bool(int key)>;

  FramelessWindowFilter(QWidget* window, HitTest hit_test, KeyUp key_up = nullptr);

  // Installs the filter on the window's platform window once it exists;
  // the bases call it whenever they are shown.
  void attach();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool startDrag(int code, const QPoint& global_pos);

  QWidget* window_;
  HitTest hit_test_;
  KeyUp key_up_;
  QPointer<QWindow> attached_;
  int drag_code_ = FramelessHit::None;  // a drag the filter carries out itself
  QPoint press_global_;
  QRect press_geometry_;
};
