/*
 * Shows one clip of a strip as a row of 80-pixel frames and turns mouse input on it into
 * notifyContainerPanel signals carrying a RenderWndParam. A pointer position passes the hit test
 * in insidePicture, becomes a time in positionAt, is kept in m_clickedPosition and leaves through
 * report. The picture, range and total duration come from the base class, so painting, hit tests
 * and handle places follow whatever it holds at that moment. A second, smaller widget draws a
 * caption with an icon and signals when the mouse is released on it.
 */
#include "services/gui/editing/embellish/qembelish_wnd.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "services/gui/editing/video_container_base.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/time_texts.h"

// The first five values of a row are frame indices, and a state without its own frame falls back
// to frame 0: for kind 3 the row ends its indices with 2, 0, 0. The sixth value repeats kind.
bool init_button_state_map(int kind, ButtonFrames& frames) {
  frames.count = kind;
  switch (kind) {
    case 1: frames = {0, 0, 0, 0, 0, 1}; return true;
    case 2: frames = {0, 1, 0, 0, 0, 2}; return true;
    case 3: frames = {0, 1, 2, 0, 0, 3}; return true;
    case 4: frames = {0, 1, 2, 3, 0, 4}; return true;
    case 5: frames = {0, 1, 2, 3, 4, 5}; return true;
    default: return false;
  }
}

namespace {

// Returns the frames by value so that the constructor can use them inside its initializer list.
// The success flag is dropped, so a kind outside 1 to 5 would give default frames with just the
// count set.
ButtonFrames framesOfKind(int kind) {
  ButtonFrames frames;
  init_button_state_map(kind, frames);
  return frames;
}

}  // namespace

QEmbelishWnd::QEmbelishWnd(QWidget* parent)
    : QRenderWnd(parent),
      m_firstPlaceholder(skinFile("skin/mv/nopicturefirst.png")),
      m_placeholder(skinFile("skin/mv/nopicture.png")),
      m_leftHandle(new QCustomizePushButton(
          QString(), this, skinFile("res/frame/button/landscape_drag_left_button.png"), 0,
          framesOfKind(2))),
      m_rightHandle(new QCustomizePushButton(
          QString(), this, skinFile("res/frame/button/landscape_drag_right_button.png"), 0,
          framesOfKind(2))),
      m_deleteButton(new QCustomizePushButton(
          QString(), this, skinFile("res/frame/button/btn_delete.png"), 0, framesOfKind(2))) {
  // The handles only mark the range's ends: they take no room and no input.
  m_leftHandle->setButtonSize(0, 0);
  m_rightHandle->setButtonSize(0, 0);
  m_leftHandle->resize(0, 0);
  m_rightHandle->resize(0, 0);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
  setMouseTracking(true);
  m_deleteButton->hide();
  connect(m_deleteButton, &QPushButton::released, this, &QEmbelishWnd::slot_deleteClick);
  m_leftHandle->move(0, 0);
  m_rightHandle->move(width(), 0);
}

void QEmbelishWnd::setMarked(bool mark) {
  if (m_mark == mark) return;
  m_mark = mark;
  update();
}

// The x test spans the whole cell, so the placeholder frames count as hits too, while y stops at
// the picture's own height. Without a picture, presses, drags and releases are all ignored.
bool QEmbelishWnd::insidePicture(const QPoint& p) const {
  const QImage* picture = image();
  if (!picture || picture->isNull()) return false;
  return p.x() >= 0 && p.y() >= 0 && p.x() <= width() - 1 && p.y() <= picture->height() - 1;
}

// Scales x from the cell's width to the clip's length. For a range of 0 to 10000000 in a cell 400
// wide, x 100 gives 2500000. A result below zero becomes 0, and a cell without width gives 0
// instead of dividing by zero.
qint64 QEmbelishWnd::positionAt(int x) const {
  if (width() <= 0) return 0;
  const qint64 t =
      static_cast<qint64>(static_cast<double>(x) / width() * static_cast<double>(clipLength())) -
      rangeStart();
  return std::max<qint64>(0, t);
}

// What the three numbers mean depends on the operation. A press sends the clip length, the last
// clicked position and the x in the parent; a release or drag sends 0, the range's end and the new
// position. The first is narrowed to int, so it must fit in one.
void QEmbelishWnd::report(RenderWndOperation operation, bool withSender, qint64 first,
                          qint64 second, qint64 third, int x) {
  RenderWndParam param;
  param.sender = withSender ? this : nullptr;
  param.time = third;
  param.rangeEnd = second;
  param.word1 = nullptr;
  param.value1 = static_cast<int>(first);
  param.x = x;
  param.y = 0;
  emit notifyContainerPanel(operation, param);
}

void QEmbelishWnd::mousePressEvent(QMouseEvent* event) {
  if (!insidePicture(event->pos())) return;
  // The position sent here is the one left by the last drag or release, 0 at first; a press does
  // not compute a new one.
  report(RenderPressed, false, clipLength(), m_clickedPosition, mapToParent(event->pos()).x(),
         mapToParent(event->pos()).x());
  update();
}

