/*
 * Keeps a layer exactly over the letterboxed picture, paints the bands outside the crop box and
 * turns crop commands into signals to the box. A new size or area runs from fitToPicture through
 * signals_SetRect to slot_SetRect, which moves the layer and hands the rectangle on to the box;
 * the box reports back with rePaintBg, and setHole takes that as the part left free.
 * updateCropState moves between placing and confirmed, scaling the stored box by its stored frame
 * to the picture shown now. Changes of hole or colour meet in requestRepaint, which limits the
 * rate.
 */
#include "services/gui/effectarea/qcrop_layer_wrapper.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "services/gui/effectarea/crop_command.h"
#include "services/gui/effectarea/qcrop_layer.h"
#include "services/gui/effectarea/qcrop_layer_dark.h"

QCropLayerWrapper::QCropLayerWrapper(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
  // report mere hovering.
  setMouseTracking(true);
  m_box = new QCropLayer(this);
  for (auto*& dark : m_dark) {
    dark = new QCropLayerdark(this);
    dark->hide();
  }
  for (auto*& plain : m_plain) plain = new QWidget(this);
  // The box was made first, so the later children would lie above it and take its mouse events.
  m_box->raise();
  m_repaintTimer = new QTimer(this);
  m_repaintTimer->setSingleShot(true);
  connect(m_repaintTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(m_box, &QCropLayer::rePaintBg, this, &QCropLayerWrapper::reDrawBg);
  connect(this, &QCropLayerWrapper::signals_SetRect, this, &QCropLayerWrapper::slot_SetRect);
}

void QCropLayerWrapper::setPictureSize(int sourceWidth, int sourceHeight, int left, int top,
                                       int areaWidth, int areaHeight) {
  m_srcWidth = sourceWidth;
  m_srcHeight = sourceHeight;
  fitToPicture(left, top, areaWidth, areaHeight);
}

// Takes the full width first and falls back to the full height. A 1920x1080 source in 800x600
// gives h = 450 and 75 free above; 1080x1920 gives h = 1422, too tall, so h = 600, w = 337 and 231
// free on the left.
void QCropLayerWrapper::fitToPicture(int left, int top, int areaWidth, int areaHeight) {
  if (areaWidth < 1 || areaHeight < 1 || m_srcWidth < 1 || m_srcHeight < 1) return;
  int w = areaWidth;
  int h = areaWidth * m_srcHeight / m_srcWidth;
  if (h > areaHeight) {
    h = areaHeight;
    w = areaHeight * m_srcWidth / m_srcHeight;
  }
  emit signals_SetRect(QRect(left + (areaWidth - w) / 2, top + (areaHeight - h) / 2, w, h));
}

void QCropLayerWrapper::slot_SetRect(QRect rect) {
  m_picture = rect;
  setGeometry(rect);
  emit m_box->signal_SetRect(rect);
}

void QCropLayerWrapper::reDrawBg(QPoint point, int width, int height) {
  // right() is -1 for a null rectangle: a hidden box may move a known hole but not supply the
  // first one.
  if (m_box->isHidden() && m_hole.right() == -1) return;
  setHole(QRect(point.x(), point.y(), width, height));
}

void QCropLayerWrapper::setHole(const QRect& hole) {
  if (hole == m_hole) return;
  m_hole = hole;
  requestRepaint();
}

void QCropLayerWrapper::setFinished(bool finished) {
  if (finished == m_finished) return;
  m_finished = finished;
  requestRepaint();
}

void QCropLayerWrapper::requestRepaint() {
  // Showing paints the layer anyway; a repaint already planned covers this
  // change too.
  if (!isVisible() || m_repaintTimer->isActive()) return;
  // Before the first paint the clock is not valid and the interval counts as over. A change 10 ms
  // after a paint waits 33 - 10 = 23 ms.
  const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : kRepaintIntervalMs;
  if (since >= kRepaintIntervalMs)
    update();
  else
    m_repaintTimer->start(static_cast<int>(kRepaintIntervalMs - since));
}

void QCropLayerWrapper::hideEvent(QHideEvent*) { m_repaintTimer->stop(); }

void QCropLayerWrapper::paintEvent(QPaintEvent*) {
  m_sincePaint.start();
  QPainter painter(this);
  const QColor band = m_finished ? QColor(59, 59, 59) : QColor(0, 0, 0, 153);
  // These are one past the last pixel, while QRect::right() is the last pixel inside. In a 640
  // wide layer a 480 wide hole from 80 ends at 559, so the right band starts at 560 and is 640 -
  // 559 - 1 = 80 wide.
  const int right = width();
  const int bottom = height();
  if (m_hole.bottom() - m_hole.top() == m_picture.bottom() - m_picture.top()) {
    // The box spans the whole height: bands left and right of it.
    painter.fillRect(QRect(0, 0, m_hole.left(), m_hole.bottom() + 1), band);
    painter.fillRect(
        QRect(m_hole.right() + 1, m_hole.top(), right - m_hole.right() - 1, bottom - m_hole.top()),
        band);
  } else {
    painter.fillRect(QRect(0, 0, m_hole.right() + 1, m_hole.top()), band);
    painter.fillRect(QRect(m_hole.left(), m_hole.bottom() + 1, right - m_hole.left(),
                           bottom - m_hole.bottom() - 1),
                     band);
  }
}

bool QCropLayerWrapper::insideBox(const QPoint& p) const {
  return m_hole.left() <= p.x() && p.x() <= m_hole.right() + 1 && m_hole.top() <= p.y() &&
         p.y() <= m_hole.bottom() + 1;
}

void QCropLayerWrapper::mousePressEvent(QMouseEvent* event) {
  if (insideBox(event->pos())) emit truemousePressEvent(event);
}

void QCropLayerWrapper::mouseReleaseEvent(QMouseEvent* event) {
  if (insideBox(event->pos())) emit truemouseReleaseEvent(event);
}

void QCropLayerWrapper::mouseMoveEvent(QMouseEvent* event) {
  // The flag lets one report through until leaveEvent clears it, instead of one for each move.
  if (!m_pointerReported && insideBox(event->pos())) {
    emit mouseEvent(true);
    m_pointerReported = true;
  }
}

void QCropLayerWrapper::enterEvent(QEvent*) {
  if (insideBox(mapFromGlobal(QCursor::pos()))) emit mouseEvent(true);
}

void QCropLayerWrapper::leaveEvent(QEvent*) {
  m_pointerReported = false;
  emit mouseEvent(false);
  setCursor(Qt::ArrowCursor);
}

void QCropLayerWrapper::updateCropState(bool finished) {
  // The confirmed box scaled from the picture it was confirmed on to the
  // picture shown now; a frame without width or height cannot be scaled.
  bool scaled = false;
  QRect box;
  if (m_storedBox.width() > 1 && m_storedBox.height() > 1 && m_storedFrame.width() >= 1 &&
      m_storedFrame.height() > 1) {
    const int pw = m_picture.width();
    const int ph = m_picture.height();
    const int fw = m_storedFrame.width();
    const int fh = m_storedFrame.height();
    // Products come before the divisions so that the integer arithmetic keeps its precision. A box
    // 480x360 at 80, 0 stored on 640x360 becomes left 40, right 320 * 480 / 640 + 40 - 1 = 279 on
    // a 320x180 picture: 240 wide, as right is inclusive.
    const int left = m_storedBox.left() * pw / fw;
    const int top = ph * m_storedBox.top() / fh;
    const int right = pw * m_storedBox.width() / fw + left - 1;
    const int bottom = ph * m_storedBox.height() / fh + top - 1;
    box = QRect(QPoint(left, top), QPoint(right, bottom));
    emit m_box->signal_SetRectnei(box);
    scaled = true;
  }
  if (!finished) {
    // Shown before reDrawBg, which drops the report of a hidden box while there is no hole yet.
    m_box->show();
    // The bands follow the box now rather than after its next paint.
    reDrawBg(m_box->pos(), m_box->width(), m_box->height());
    emit m_box->signal_setshowhide(true);
    setFinished(false);
    return;
  }
  setHole(scaled ? box : m_storedBox);
  m_box->hide();
  emit m_box->signal_setshowhide(false);
  setFinished(true);
  // Without a confirmed box the grey bands would cover the whole preview
  // of an output that is not cut: the layer goes away instead.
  if (!scaled && (m_storedBox.width() < 1 || m_storedBox.height() < 1)) hide();
}

void QCropLayerWrapper::slot_ForwardingCommands(void* data) {
  if (!data) return;
  const auto& command = *static_cast<const CropCommand*>(data);
  const auto showForRatio = [&] {
    emit m_box->signal_init();
    emit m_box->signal_setProportion(command.ratioMode);
    // The source size before the fitting, so that the source ratio of
    // this command is the one the box takes.
    emit m_box->signal_setSrcXY(command.width, command.height);
    emit m_box->signal_SetRect(m_box->area());
  };
  const bool sourceRatio = command.ratioMode < 1 || command.ratioMode > 3;
  switch (command.report.kind) {
    case CropEditAgain: updateCropState(false); break;
    case CropShowForRatio:
      updateCropState(false);
      showForRatio();
      show();
      break;
    case CropHide: hide(); break;
    case CropStore: {
      // Nothing to confirm before the layer lies over a picture with a box.
      if (m_hole.width() < 1 || m_hole.height() < 1 || m_picture.width() < 1 ||
          m_picture.height() < 1)
        break;
      // Stored as a pair, because the frame's size is the divisor when the box is scaled later.
      m_storedBox = m_hole;
      m_storedFrame = m_picture;
      QRect reported = m_hole;
      emit notifyPlayWndOperation(CropLayerResult, &reported);
      updateCropState(true);
      break;
    }
    case CropLock: updateCropState(true); break;
    case CropClear:
      // A right edge two below the left makes the width -1, which updateCropState treats as no
      // confirmed box.
      m_storedBox.setRight(m_storedBox.left() - 2);
      hide();
      break;
    case CropShowStored: {
      // A source ratio of a zero size has no box.
      if (sourceRatio && (command.width < 1 || command.height < 1)) break;
      showForRatio();
      const QSize size = cropRatioSize(command.ratioMode, command.width, command.height,
                                       m_picture.width(), m_picture.height());
      m_storedBox = QRect(QPoint(command.x, command.y), size);
      // show() has to come first, since updateCropState(true) may hide the layer again.
      show();
      updateCropState(true);
      break;
    }
    default: break;
  }
}
