/*
 * Draws buttons from a strip of state pictures and reports mouse steps to the owner. Mouse events
 * and the state setters move one index, m_current, and paintEvent derives both the strip rectangle
 * and the text colour from it, so picture and text change together. m_checked is kept beside Qt's
 * own checked state and decides where a button settles when the pointer leaves. The style sheet
 * variant keeps the same kind of index and sends the same operations, but leaves painting to
 * QPushButton.
 */
#include "services/gui/widgets/qcustomize_push_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "services/gui/widgets/skin_paths.h"

namespace {
const QColor kTextGrey(102, 102, 102);
const QColor kDisabledGrey(178, 178, 178);
}  // namespace

QCustomizePushButton::QCustomizePushButton(const QString& text, QWidget* parent, int userValue)
    : QPushButton(text, parent),
      m_handCursorShape(Qt::PointingHandCursor),
      m_userValue(userValue),
      m_hoverColor(kTextGrey),
      m_normalColor(kTextGrey),
      m_checkedColor(kTextGrey),
      m_disabledColor(kDisabledGrey) {}

QCustomizePushButton::QCustomizePushButton(const QString& text, QWidget* parent,
                                           const QString& stripPath, int userValue,
                                           const ButtonFrames& frames)
    : QCustomizePushButton(text, parent, userValue) {
  m_frames = frames;
  // The count is a divisor here and in stripSourceRect(), so zero or a negative value becomes 1.
  if (m_frames.count <= 0) m_frames.count = 1;
  m_current = m_frames.normal;
  // A 120 x 30 strip with 3 frames gives a 40 x 30 button. If loading fails, the size is left
  // alone.
  if (!stripPath.isEmpty() && m_strip.load(skinFile(stripPath)))
    resize(m_strip.width() / m_frames.count, m_strip.height());
  // Taken after the resize so that both rectangles match one frame. From here on they no longer
  // follow a plain resize(); setButtonSize() or setStateRects() has to move them.
  m_rectsSet = true;
  m_pictureRect = rect();
  m_textRect = rect();
}

QCustomizePushButton::~QCustomizePushButton() = default;

void QCustomizePushButton::setImage(const QString& path) {
  // Only the picture changes: frame indexes, frame count and button size stay, so the new strip
  // must be divided like the old one.
  m_strip = QPixmap();
  m_strip.load(skinFile(path));
  update();
}

void QCustomizePushButton::setStrip(const QPixmap& strip, int normal, int hover, int pressed,
                                    int checked, int disabled, int count) {
  m_strip = strip;
  // m_current is not touched, so the index shown so far is read against the new strip until the
  // next state change.
  m_frames = {normal, hover, pressed, checked, disabled, count > 0 ? count : 1};
  update();
}

void QCustomizePushButton::setIconImage(const QString& path) {
  // A failed load leaves the icon null, so a later call can still supply one.
  if (!m_icon.isNull()) return;
  m_icon.load(skinFile(path));
}

void QCustomizePushButton::setButtonSize(int w, int h) {
  m_rectsSet = true;
  // The two-corner QRect includes its bottom right point, hence the minus 1: w = 100 spans columns
  // 0 to 99.
  m_pictureRect = QRect(QPoint(0, 0), QPoint(w - 1, h - 1));
  m_textRect = m_pictureRect;
  resize(w, h);
}

void QCustomizePushButton::setStateRects(const QRect& pictureRect, const QRect& textRect) {
  m_rectsSet = true;
  m_pictureRect = pictureRect;
  m_textRect = textRect;
}

void QCustomizePushButton::setTextUnderline() {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
}

void QCustomizePushButton::setCurrentFrame(int index) {
  m_current = index;
  update();
}

void QCustomizePushButton::setButtonChecked(bool checked) {
  m_checked = checked;
  if (checked) m_current = m_frames.checked;
  // Qt ignores setChecked() on a button that is not checkable; m_checked is set regardless, and
  // drawing and mouse handling go by it.
  QAbstractButton::setChecked(checked);
}

void QCustomizePushButton::setButtonDisabled(bool disabled) {
  // Re-enabling selects the normal frame even while m_checked is set; the text colour still
  // follows m_checked.
  m_current = disabled ? m_frames.disabled : m_frames.normal;
  setDisabled(disabled);
  update();
}

void QCustomizePushButton::setButtonEnabled(bool enabled) {
  m_current = enabled ? m_frames.normal : m_frames.disabled;
  setEnabled(enabled);
}

void QCustomizePushButton::setIconLayout() {
  m_iconX = 18;
  m_iconGap = 11;
  m_textBottomInset = 4;
}

QRect QCustomizePushButton::textDrawRect() const {
  if (m_icon.isNull()) return m_rectsSet ? m_textRect : rect();
  // With the icon layout and a 16 pixel icon, text starts at 18 + 16 + 11 = 45; in a 120 x 36
  // button it gets 75 x 32 pixels. An icon therefore overrides any text rectangle set earlier.
  const int x = m_iconX + m_icon.width() + m_iconGap;
  return QRect(x, 0, width() - m_iconGap - m_iconX - m_icon.width(), height() - m_textBottomInset);
}

QRect QCustomizePushButton::stripSourceRect() const {
  if (m_strip.isNull() || m_frames.count <= 0) return QRect();
  const int sw = m_strip.width();
  // Multiplying before dividing spreads the remainder of an uneven strip: at width 101 with 3
  // frames, frame 2 starts at 202 / 3 = 67 and is 33 wide.
  return QRect(sw * m_current / m_frames.count, 0, sw / m_frames.count, m_strip.height());
}