void QEmbelishWnd::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->pos();
  if (!insidePicture(p)) return;
  // The handles mark the range's ends (they take no room).
  const double length = static_cast<double>(
      totalDuration() > 0 ? totalDuration() : std::max<qint64>(1, clipLength()));
  // With width 400, a total of 20 seconds and a range of 5 to 15 seconds, the edges are 99 and
  // 300, so x 100 to 299 is accepted. The extra -1 keeps pixel 0 inside when the range starts at
  // 0.
  const int leftEdge = static_cast<int>(width() * static_cast<double>(rangeStart()) / length) - 1;
  const int rightEdge = static_cast<int>(width() * static_cast<double>(rangeEnd()) / length);
  if (p.x() <= leftEdge || p.x() >= rightEdge) return;
  if (event->button() == Qt::LeftButton) {
    m_clickedPosition = positionAt(p.x());
    // An exact comparison: Ctrl held together with Shift counts as a plain release.
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    report(ctrl ? RenderCtrlReleased : RenderReleased, true, 0, rangeEnd(), m_clickedPosition,
           mapToParent(p).x());
    return;
  }
  RenderWndParam param;
  param.sender = this;
  emit notifyContainerPanel(RenderOtherReleased, param);
}

void QEmbelishWnd::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking also delivers moves with no button held, and these end here. Unlike a release,
  // a drag is not checked against the range's edges.
  if (!(event->buttons() & Qt::LeftButton) || !insidePicture(event->pos())) return;
  m_clickedPosition = positionAt(event->pos().x());
  report(RenderDragged, true, 0, rangeEnd(), m_clickedPosition, mapToParent(event->pos()).x());
}

void QEmbelishWnd::enterEvent(QEvent*) {
  RenderWndParam param;
  param.sender = this;
  emit notifyContainerPanel(RenderEntered, param);
  m_hover = true;
  m_deleteButton->show();
  // Raised so that it lies above its sibling widgets in the cell.
  m_deleteButton->raise();
  update();
}

void QEmbelishWnd::leaveEvent(QEvent*) {
  m_hover = false;
  emit notifyContainerPanel(RenderLeft, RenderWndParam{});
  m_deleteButton->hide();
  update();
}

void QEmbelishWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QImage* picture = image();
  const bool hasPicture = picture && !picture->isNull();
  if (!hasPicture) {
    painter.drawPixmap(QRect(0, 0, 80, 80), m_firstPlaceholder);
  } else {
    const int w = picture->width();
    painter.drawImage(QRect(0, 0, w, w), *picture, picture->rect());
  }
  // The first 80 pixels belong to the picture, hence the -1. A width of 450 gives 4 placeholders,
  // and the last 50 pixels stay white; below 160 there are none.
  const int following = width() / 80 - 1;
  for (int k = 1; k <= following; ++k) painter.drawPixmap(QRect(80 * k, 0, 80, 80), m_placeholder);
  if (hasPicture) {
    const QRect box(width() - 40, height() - 15, 40, 15);
    painter.fillRect(box, QColor(0, 0, 0, 153));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, formatDurationMicroseconds(rangeEnd() - rangeStart()));
  }
  if (m_mark) {
    painter.setPen(QPen(QColor(0, 132, 255, 165), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by one pixel so that the 2-pixel pen is not cut off at the cell's border.
    painter.drawRect(QRect(1, 1, width() - 2, height() - 2));
  }
}

// Runs on a resize and from resetCell. The check on clipLength also keeps the divisor above zero
// when the total duration is unknown.
void QEmbelishWnd::placeHandles() {
  const QImage* picture = image();
  if (picture && !picture->isNull() && clipLength() > 0) {
    const double length = static_cast<double>(totalDuration() > 0 ? totalDuration() : clipLength());
    m_leftHandle->move(static_cast<int>(width() * static_cast<double>(rangeStart()) / length), 0);
    m_rightHandle->move(static_cast<int>(width() * static_cast<double>(rangeEnd()) / length), 0);
  } else {
    m_leftHandle->move(0, 0);
    m_rightHandle->move(width(), 0);
  }
  m_deleteButton->move(width() - m_deleteButton->width() - 2, 2);
}

void QEmbelishWnd::resizeEvent(QResizeEvent*) { placeHandles(); }

void QEmbelishWnd::resetCell() {
  hide();
  // Must come before placeHandles, which looks at the picture: with none left, the handles go back
  // to the cell's two ends.
  clearImage();
  m_mark = false;
  placeHandles();
}

// For a clip of 8000000, 250 asks for 2000000. A negative position is raised to 0 first, because
// the unsigned cast would turn it into a huge one.
void QEmbelishWnd::seekPermille(int permille) {
  const qint64 position =
      static_cast<qint64>(static_cast<double>(clipLength()) * permille / 1000.0);
  videoContainerBase::requestClipSeek(clipId(),
                                      static_cast<quint64>(std::max<qint64>(0, position)));
}

void QEmbelishWnd::slot_deleteClick() {
  RenderWndParam param;
  param.sender = this;
  emit notifyContainerPanel(RenderDeletePressed, param);
}

// ----- QVoiceEntry -----

QVoiceEntry::QVoiceEntry(QWidget* parent)
    : QWidget(parent), m_picture(skinFile("res/frame/recordvoice/controlbar_icon_sound.png")) {}

void QVoiceEntry::enterEvent(QEvent*) {
  m_hover = true;
  update();
}

void QVoiceEntry::leaveEvent(QEvent*) {
  m_hover = false;
  update();
}

void QVoiceEntry::mouseReleaseEvent(QMouseEvent*) { emit notifyParentVoiceEntryOperation(nullptr); }

void QVoiceEntry::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(m_hover ? QColor(51, 180, 233) : QColor(102, 102, 102));
  painter.drawText(QRect(5, 5, 50, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("音量调节"));
  // The icon holds two pictures side by side: the left half is the normal state, the right half
  // the hovered one.
  const int half = m_picture.width() / 2;
  painter.drawPixmap(QPoint(55, 3), m_picture,
                     QRect(m_hover ? half : 0, 0, half, m_picture.height()));
}
