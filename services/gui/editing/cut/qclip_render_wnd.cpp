/*
 * Draws the strip's clip cells and turns mouse input on them into reports for the panel; a cell
 * does not act on the clip itself. The thumbnail and transition parts send their events up to
 * their cell, which adds strip coordinates and a timeline time and passes them on through report.
 * The picture belongs to the cell, and the thumbnail part only borrows a pointer to it. The
 * scissors button works apart from the cells: it moves itself along the strip and signals its new
 * position.
 */
#include "services/gui/editing/cut/qclip_render_wnd.h"

#include <cstdint>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "services/gui/editing/video_container_base.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/time_texts.h"

namespace {

// Side in pixels of one square picture slot in the thumbnail part.
constexpr int kSlot = 80;

// The modifiers must be exactly Ctrl: Ctrl with Shift counts as a plain press.
QOperationEvent partPressCode(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return OperationOtherPress;
  return e->modifiers() == Qt::ControlModifier ? OperationCtrlPress : OperationPress;
}

QOperationEvent partReleaseCode(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return OperationOtherRelease;
  return e->modifiers() == Qt::ControlModifier ? OperationCtrlRelease : OperationRelease;
}

}  // namespace

// ----- QClipRenderWidget -----

QClipRenderWidget::QClipRenderWidget(QWidget* cell, int kind) : QWidget(cell), m_kind(kind) {}

void QClipRenderWidget::setMarked(bool marked) {
  m_marked = marked;
  update();
}

// Reports the point in the cell's coordinates, as responseParentOperation expects. The thumbnail
// part starts at x 30, so its own x 10 becomes 40.
QOperationEventParam QClipRenderWidget::paramAt(const QPoint& pos) {
  const QPoint p = mapToParent(pos);
  return {this, p.x(), p.y(), m_kind, this};
}

// The event is not ignored, so Qt does not hand it on to the cell: a press on a part reaches the
// cell only through this signal.
void QClipRenderWidget::mousePressEvent(QMouseEvent* e) {
  emit notifyParentOperation(partPressCode(e), paramAt(e->pos()));
}

void QClipRenderWidget::mouseReleaseEvent(QMouseEvent* e) {
  emit notifyParentOperation(partReleaseCode(e), paramAt(e->pos()));
}

void QClipRenderWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  emit notifyParentOperation(OperationDoubleClick, paramAt(e->pos()));
}

void QClipRenderWidget::enterEvent(QEvent* e) { emit mouseEnter(e); }
void QClipRenderWidget::leaveEvent(QEvent* e) { emit mouseLeave(e); }

void QClipRenderWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_kind == KindPicture) {
    if (m_picture && !m_picture->isNull())
      painter.drawImage(QRect(2, 2, kSlot, kSlot), *m_picture);
    else
      painter.drawPixmap(QRect(2, 2, kSlot, kSlot),
                         QPixmap(skinFile(QStringLiteral("skin/mv/nopicturefirst.png"))));
    const QPixmap empty(skinFile(QStringLiteral("skin/mv/nopicture.png")));
    // Only the first slot shows the real picture. A width of 250 gives 3 slots, so placeholders go
    // at x 82 and 162.
    const int n = width() / kSlot;
    for (int k = 1; k < n; ++k) painter.drawPixmap(QRect(2 + kSlot * k, 2, kSlot, kSlot), empty);
    painter.setFont(QFont(QStringLiteral("Tahoma"), 8));
    painter.setPen(Qt::white);
    const int y = height() - 24;
    // From one second up the length is shown as a time; below that 450000 microseconds reads "450
    // ms".
    if (m_duration > 999999) {
      painter.fillRect(8, y, 71, 17, QColor(0, 0, 0, 204));
      painter.drawText(QRect(6, y, 74, 17), Qt::AlignCenter,
                       formatPositionMicroseconds(m_duration));
    } else {
      painter.fillRect(7, y, 48, 17, QColor(0, 0, 0, 204));
      painter.drawText(QRect(5, y, 48, 17), Qt::AlignCenter,
                       QStringLiteral("%1 ms").arg(m_duration / 1000));
    }
  } else {
    painter.drawPixmap(QRect(2, 2, width() - 2, height() - 2),
                       QPixmap(skinFile(QStringLiteral("skin/mv/transiton.png"))));
  }
  if (m_marked) {
    painter.setPen(QPen(QColor(0, 132, 255, 165), 2));
    painter.drawRect(1, 1, width() - 2, height() - 2);
  }
}

