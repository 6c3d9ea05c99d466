/*
 * Turns left presses on a frameless window into moves and resizes. attach puts the filter on the
 * platform window; a press goes through the owner's hit test to startDrag, which hands the drag to
 * the window system or, failing that, records the start so that later move events can set the
 * geometry. Key releases go to the optional key handler.
 */
#include "services/gui/widgets/frameless_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace FramelessHit {

// The order matters: a corner point also lies in an edge band and must be caught first. In a 400 x
// 300 window (2,2) gives TopLeft, (2,100) Left and (0,100) None, as the left band starts at 1.
int dialogEdges(const QPoint& p, int w, int h) {
  const int x = p.x();
  const int y = p.y();
  if (x >= 0 && x <= 7 && y >= 0 && y <= 7) return TopLeft;
  if (x >= w - 8 && x <= w - 1 && y >= 0 && y <= 7) return TopRight;
  if (x >= 0 && x <= 7 && y >= h - 8 && y <= h - 1) return BottomLeft;
  if (x >= w - 8 && x <= w - 1 && y >= h - 8 && y <= h - 1) return BottomRight;
  if (x == 1 || x == 2) return Left;
  if (x == w - 2 || x == w - 1) return Right;
  if (y == 1 || y == 2) return Top;
  if (y == h - 2 || y == h - 1) return Bottom;
  return None;
}

}  // namespace FramelessHit

namespace {

Qt::Edges edgesOf(int code) {
  switch (code) {
    case FramelessHit::Left: return Qt::LeftEdge;
    case FramelessHit::Right: return Qt::RightEdge;
    case FramelessHit::Top: return Qt::TopEdge;
    case FramelessHit::Bottom: return Qt::BottomEdge;
    case FramelessHit::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case FramelessHit::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case FramelessHit::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case FramelessHit::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

}  // namespace

FramelessWindowFilter::FramelessWindowFilter(QWidget* window, HitTest hit_test, KeyUp key_up)
    : QObject(window),
      window_(window),
      hit_test_(std::move(hit_test)),
      key_up_(std::move(key_up)) {}

// May be called at each show: it does nothing for a handle already watched, and moves the filter
// over when the window has been given a new platform window.
void FramelessWindowFilter::attach() {
  QWindow* handle = window_->windowHandle();
  if (!handle || handle == attached_) return;
  if (attached_) attached_->removeEventFilter(this);
  handle->installEventFilter(this);
  attached_ = handle;
}

// True consumes the press. A maximized or full-screen window does not move or resize: a press on
// its caption is swallowed, one on an edge goes on to the widgets.
bool FramelessWindowFilter::startDrag(int code, const QPoint& global_pos) {
  QWindow* handle = window_->windowHandle();
  if (!handle) return false;
  if (window_->isMaximized() || window_->isFullScreen()) return code == FramelessHit::Caption;
  const bool system = code == FramelessHit::Caption ? handle->startSystemMove()
                                                    : handle->startSystemResize(edgesOf(code));
  if (system) return true;
  // No window manager help (offscreen, some Wayland compositors): follow the
  // pointer ourselves until the button is released.
  drag_code_ = code;
  press_global_ = global_pos;
  // Each move is reckoned from the geometry at the press, not from the last move, so that rounding
  // or clamping does not add up during the drag.
  press_geometry_ = window_->geometry();
  return true;
}

bool FramelessWindowFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != attached_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      const int code = hit_test_(mouse->pos());
      if (code == FramelessHit::None) return false;
      return startDrag(code, mouse->globalPos());
    }
    case QEvent::MouseMove: {
      if (drag_code_ == FramelessHit::None) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The release may have gone elsewhere; a move without the left button ends the drag.
      if (!(mouse->buttons() & Qt::LeftButton)) {
        drag_code_ = FramelessHit::None;
        return false;
      }
      const QPoint delta = mouse->globalPos() - press_global_;
      if (drag_code_ == FramelessHit::Caption) {
        window_->move(press_geometry_.topLeft() + delta);
        return true;
      }
      QRect g = press_geometry_;
      const Qt::Edges edges = edgesOf(drag_code_);
      if (edges & Qt::LeftEdge) g.setLeft(g.left() + delta.x());
      if (edges & Qt::RightEdge) g.setRight(g.right() + delta.x());
      if (edges & Qt::TopEdge) g.setTop(g.top() + delta.y());
      if (edges & Qt::BottomEdge) g.setBottom(g.bottom() + delta.y());
      const QSize min = window_->minimumSize();
      // The edge opposite the dragged one stays put. Dragging the left edge with right at 499 and
      // a minimum width of 200 stops left at 300.
      if (g.width() < min.width()) {
        if (edges & Qt::LeftEdge)
          g.setLeft(g.right() - min.width() + 1);
        else
          g.setWidth(min.width());
      }
      if (g.height() < min.height()) {
        if (edges & Qt::TopEdge)
          g.setTop(g.bottom() - min.height() + 1);
        else
          g.setHeight(min.height());
      }
      window_->setGeometry(g);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      // Only a drag run by this filter sets drag_code_, so other releases reach the widgets.
      if (drag_code_ == FramelessHit::None) return false;
      drag_code_ = FramelessHit::None;
      return true;
    }
    case QEvent::KeyRelease: {
      if (!key_up_) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key sends repeated releases; only the real one reaches the handler.
      if (key->isAutoRepeat()) return false;
      return key_up_(key->key());
    }
    default: return false;
  }
}
