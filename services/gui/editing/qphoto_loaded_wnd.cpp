/*
 * Draws the cells of the photo strip and the join list and turns mouse input on them into
 * operation events. A photo cell is put together from a picture part, a transition part and a
 * delete button. A part reports a press in the cell's coordinates; the cell converts it to the
 * strip's, names itself as the sender and emits it again. The clip id decides the layout as well
 * as the marks, so setting it lays the cell out anew.
 */
#include "services/gui/editing/qphoto_loaded_wnd.h"

#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include "common/log/log_manager.h"
#include "services/gui/editing/video_container_base.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// The modifiers are compared for equality, so Ctrl together with Shift counts as a plain press.
QOperationEvent pressCode(const QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return OperationOtherPress;
  return event->modifiers() == Qt::ControlModifier ? OperationCtrlPress : OperationPress;
}

}  // namespace

// ----- QImageWidget -----

QImageWidget::QImageWidget(QWidget* cell, int kind)
    : QWidget(cell),
      m_preMark(skinFile("skin/mv/pre.png")),
      m_postMark(skinFile("skin/mv/post.png")),
      m_transitionMark(skinFile("skin/mv/transiton.png")),
      m_kind(kind) {}

// Only the address is kept, so the image must outlive this widget. In a cell it is m_picture,
// declared before the part and therefore destroyed after it.
void QImageWidget::setPicture(const QImage* picture) {
  m_picture = picture;
  update();
}

void QImageWidget::setSelectedFlag(bool on) {
  m_selected = on ? 1 : 0;
  update();
}

void QImageWidget::setClipId(int id) {
  m_clipId = id;
  update();
}

void QImageWidget::setSourceChange(int change) {
  m_sourceChange = change;
  update();
}

void QImageWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_kind == 1) {
    // Both corner points are inclusive, so the picture is scaled to 80 by 80 whatever its own
    // ratio. In the 84 pixel part this leaves a margin of 2 pixels around it.
    if (m_picture && !m_picture->isNull())
      painter.drawImage(QRect(QPoint(2, 2), QPoint(81, 81)), *m_picture);
    else
      painter.drawText(QRect(2, 2, 80, 80), Qt::AlignCenter, QStringLiteral("loadingerror"));
    if (m_clipId == kPreVideoClipId) painter.drawPixmap(QRect(5, 6, 47, 22), m_preMark);
    if (m_clipId == kPostVideoClipId) painter.drawPixmap(QRect(5, 6, 47, 22), m_postMark);
    if (m_sourceChange != 0) {
      // The file behind the picture is no longer the one added.
      painter.setPen(QPen(QColor(230, 40, 40), 3));
      painter.drawRect(QRect(QPoint(3, 3), QPoint(80, 80)));
      const QRect band(2, 62, 80, 20);
      painter.fillRect(band, QColor(230, 40, 40));
      painter.setPen(Qt::white);
      painter.drawText(
          band, Qt::AlignCenter,
          m_sourceChange == 2 ? QStringLiteral("文件已丢失") : QStringLiteral("文件已改变"));
    }
  } else if (m_kind == 2) {
    painter.drawPixmap(QRect(2, 2, 22, 16), m_transitionMark);
  }
  // Drawn last, so the selection frame lies over the picture and its marks.
  if (m_selected) {
    painter.setPen(QPen(QColor(0, 132, 255, 165), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
}

void QImageWidget::mousePressEvent(QMouseEvent* event) {
  // The last field names this part, because the cell replaces the first one with itself when it
  // passes the event on.
  const QPoint p = mapToParent(event->pos());
  emit notifyParentOperation(pressCode(event),
                             QOperationEventParam{this, p.x(), p.y(), m_kind, this});
}

// ----- QPhotoLoadedWnd -----

QPhotoLoadedWnd::QPhotoLoadedWnd(QWidget* strip, int index, qint64 duration)
    : QImageWnd(strip, index, duration),
      m_border(skinFile("res/frame/effectpanel/img_border.png")),
      m_pictureWidget(this, 1),
      m_transitionWidget(this, 2),
      m_deleteButton(this) {
  // 114 is the 30 pixel column of the transition part plus the 84 pixel picture; resizeEvent
  // places them by the same numbers.
  resize(114, 84);
  m_pictureWidget.resize(84, 84);
  m_transitionWidget.resize(26, 20);
  m_deleteButton.resize(20, 20);
  m_deleteButton.setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
  m_deleteButton.setStyleSheet(skinSheet(
      "QPushButton{border-image:url(./res/frame/button/btn_delete.png) 0 20 0 0;}"
      "QPushButton:hover{border-image:url(./res/frame/button/btn_delete.png) 0 0 0 20;}"));
  m_deleteButton.hide();
  connect(&m_pictureWidget, &QImageWidget::notifyParentOperation, this,
          &QPhotoLoadedWnd::responseParentOperation);
  connect(&m_transitionWidget, &QImageWidget::notifyParentOperation, this,
          &QPhotoLoadedWnd::responseParentOperation);
  connect(&m_deleteButton, &QPushButton::clicked, this, &QPhotoLoadedWnd::clickDelete);
}

void QPhotoLoadedWnd::setHover(int hover) {
  m_hover = hover;
  update();
}

void QPhotoLoadedWnd::setClipId(int id) {
  m_clipId = id;
  m_pictureWidget.setClipId(id);
  // The id decides the layout, but the size stays the same and Qt would send no resize event, so
  // the handler is called directly.
  QResizeEvent event(size(), size());
  resizeEvent(&event);
}

int QPhotoLoadedWnd::pictureX() { return m_pictureWidget.frameGeometry().left(); }

void QPhotoLoadedWnd::markSourceChange(int change, const QString& file) {
  m_pictureWidget.setSourceChange(change);
  if (change == 0) {
    setToolTip(QString());
    return;
  }
  setToolTip((change == 2 ? QStringLiteral("该素材文件在添加之后被移走或删除了：\n%1")
                          : QStringLiteral("该素材文件在添加之后被修改或替换了：\n%1"))
                 .arg(file));
}

// A null picture leaves the earlier one in place, so a failed load does not wipe a good picture.
void QPhotoLoadedWnd::setPicture(const QImage& picture) {
  if (picture.isNull()) {
    bo_log(bo::common::LM_INFO, "############Photo Image Is NULL\n");
    return;
  }
  m_picture = picture;
  m_pictureWidget.setPicture(&m_picture);
}

void QPhotoLoadedWnd::rotatePicture(bool clockwise) {
  if (m_picture.isNull()) return;
  // The turned picture goes into the same member, so the part's pointer stays valid; it is set
  // again for the repaint that comes with it.
  m_picture = m_picture.transformed(QTransform().rotate(clockwise ? 90 : -90));
  m_pictureWidget.setPicture(&m_picture);
}

void QPhotoLoadedWnd::setSelectedMark(bool on) {
  QImageWnd::setSelectedMark(on);
  m_pictureWidget.setSelectedFlag(on);
}

void QPhotoLoadedWnd::setTransitionMark(bool on) {
  QImageWnd::setTransitionMark(on);
  m_transitionWidget.setSelectedFlag(on);
}

void QPhotoLoadedWnd::clickDelete() {
  bo_log(bo::common::LM_INFO, "[INFO][QPhotoLoadedWnd::clickDelete]Get delete\n");
  emit notifyParentOperation(OperationDelete,
                             QOperationEventParam{this, x(), y(), KindCell, nullptr});
}

// A press at 10, 5 in the picture part, which stands at x 30, arrives as 40, 5; with the cell at x
// 200 the strip gets 240, 5. Kind and origin pass through unchanged.
void QPhotoLoadedWnd::responseParentOperation(QOperationEvent event, QOperationEventParam param) {
  // The part's point is in the cell; the strip wants its own coordinates.
  const QPoint p = mapToParent(QPoint(param.x, param.y));
  emit notifyParentOperation(event,
                             QOperationEventParam{this, p.x(), p.y(), param.kind, param.origin});
}

void QPhotoLoadedWnd::mousePressEvent(QMouseEvent* event) {
  // Only the Ctrl press is reported here. This path does not reach the base handler, so it runs
  // pressHook itself.
  if (pressCode(event) != OperationCtrlPress) {
    QImageWnd::mousePressEvent(event);
    return;
  }
  pressHook(event);
  const QPoint p = mapToParent(event->pos());
  emit notifyParentOperation(OperationCtrlPress,
                             QOperationEventParam{this, p.x(), p.y(), KindCell, nullptr});
}

void QPhotoLoadedWnd::enterEvent(QEvent*) {
  emit notifyParentOperation(OperationEnter,
                             QOperationEventParam{this, x(), y(), KindCell, nullptr});
  m_deleteButton.show();
  // The button lies over the picture part: in a 114 pixel cell it starts at x 92, while the
  // picture runs from 30 to the edge.
  m_deleteButton.raise();
}

void QPhotoLoadedWnd::leaveEvent(QEvent*) {
  setCursor(Qt::ArrowCursor);
  emit notifyParentOperation(OperationLeave,
                             QOperationEventParam{this, x(), y(), KindCell, nullptr});
  responseDraw(DrawMark, markPen(), false);
  m_deleteButton.hide();
}

// A theme cell shows no transition, so its picture moves to the left edge. Otherwise the
// transition part is centred in height: at y 32 in a cell of 84, at y 22 in one of 64.
void QPhotoLoadedWnd::resizeEvent(QResizeEvent*) {
  if (isThemeCell()) {
    bo_log(bo::common::LM_DEBUG, "[QPhotoLoadedWnd::resizeEvent] this is pre or end \n");
    m_pictureWidget.move(0, 0);
    m_transitionWidget.hide();
  } else {
    m_pictureWidget.move(30, 0);
    m_transitionWidget.move(2, (height() - m_transitionWidget.height()) / 2);
    m_transitionWidget.show();
  }
  m_deleteButton.move(width() - m_deleteButton.width() - 2, 2);
}

// Draws just the drop line at the right edge; the parts paint themselves.
void QPhotoLoadedWnd::paintEvent(QPaintEvent*) {
  if (!dropLine()) return;
  QPainter painter(this);
  painter.setPen(markPen());
  painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

// ----- QVideoLoadedWnd -----

QVideoLoadedWnd::QVideoLoadedWnd(QWidget* strip, int index, qint64 duration,
                                 const QString& fileName, int clipId)
    : QPhotoLoadedWnd(strip, index, duration), m_fileName(fileName) {
  setClipId(clipId);
  resize(228, 64);
}

void QVideoLoadedWnd::requestThumbnails() {
  const qint64 d = duration();
  // Multiplying before dividing keeps the second time exact to the unit: a duration of 10 gives 3
  // and 6.
  videoContainerBase::requestVideoThumbnails(
      clipId(), static_cast<qint64>(reinterpret_cast<std::intptr_t>(this)), {d / 3, d * 2 / 3});
}