// ----- QClipRenderWnd -----

QClipRenderWnd::QClipRenderWnd(QWidget* panel)
    : QRenderWnd(panel),
      m_transitionPart(this, KindTransition),
      m_thumbnailPart(this, KindPicture),
      // Normal and hover side by side in one picture: a 20 x 20 button.
      m_deleteButton(new QCustomizePushButton(QString(), this,
                                              QStringLiteral("res/frame/button/btn_delete.png"), 0,
                                              ButtonFrames{0, 1, 1, 1, 0, 2})),
      m_handle(skinFile(QStringLiteral("res/frame/button/clip_handle.png"))) {
  m_transitionPart.resize(26, 20);
  m_thumbnailPart.resize(100, 100);
  connect(&m_transitionPart, &QClipRenderWidget::notifyParentOperation, this,
          &QClipRenderWnd::responseParentOperation);
  connect(&m_thumbnailPart, &QClipRenderWidget::notifyParentOperation, this,
          &QClipRenderWnd::responseParentOperation);
  m_deleteButton->hide();
  connect(m_deleteButton, &QPushButton::pressed, this, &QClipRenderWnd::slot_deleteClick);
  setMouseTracking(true);
}

QClipRenderWnd::~QClipRenderWnd() = default;

// The address identifies the cell only while it lives, so a value that comes back must be matched
// against existing cells before use.
qint64 QClipRenderWnd::targetValue() const {
  return static_cast<qint64>(reinterpret_cast<std::intptr_t>(this));
}

void QClipRenderWnd::setThumbnail(const QImage& picture) {
  if (picture.isNull()) return;
  setImage(new QImage(picture));
  // The part holds a bare pointer, so it must be given the new image whenever the cell's image is
  // replaced.
  m_thumbnailPart.setPicture(image());
  m_thumbnailPart.setDuration(rangeLength());
  m_thumbnailPart.update();
  update();
}

// Takes the middle of equal slices: a range of 0 to 9000000 with 3 thumbnails gives 1500000,
// 4500000 and 7500000. The points are kept, so later calls ask for the same times even if the
// range has changed. At least one slice is used, which also avoids dividing by zero.
void QClipRenderWnd::requestThumbnails() {
  if (m_points.isEmpty()) {
    const int count = std::max(1, thumbnailCount());
    m_step = rangeLength() / count;
    for (int i = 0; i < count; ++i) m_points << rangeStart() + i * m_step + m_step / 2;
  }
  videoContainerBase::requestVideoThumbnails(clipId(), targetValue(), m_points);
}

void QClipRenderWnd::rotatePicture(int direction) {
  if (!image()) return;
  rotateImage(direction);
  m_thumbnailPart.update();
  update();
}

// Maps x linearly onto the range: at width 200 and range 1000000 to 5000000, x 50 gives 2000000.
// The result is not clamped, so an x outside the cell gives a time outside its range.
qint64 QClipRenderWnd::timeAt(int x) const {
  if (width() <= 0) return rangeStart();
  return rangeStart() + static_cast<qint64>(static_cast<double>(rangeLength()) * x / width());
}

// Converts to the panel's coordinates, so points from different cells can be compared.
RenderWndParam QClipRenderWnd::pointParam(const QPoint& cellPoint, int kind) const {
  RenderWndParam param;
  param.sender = const_cast<QClipRenderWnd*>(this);
  const QPoint p = parentWidget() ? mapToParent(cellPoint) : cellPoint;
  param.x = p.x();
  param.y = p.y();
  param.kind = kind;
  return param;
}

void QClipRenderWnd::report(RenderWndOperation op, RenderWndParam param) {
  emit notifyContainerPanel(op, param);
}

void QClipRenderWnd::mousePressEvent(QMouseEvent* e) {
  m_pressPoint = e->pos();
  report(RenderPressed, pointParam(e->pos(), KindCell));
}

void QClipRenderWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // A left release carries the time and range end but sets no position; other buttons report the
    // position instead.
    RenderWndParam param;
    param.sender = this;
    param.rangeEnd = rangeEnd();
    param.time = timeAt(e->pos().x());
    report(RenderReleased, param);
  } else {
    report(RenderOtherReleased, pointParam(e->pos(), KindCell));
  }
  QRenderWnd::mouseReleaseEvent(e);
}