// States may share a frame index, so the order of the tests decides the colour. With frames {0, 1,
// 1, 1, 0, 2}, index 0 is both normal and disabled and yields the normal colour. The checked flag
// outranks every index.
QColor QCustomizePushButton::currentTextColor() const {
  if (m_checked) return m_checkedColor;
  if (m_current == m_frames.normal) return m_normalColor;
  if (m_current == m_frames.hover || m_current == m_frames.checked || m_current == m_frames.pressed)
    return m_hoverColor;
  if (m_current == m_frames.disabled) return m_disabledColor;
  return m_normalColor;
}

void QCustomizePushButton::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  if (!isEnabled()) return;
  if (m_handCursor) setCursor(m_handCursorShape);
  // A checked button keeps its frame under the pointer, but the owner is still told about the
  // entry.
  if (!m_checked) {
    m_current = m_frames.hover;
    update();
  }
  emit notifyButtonParentOperation(ButtonEntered, this);
}

void QCustomizePushButton::leaveEvent(QEvent* event) {
  // Done before the enabled test, so a button disabled under the pointer still gives up the hand
  // cursor.
  if (m_handCursor) setCursor(Qt::ArrowCursor);
  QWidget::leaveEvent(event);
  if (!isEnabled()) return;
  // A checked button settles on the pressed frame, as it does after a release.
  m_current = m_checked ? m_frames.pressed : m_frames.normal;
  update();
  emit notifyButtonParentOperation(ButtonLeft, this);
}

void QCustomizePushButton::mousePressEvent(QMouseEvent* event) {
  update();
  // Sent before the base class runs, so the owner hears of the press ahead of Qt's pressed()
  // signal.
  emit notifyButtonParentOperation(ButtonPressed, this);
  QPushButton::mousePressEvent(event);
}

void QCustomizePushButton::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, so slots on clicked() have run before ButtonReleased is sent.
  QPushButton::mouseReleaseEvent(event);
  if (isEnabled() && m_checked) {
    m_current = m_frames.pressed;
    update();
  }
  emit notifyButtonParentOperation(ButtonReleased, this);
}

void QCustomizePushButton::mouseMoveEvent(QMouseEvent* event) {
  // Qt delivers moves without a held button only while mouse tracking is on, so ButtonMoved
  // depends on that setting.
  emit notifyButtonParentOperation(event->buttons() != Qt::NoButton ? ButtonDragged : ButtonMoved,
                                   this);
  QPushButton::mouseMoveEvent(event);
}

void QCustomizePushButton::paintEvent(QPaintEvent* event) {
  // The native button has to be painted first, because strip, icon and text go on top of it.
  if (m_drawBase) QPushButton::paintEvent(event);
  QPainter painter(this);
  const QRect source = stripSourceRect();
  if (source.isEmpty())
    painter.setBrush(Qt::transparent);
  else
    painter.drawPixmap(pictureRect(), m_strip, source);
  // The icon is centred vertically: 16 pixels high in a 36 pixel button puts it at y 10.
  if (!m_icon.isNull()) painter.drawPixmap(m_iconX, (height() - m_icon.height()) / 2, m_icon);
  painter.setPen(currentTextColor());
  painter.drawText(textDrawRect(), m_textFlags, text());
}

QCustomizeCssPushButton::QCustomizeCssPushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_handCursorShape(Qt::PointingHandCursor) {}

QCustomizeCssPushButton::QCustomizeCssPushButton(QWidget* parent)
    : QCustomizeCssPushButton(QString(), parent) {}

// Stores the indexes only; m_current takes a new value at the next enter, leave, checked release
// or setButtonChecked(true).
void QCustomizeCssPushButton::setStateIndexes(int normal, int hover, int checked) {
  m_normal = normal;
  m_hover = hover;
  m_checkedIndex = checked;
}

void QCustomizeCssPushButton::setButtonChecked(bool checked) {
  m_checked = checked;
  if (checked) m_current = m_checkedIndex;
  QAbstractButton::setChecked(checked);
}

void QCustomizeCssPushButton::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  if (!isEnabled()) return;
  if (m_handCursor) setCursor(m_handCursorShape);
  if (!m_checked) m_current = m_hover;
  emit notifyButtonParentOperation(ButtonEntered, this);
}

void QCustomizeCssPushButton::leaveEvent(QEvent* event) {
  if (m_handCursor) setCursor(Qt::ArrowCursor);
  QWidget::leaveEvent(event);
  if (!isEnabled()) return;
  // Unlike the picture button, a checked button returns to its checked index here.
  m_current = m_checked ? m_checkedIndex : m_normal;
  emit notifyButtonParentOperation(ButtonLeft, this);
}

void QCustomizeCssPushButton::mousePressEvent(QMouseEvent* event) {
  emit notifyButtonParentOperation(ButtonPressed, this);
  QPushButton::mousePressEvent(event);
}

void QCustomizeCssPushButton::mouseReleaseEvent(QMouseEvent* event) {
  if (isEnabled() && m_checked) m_current = m_checkedIndex;
  // Sent before the base class handles the release, so ButtonReleased precedes clicked(), the
  // reverse of the picture button.
  emit notifyButtonParentOperation(ButtonReleased, this);
  QPushButton::mouseReleaseEvent(event);
}

void QCustomizeCssPushButton::mouseMoveEvent(QMouseEvent* event) {
  emit notifyButtonParentOperation(event->buttons() != Qt::NoButton ? ButtonDragged : ButtonMoved,
                                   this);
  QPushButton::mouseMoveEvent(event);
}