void QClipRenderWnd::mouseDoubleClickEvent(QMouseEvent*) {
  RenderWndParam param;
  param.sender = this;
  report(RenderDoubleClicked, param);
}

// The parts do not handle moves, so Qt passes these up and a drag begun on a thumbnail arrives
// here too.
void QClipRenderWnd::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  report(e->modifiers() == Qt::ControlModifier ? RenderCtrlDragged : RenderDragged,
         pointParam(e->pos(), KindCell));
}

void QClipRenderWnd::enterEvent(QEvent*) {
  m_deleteButton->show();
  RenderWndParam param;
  param.sender = this;
  report(RenderEntered, param);
}

// Moving onto a child widget is not a leave in Qt, so the delete button stays visible while the
// pointer is on it.
void QClipRenderWnd::leaveEvent(QEvent*) {
  m_deleteButton->hide();
  RenderWndParam param;
  param.sender = this;
  report(RenderLeft, param);
}

void QClipRenderWnd::slot_deleteClick() {
  RenderWndParam param;
  param.sender = this;
  report(RenderDeletePressed, param);
}

// Ctrl presses and events of other buttons on a part fall to the default and are not reported.
void QClipRenderWnd::responseParentOperation(QOperationEvent event, QOperationEventParam p) {
  RenderWndParam param = pointParam(QPoint(p.x, p.y), p.kind);
  param.rangeEnd = rangeEnd();
  param.time = timeAt(p.x);
  switch (event) {
    case OperationPress: report(RenderPressed, param); break;
    case OperationRelease: report(RenderReleased, param); break;
    case OperationCtrlRelease: report(RenderCtrlReleased, param); break;
    case OperationDoubleClick: {
      RenderWndParam only;
      only.sender = this;
      report(RenderDoubleClicked, only);
      break;
    }
    default: break;
  }
}

void QClipRenderWnd::resizeEvent(QResizeEvent*) {
  m_transitionPart.move(2, (height() - m_transitionPart.height()) / 2);
  // The transition part covers x 2 to 28, so the pictures begin at 30. The height of 84 is an 80
  // pixel slot with 2 pixels above and below.
  m_thumbnailPart.setGeometry(30, 0, std::max(0, width() - 30), 84);
  m_deleteButton->move(width() - m_deleteButton->width() - 2, 2);
}

// ----- QCutButton -----

QCutButton::QCutButton(const QString& picture, QWidget* parent)
    : QPushButton(parent), m_picture(skinFile(picture)) {
  // Sized now, so showing it later does not resize it away from the marker.
  if (!m_picture.isNull())
    resize(m_picture.width() / 3, m_picture.height());
  else
    resize(sizeHint());
  setMouseTracking(true);
  setToolTip(QStringLiteral("从此处剪开"));
}

// The base handler is not called, so QPushButton does not go into its pressed state;
// mouseReleaseEvent emits clicked itself.
void QCutButton::mousePressEvent(QMouseEvent* e) { m_pressPoint = e->pos(); }

void QCutButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->pos() == m_pressPoint) {
    emit clicked(false);
    return;
  }
  // Must be worked out before move, which shifts the button's own coordinates. The left edge lands
  // at the pointer's x while y stays 120.
  const int x = mapToParent(e->pos()).x();
  move(x, 120);
  emit mouseOperation(OperationRelease, QPoint(x, 120));
}

void QCutButton::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  const int x = mapToParent(e->pos()).x();
  move(x, 120);
  emit mouseOperation(OperationDrag, QPoint(x, 120));
}

void QCutButton::enterEvent(QEvent*) {
  m_hovered = true;
  setCursor(Qt::PointingHandCursor);
  update();
  emit mouseOperation(OperationEnter, QPoint(0, 0));
}

void QCutButton::leaveEvent(QEvent*) {
  m_hovered = false;
  setCursor(Qt::ArrowCursor);
  update();
  emit mouseOperation(OperationLeave, QPoint(0, 0));
}

void QCutButton::paintEvent(QPaintEvent*) {
  if (m_picture.isNull()) return;
  QPainter painter(this);
  // The picture holds three frames side by side: at 60 pixels wide, the normal one is taken from x
  // 0 and the hovered one from 20.
  const int w = m_picture.width() / 3;
  painter.drawPixmap(rect(), m_picture, QRect(m_hovered ? w : 0, 0, w, m_picture.height()));
}
