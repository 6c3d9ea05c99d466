/*
 * Lets the user place, resize, retype and time one overlay in a box lying over the video.
 * loadOverlayInfo fills the box from a description, and openOverlayAt does so from an overlay the
 * engine already has. Pictures are read asynchronously: loadPicture fails until the size is known,
 * and pictureRead then repeats the placing step. m_pictureRect is in the box's coordinates and
 * m_playArea in its parent's, and closeEdit combines both into fractions of the play area's width.
 * An m_overlayId of 0 means that the engine has no such overlay yet, so closeEdit adds it before
 * sending its settings.
 */
#include "services/gui/editing/embellish/qpreview_effect_container.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "services/gui/editing/live_window.h"
#include "services/gui/editing/embellish/overlay_commands.h"
#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "services/gui/editing/embellish/subtitle_text_validator.h"
#include "services/gui/widgets/bounded_picture.h"
#include "services/gui/widgets/picture_load.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

constexpr int kBarHeight = 45;
// Start times and durations are in microseconds, while the duration popup counts whole seconds.
constexpr qint64 kSecond = 1000000;

// The point where a drag of any box started (one for all boxes).
QPoint g_pressPoint;

}  // namespace

// ----- QBackground -----

QBackground::QBackground(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void QBackground::mouseMoveEvent(QMouseEvent* event) {
  // The rectangle is kept in the box's coordinates, so the pointer has to be mapped out of this
  // widget before the test.
  const QPoint inBox = mapToParent(event->pos());
  setCursor(m_rect.contains(inBox) ? Qt::SizeAllCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

// ----- QSubtitleTextEdit -----

QSubtitleTextEdit::QSubtitleTextEdit(QWidget* parent) : QLineEdit(parent) {
  setStyleSheet(QStringLiteral("background-color: rgba(0,0,0,0); border: 2px;"));
  setFontFile(skinFile("res/font/cartoon.ttf"));
  setMaxLength(30);
  setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  setContextMenuPolicy(Qt::NoContextMenu);
}

// When the font cannot be loaded the former one stays, but m_fontId becomes -1 and setFontSize
// then does nothing. A successful load resets the size to 10, so the size has to be set after the
// font.
void QSubtitleTextEdit::setFontFile(const QString& path) {
  m_fontId = QFontDatabase::addApplicationFont(path);
  if (m_fontId == -1) return;
  const QStringList families = QFontDatabase::applicationFontFamilies(m_fontId);
  if (!families.isEmpty()) setFont(QFont(families.first(), 10));
}

void QSubtitleTextEdit::setFontSize(int size) {
  // Qt requires a point size above zero. Small fractions cut to int by the callers can arrive here
  // as 0, and the former size then stays.
  if (size < 1 || m_fontId < 0) return;
  QFont f = font();
  f.setPointSize(size);
  setFont(f);
  setText(text());
}

// ----- QPreviewEffectContainer -----

QPreviewEffectContainer::QPreviewEffectContainer(QWidget* parent)
    : QWidget(parent),
      m_surface(new QBackground(this)),
      m_bar(new QSubtitleOperationPanel(this)),
      m_colourPopup(new QSubtitleColorPanel(parent ? parent : this)),
      m_durationPopup(new QSubtitleDurationPanel(parent ? parent : this)),
      m_editor(new QSubtitleTextEdit(this)),
      m_corner(new QCustomizePushButton(QString(), this)),
      m_refusal(new BubbleWarningWidget(parent ? parent : this)),
      m_start(new QLabel(this)) {
  m_start->setObjectName(QStringLiteral("start_QPreviewEffectContainer"));
  m_start->setStyleSheet(
      QStringLiteral("color: white; background-color: rgba(0, 0, 0, 150); padding: 1px 3px;"));
  // Clicks and drags that begin on the label go to the widget under it, so it does not block
  // moving the box.
  m_start->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_surface->installEventFilter(this);
  connect(m_bar, &QSubtitleOperationPanel::notifySubtitleContainer, this,
          &QPreviewEffectContainer::responseOperationPanel);
  m_colourPopup->setArrow(25);
  connect(m_colourPopup, &QSubtitleColorPanel::notifyColorChanged, this,
          &QPreviewEffectContainer::responseSubtitleColorChanged);
  m_durationPopup->setArrow(50);
  m_editor->hide();
  // No quote and no percent sign (the engine puts the text into its filter
  // descriptions), and nothing the subtitle's font cannot draw.
  m_validator = new SubtitleTextValidator(m_editor);
  m_editor->setValidator(m_validator);
  connect(m_editor, &QLineEdit::inputRejected, this, &QPreviewEffectContainer::textRefused);
  // textEdited comes from the user's edits and not from setText, so the warning goes as soon as an
  // edit is accepted.
  connect(m_editor, &QLineEdit::textEdited, this, [this] { m_refusal->hide(); });
  m_refusal->hide();
  m_corner->setButtonSize(30, 30);
  m_corner->setCursor(Qt::SizeFDiagCursor);
  connect(m_corner, &QCustomizePushButton::notifyButtonParentOperation, this,
          &QPreviewEffectContainer::responseSize);
  m_colourPopup->hide();
  m_durationPopup->hide();
}

QPreviewEffectContainer::~QPreviewEffectContainer() {
  // The popups live beside the box when it has a parent.
  if (m_colourPopup->parent() != this) delete m_colourPopup;
  // Qt deletes just this box's own children with it; a popup placed beside the box would otherwise
  // stay until their common parent goes.
  if (m_durationPopup->parent() != this) delete m_durationPopup;
  if (m_refusal->parent() != this) delete m_refusal;
}

void QPreviewEffectContainer::textRefused() {
  // Other refusals, such as a quote or a percent sign, are dropped silently.
  if (!m_validator->refusedUndrawable()) return;
  // Said beside the words, above the box: the character would not show in
  // the saved work.
  m_refusal->showWarning(QStringLiteral("字幕字体里没有这个字符（如表情符号），无法显示"),
                         QString());
  // The bubble lives in the parent when there is one, so the middle of the editor's top edge is
  // mapped into the parent's coordinates.
  const QPoint anchor =
      m_editor->mapTo(parentWidget() ? parentWidget() : this, QPoint(m_editor->width() / 2, 0));
  m_refusal->pointTo(anchor.x(), anchor.y());
  m_refusal->raise();
  m_refusal->show();
}

// A popup value below 1 counts as 4 seconds, the same default as in loadOverlayInfo: 0 gives
// 4000000 and 7 gives 7000000.
qint64 QPreviewEffectContainer::durationUs() const {
  const int seconds = m_durationPopup->value();
  return static_cast<qint64>(seconds < 1 ? 4 : seconds) * kSecond;
}

void QPreviewEffectContainer::setCurrentTime(qint64 t) {
  // An overlay the engine already has keeps its own start while the video plays on.
  if (m_overlayId == 0) m_from = t;
  showStart();
}

void QPreviewEffectContainer::showStart() {
  // Where the overlay starts, in the box itself: a new one follows the
  // picture on screen until it is finished.
  m_start->setText(
      QStringLiteral("从%1秒开始").arg(static_cast<double>(m_from) / kSecond, 0, 'f', 1));
  // The size is updated before the move because the position depends on the height. With the
  // picture's bottom at 244 and a label 20 high, it goes to y 225 and covers rows 225 to 244, but
  // it never rises above the bar's lower edge.
  m_start->adjustSize();
  m_start->move(m_pictureRect.left(),
                std::max(m_bar->height(), m_pictureRect.bottom() - m_start->height() + 1));
  m_start->raise();
}

std::wstring QPreviewEffectContainer::currentEffectText() const {
  return CLiveWindow::getOverlaysFrom();
}

// The order matters: both steps resize the box, and the second one sets the size that includes the
// bar. While the picture is still being read both give up, and pictureRead calls this again.
void QPreviewEffectContainer::apply() {
  fitPlaySize();
  reloadPicture();
}

void QPreviewEffectContainer::setEffectType(int kind) {
  m_editKind = kind;
  m_bar->setShowColorAndDuration(kind == 5);
  // Qt sends no resize event when the size stays the same, so one is sent by hand to let the bar
  // react to the changed buttons. sendEvent delivers it at once and takes no ownership, so it can
  // live on the stack.
  QResizeEvent event(m_bar->size(), m_bar->size());
  QCoreApplication::sendEvent(m_bar, &event);
  setTextMode(kind != 6 && kind != 8);
}

void QPreviewEffectContainer::setTextMode(bool on) {
  if (on) {
    m_bar->resize(170, kBarHeight);
    return;
  }
  m_bar->resize(95, kBarHeight);
  m_colourPopup->hide();
  m_durationPopup->hide();
  m_editor->hide();
}

void QPreviewEffectContainer::loadOverlayInfo(const OverlayInfo& info) {
  // Cleared here and set again by openOverlayAt after this call; pictureRead uses it to choose the
  // placing step.
  m_placingOpened = false;
  m_info = info;
  m_loaded = true;
  m_fontFraction = info.secondValue;
  m_effectCode = info.effectCode;
  m_uuid = info.uuid;
  m_durationPopup->spinBox()->setValue(info.duration < 1 ? 4 : info.duration);
  if (!info.fontFile.isEmpty()) m_editor->setFontFile(info.fontFile);
  m_validator->setFontFile(info.fontFile);
  m_refusal->hide();
  // A text that gives no valid colour leaves the editor's palette alone, and closeEdit then sends
  // the popup's current colour.
  m_colour = colourFromText(info.fontColor);
  if (m_colour.isValid()) {
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Text, m_colour);
    m_editor->setPalette(pal);
    m_colourPopup->selectColor(m_colour);
  }
  // The font size is a fraction of the play area's width: 0.05 of 800 gives 40. It follows
  // setFontFile, which resets the size.
  m_editor->setFontSize(static_cast<int>(m_fontFraction * m_playArea.width()));
  m_editor->setText(info.text);
}

// Returns true once the picture's size is known, and sets just the rectangle's size; resizeEvent
// sets its corner. With a play area 800 wide, a fraction of 0.25 and a 400 by 200 picture, the
// rectangle is 200 by 100. The division relies on pictureRead accepting no empty size.
bool QPreviewEffectContainer::loadPicture(const QString& file, double widthFraction) {
  if (file.isEmpty()) return false;
  if (file != m_pictureFile && !readPicture(file)) return false;
  const double aspect = static_cast<double>(m_pictureSize.width()) / m_pictureSize.height();
  const int w = static_cast<int>(m_playArea.width() * widthFraction);
  m_pictureRect.setSize(QSize(w, static_cast<int>(w / aspect)));
  return true;
}

// Returns false on every path, since the size is not available before pictureRead runs. Asking
// again for the file already being read starts no second read.
bool QPreviewEffectContainer::readPicture(const QString& file) {
  // Refused once, it stays unplaced (a drag asks at every move).
  if (file == m_refusedFile) {
    if (!m_refusedText.isEmpty()) refusePicture(m_refusedText);
    return false;
  }
  // Its size comes with the decoded picture, read off the UI thread: the
  // box is placed then.
  if (file == m_pendingFile) return false;
  m_pendingFile = file;
  // Shown once placed: a box shown before its picture's size is in would
  // take a click meant for the picture at the wrong place.
  if (isVisible()) {
    QWidget::setVisible(false);
    m_showOnceRead = true;
  }
  m_picture = QImage();
  // Deleting the former loader ends its connection, so an earlier file does not report over the
  // new one. The lambda keeps its own copy of the file name, so the result is stored under the
  // name it was read for.
  delete m_pictureLoad;
  m_pictureLoad = new PictureLoad(file, m_playArea.isEmpty() ? QSize() : m_playArea.size(), this);
  connect(m_pictureLoad, &PictureLoad::loaded, this,
          [this, file](const BoundedPicture& picture) { pictureRead(file, picture); });
  return false;
}

// hide() passes through here as well, so hiding the box during a read cancels the show that was
// waiting.
void QPreviewEffectContainer::setVisible(bool visible) {
  // Asked to show while its picture is read: it shows once placed.
  m_showOnceRead = visible && !m_pendingFile.isEmpty();
  if (m_showOnceRead) return;
  QWidget::setVisible(visible);
}

void QPreviewEffectContainer::pictureRead(const QString& file, const BoundedPicture& picture) {
  // Cleared first, because setVisible holds back a show as long as a file is pending.
  m_pendingFile.clear();
  const bool show = m_showOnceRead;
  m_showOnceRead = false;
  if (picture.image.isNull() || !picture.size.isValid() || picture.size.isEmpty()) {
    // Remembered so that the same file is not read again. If the loader did not mark it as
    // refused, the text stays empty and later attempts fail without a message.
    m_refusedFile = file;
    m_refusedText.clear();
    if (!picture.refused) return;
    bo_log(bo::common::LM_WARNING, "QPreviewEffectContainer: %s %s: it is not placed\n",
           file.toUtf8().constData(), picture.reason.toUtf8().constData());
    const qint64 most = bo::config::setting_int(bo::config::settings::logo_max_pixels, 4194304);
    const QSize size = picture.size;
    // With a limit of 4194304, a 3000 by 2000 picture has 6000000 pixels and is reported as too
    // large with its size; the other refusals are reported as unreadable. The product is taken in
    // 64 bits so that large sides do not overflow.
    m_refusedText = size.isValid() && static_cast<qint64>(size.width()) * size.height() > most
                        ? QStringLiteral("这张图片太大（%1×%2），无法放到视频上")
                              .arg(size.width())
                              .arg(size.height())
                        : QStringLiteral("这张图片无法读取，无法放到视频上");
    refusePicture(m_refusedText);
    return;
  }
  m_picture = picture.image;
  m_pictureSize = picture.size;
  // Has to be set before the placing step, as loadPicture compares against it and would otherwise
  // start another read.
  m_pictureFile = file;
  if (show) {
    QWidget::setVisible(true);
    raise();
  }
  // Placed now, as the step that asked for it would have placed it.
  if (m_placingOpened) {
    placeOpenedOverlay();
  } else {
    apply();
  }
  update();
}

void QPreviewEffectContainer::refusePicture(const QString& text) {
  // Nothing of it is placed: the box goes, and says why where it was.
  const QPoint anchor = geometry().center();
  // With this cleared, closeEdit sends nothing for an overlay that has no id yet.
  m_loaded = false;
  hideAll();
  // Has to follow hideAll, which hides this bubble too. The anchor was taken before, in the
  // parent's coordinates that the bubble uses.
  m_refusal->showWarning(text, QString());
  m_refusal->pointTo(anchor.x(), anchor.y());
  m_refusal->raise();
  m_refusal->show();
}

void QPreviewEffectContainer::reloadPicture() {
  if (!m_record && m_info.overlayFile.isEmpty()) return;
  if (!loadPicture(m_info.overlayFile, m_info.overlayWidth)) return;
  // At least as wide as the bar, so its buttons fit over a narrow picture. The resize leads to
  // resizeEvent, which lays out the children.
  resize(std::max(barWidth(), m_pictureRect.width() + 3), m_pictureRect.height() + kBarHeight);
  update();
}

void QPreviewEffectContainer::placeOpenedOverlay() {
  if (m_info.overlayFile.isEmpty() || !loadPicture(m_info.overlayFile, m_info.overlayWidth)) return;
  // Leaves room for the bar, the colour popup and the corner button. With a 200 by 100 picture, a
  // popup 80 high and a 30 by 30 corner, the box becomes 253 by 275.
  resize(std::max(170, m_corner->width() + m_pictureRect.width() + 23),
         m_pictureRect.height() + kBarHeight + m_colourPopup->height() + m_corner->height() + 20);
}

void QPreviewEffectContainer::fitPlaySize() {
  if (!m_record && m_info.overlayFile.isEmpty()) return;
  if (!loadPicture(m_info.overlayFile, m_info.overlayWidth)) return;
  double width = m_info.overlayWidth;
  double font = m_info.effectCode == OverlayCodeSubtitle ? m_info.secondValue : 0;
  adjustOverlayPlaySize(width, font);
  // The bar's height is not included here; reloadPicture, which apply runs next, sets the full
  // size.
  resize(static_cast<int>(m_playArea.width() * width + 3), m_pictureRect.height());
}

bool QPreviewEffectContainer::hasOverlayAt(qint64 time, int x, int y) {
  const int w = m_playArea.width();
  if (w <= 0) return false;
  // Both coordinates are divided by the width, since overlay positions are fractions of the width
  // on either axis: in an area 800 wide, the point 400, 200 becomes 0.5, 0.25. An id of 0 means
  // nothing was hit.
  return getOverlayByMouse(time, static_cast<double>(x) / w, static_cast<double>(y) / w).id != 0;
}

// Fills the box from the overlay under the point and returns where the box belongs in its parent,
// leaving the move to the caller. A return of 0, 0 stands for no overlay or no play area.
QPoint QPreviewEffectContainer::openOverlayAt(qint64 time, int x, int y) {
  const int w = m_playArea.width();
  if (w <= 0) return QPoint(0, 0);
  const OverlayPlacement o =
      getOverlayByMouse(time, static_cast<double>(x) / w, static_cast<double>(y) / w);
  if (o.id == 0) return QPoint(0, 0);
  // The box now edits an overlay the engine has: a record left from an
  // earlier dragged-in effect must not be added again on a later finish.
  m_record = nullptr;
  OverlayInfo info;
  info.effectCode = o.effectType;
  info.uuid = m_uuid;
  // Cut to whole seconds: 3500000 becomes 3. Less than one second becomes 0, which loadOverlayInfo
  // turns into 4.
  info.duration = static_cast<int>(o.duration / kSecond);
  info.overlayWidth = o.width;
  info.secondValue = o.fontSize;
  info.text = o.text;
  info.overlayFile = o.overlayFile;
  info.fontFile = o.fontFile;
  info.fontColor = o.fontColor;
  loadOverlayInfo(info);
  // Set after loadOverlayInfo, which clears it, and before the placing, so that a picture arriving
  // later is placed by the same step.
  m_placingOpened = true;
  placeOpenedOverlay();
  const bool picture = o.effectType == 520 || o.effectType == 530 || o.effectType == 550;
  setTextMode(!picture);
  m_bar->setShowColorAndDuration(o.effectType == OverlayCodeSubtitle);
  m_editKind = o.effectType == OverlayCodeSubtitle ? 5 : 6;
  m_from = o.from;
  // From here on setCurrentTime leaves the start alone, and closeEdit updates this overlay instead
  // of adding one.
  m_overlayId = o.id;
  showStart();
  m_editor->setFontSize(static_cast<int>(o.fontSize));
  m_editor->setText(o.text);
  // The picture begins 3 pixels from the box's left edge and below the bar, so both are taken off.
  // With width 800, a fraction of 0.25 and a left edge at 10, the box goes to x 207, and closeEdit
  // gets back (3 + 207 - 10) / 800 = 0.25.
  return QPoint(static_cast<int>(w * o.x) + m_playArea.left() - 3,
                static_cast<int>(w * o.y) + m_playArea.top() - m_bar->height());
}

// The popups and the bubble are siblings of the box when it has a parent, so hiding the box alone
// would leave them on screen.
void QPreviewEffectContainer::hideAll() {
  hide();
  m_colourPopup->hide();
  m_durationPopup->hide();
  m_refusal->hide();
}

void QPreviewEffectContainer::closeEdit() {
  hideAll();
  // A box that was never given an effect or an overlay has nothing to send.
  if (!m_loaded && m_overlayId == 0) return;
  if (m_overlayId == 0) {
    m_answer = addOverlay(m_uuid, m_effectCode, m_record);
    // A negative answer becomes 0, so the id stays unset after a failed add and a later finish
    // tries again. The signal is still sent so that the listener learns that editing has ended.
    m_overlayId = std::max(0, overlayIdFromAnswer(m_answer));
    if (m_overlayId <= 0) {
      emit notifyPlayWndOperation(SubtitleCommitted, nullptr);
      return;
    }
  }
  // Position, width and height all share this divisor, the inverse of the lookup in openOverlayAt.
  // The fallback of 1 avoids a division by zero when there is no play area.
  const double w = m_playArea.width() > 0 ? m_playArea.width() : 1;
  OverlayPlacement o;
  o.id = m_overlayId;
  o.effectType = m_effectCode;
  o.fontSize = m_fontFraction;
  o.x = (m_pictureRect.left() + x() - m_playArea.left()) / w;
  o.y = (m_pictureRect.top() + y() - m_playArea.top()) / w;
  o.width = m_pictureRect.width() / w;
  o.height = m_pictureRect.height() / w;
  o.from = m_from;
  o.duration = durationUs();
  o.fontColor = colourText(m_colour.isValid() ? m_colour : m_colourPopup->currentColor());
  o.text = m_editor->text();
  m_answer = setOverlay(o);
  emit notifyPlayWndOperation(SubtitleCommitted, nullptr);
}

void QPreviewEffectContainer::deleteOverlay() {
  if (m_overlayId != 0) m_answer = delOverlay(m_overlayId);
  // Both marks are cleared before the signal, so a closeEdit called in answer to it finds nothing
  // to send.
  m_overlayId = 0;
  m_loaded = false;
  emit notifyPlayWndOperation(SubtitleDeleted, nullptr);
  m_editor->clear();
  hideAll();
}

void QPreviewEffectContainer::placePopups() {
  for (QWidget* popup :
       {static_cast<QWidget*>(m_colourPopup), static_cast<QWidget*>(m_durationPopup)})
    popup->move(x(), y() - popup->height() + 10);
}

void QPreviewEffectContainer::responseOperationPanel(subtitleOperationType operation, void*) {
  // At most one of the two popups is left open: opening either hides the other, and a second click
  // on the same button closes it.
  switch (operation) {
    case SubtitleColour:
      m_durationPopup->hide();
      m_colourPopup->setVisible(!m_colourPopup->isVisible());
      if (m_colourPopup->isVisible()) m_colourPopup->raise();
      placePopups();
      break;
    case SubtitleDuration:
      m_colourPopup->hide();
      m_durationPopup->setVisible(!m_durationPopup->isVisible());
      if (m_durationPopup->isVisible()) m_durationPopup->raise();
      placePopups();
      break;
    case SubtitleDelete: deleteOverlay(); break;
    case SubtitleFinish: closeEdit(); break;
  }
}

void QPreviewEffectContainer::responseSubtitleColorChanged(QColor colour, void*) {
  QPalette pal = m_editor->palette();
  pal.setColor(QPalette::Text, colour);
  m_editor->setPalette(pal);
  // Once this is valid, closeEdit sends it in place of the popup's colour.
  m_colour = colour;
  update();
}

// Scales the loaded font fraction by how far the picture has grown. With a play area 800 wide and
// a loaded width of 0.25, the original is 200 pixels; at 300 pixels a fraction of 0.05 becomes
// 0.075, a size of 60. Working from m_info keeps rounding from adding up over many drag steps.
void QPreviewEffectContainer::followFontSize() {
  const double denominator = m_playArea.width() * m_info.overlayWidth;
  if (denominator <= 0) return;
  m_fontFraction = m_pictureRect.width() / denominator * m_info.secondValue;
  m_editor->setFontSize(static_cast<int>(m_fontFraction * m_playArea.width()));
}

void QPreviewEffectContainer::responseSize(CustomizeButtonOperation operation,
                                           QCustomizePushButton*) {
  const QPoint pointer = mapFromGlobal(QCursor::pos());
  if (operation == ButtonPressed) {
    m_cornerPress = pointer;
    return;
  }
  if (operation == ButtonDragged) {
    const int newWidth =
        pointer.x() + m_pictureRect.right() - m_cornerPress.x() - m_pictureRect.left() + 1;
    // A picture narrower than 31 pixels is refused, and an unknown size would leave no aspect to
    // divide by.
    if (newWidth < 31 || m_pictureSize.isEmpty()) return;
    const double aspect = static_cast<double>(m_pictureSize.width()) / m_pictureSize.height();
    const int newHeight = static_cast<int>(newWidth / aspect);
    const QPoint topLeft = mapToParent(m_pictureRect.topLeft());
    // A step that would reach the play area's right or bottom edge is dropped whole, so the
    // picture keeps the last size that fitted.
    if (m_playArea.width() > 0 && (topLeft.x() + newWidth - 1 >= m_playArea.right() ||
                                   topLeft.y() + newHeight - 1 >= m_playArea.bottom()))
      return;
    m_pictureRect.setSize(QSize(newWidth, newHeight));
    resize(std::max(barWidth(), newWidth + 10), kBarHeight + newHeight);
    followFontSize();
    update();
    return;
  }
  if (operation == ButtonReleased) {
    const int editorBottom = m_editor->geometry().bottom();
    if (m_editor->isVisible() && editorBottom < m_pictureRect.bottom() &&
        !m_pictureSize.isEmpty()) {
      const double aspect = static_cast<double>(m_pictureSize.width()) / m_pictureSize.height();
      // Trims the picture to the editor's lower edge and derives the width again to keep the
      // aspect: a height of 100 with an aspect of 2 gives a width of 200.
      m_pictureRect.setBottom(editorBottom);
      m_pictureRect.setWidth(static_cast<int>(m_pictureRect.height() * aspect));
    }
    // The editor takes the middle two thirds of the height: for a picture 120 high it starts 20
    // below the top and is 80 high. resizeEvent uses the same proportions.
    m_editor->setGeometry(3, m_pictureRect.top() + m_pictureRect.height() / 6,
                          m_pictureRect.width(), m_pictureRect.height() * 2 / 3);
    m_corner->move(m_pictureRect.right() - 20, m_pictureRect.bottom() - 20);
    followFontSize();
    update();
  }
}

void QPreviewEffectContainer::moveEvent(QMoveEvent*) { placePopups(); }

// Lays out the children in order of dependence: the surface starts under the bar, the picture
// takes the surface's corner, and the editor, corner button and start label follow the picture.
void QPreviewEffectContainer::resizeEvent(QResizeEvent*) {
  m_colourPopup->resize(170, 80);
  m_durationPopup->resize(170, 55);
  m_bar->setGeometry(0, 0, m_effectCode == OverlayCodeSubtitle || m_editKind == 5 ? 170 : 105,
                     kBarHeight);
  m_bar->show();
  m_surface->setGeometry(3, m_bar->height(), width() - 2, height() - m_bar->height());
  m_pictureRect.moveTopLeft(m_surface->pos());
  m_surface->setPictureRect(m_pictureRect);
  m_editor->setGeometry(3, m_pictureRect.top() + m_pictureRect.height() / 6,
                        std::max(0, m_pictureRect.width()), m_pictureRect.height() * 2 / 3);
  m_corner->setGeometry(m_pictureRect.right() - 20, m_pictureRect.bottom() - 20, 30, 30);
  showStart();
}

void QPreviewEffectContainer::mouseReleaseEvent(QMouseEvent* event) {
  if (m_effectCode != OverlayCodeSubtitle) return;
  m_editor->resize(m_pictureRect.width(), m_editor->height());
  const bool opening = m_editor->isHidden();
  // A release inside the editor's rectangle opens it or keeps it open; one elsewhere closes it,
  // and paintEvent then draws the words itself.
  m_editor->setVisible(m_editor->geometry().contains(event->pos()));
  // The click that opens the editor is the person's start of typing: the
  // keys go to it, and the words shown are replaced by the first one.
  if (opening && m_editor->isVisible()) {
    m_editor->setFocus(Qt::MouseFocusReason);
    m_editor->selectAll();
  }
  update();
}

void QPreviewEffectContainer::keepInsidePlayArea() {
  if (m_playArea.width() <= 0 || m_playArea.height() <= 0) return;
  QPoint at = pos();
  QRect picture = m_pictureRect.translated(at);
  if (picture.left() < m_playArea.left()) at.rx() += m_playArea.left() - picture.left();
  if (picture.top() < m_playArea.top()) at.ry() += m_playArea.top() - picture.top();
  // Measured again after the first corrections. For a picture larger than the play area, the right
  // and bottom edges win because they are corrected last.
  picture = m_pictureRect.translated(at);
  if (picture.right() > m_playArea.right()) at.rx() -= picture.right() - m_playArea.right();
  if (picture.bottom() > m_playArea.bottom()) at.ry() -= picture.bottom() - m_playArea.bottom();
  move(at);
  // Unlike the overlay fractions sent to the engine, y is divided by the height here.
  m_relX = static_cast<double>(x() - m_playArea.left()) / m_playArea.width();
  m_relY = static_cast<double>(y() - m_playArea.top()) / m_playArea.height();
}

bool QPreviewEffectContainer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_surface) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      g_pressPoint = static_cast<QMouseEvent*>(event)->globalPos();
      return false;
    case QEvent::MouseMove: {
      auto* move = static_cast<QMouseEvent*>(event);
      if (!(move->buttons() & Qt::LeftButton)) return false;
      const QPoint now = move->globalPos();
      // Global positions are used because the box moves under the pointer, which would shift local
      // ones. The start point advances with each step, so each move adds just the latest distance.
      this->move(pos() + now - g_pressPoint);
      g_pressPoint = now;
      return true;
    }
    // The box may leave the play area during a drag and is brought back here. Returning false lets
    // the release travel on to the box's own mouseReleaseEvent, which opens or closes the editor.
    case QEvent::MouseButtonRelease: keepInsidePlayArea(); return false;
    default: return false;
  }
}

void QPreviewEffectContainer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The picture is drawn one pixel inside the rectangle on each side, so the width must exceed 2
  // for anything to remain.
  if (!m_picture.isNull() && m_pictureRect.width() > 2) {
    const QImage scaled =
        m_picture.scaledToWidth(m_pictureRect.width() - 2, Qt::SmoothTransformation);
    p.drawImage(m_pictureRect.adjusted(1, 1, -1, -1), scaled);
  }
  // While the editor is open it shows the text itself; drawing it here as well would double the
  // words.
  if (m_editKind == 5 && m_editor->isHidden()) {
    p.setFont(m_editor->font());
    p.setPen(m_colourPopup->currentColor());
    p.drawText(m_pictureRect, Qt::AlignCenter, m_editor->text());
  }
  QPen pen(QColor(51, 180, 233), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRect frame = m_pictureRect.adjusted(0, 0, -2, -2);
  p.drawRect(frame);
  p.setBrush(QColor(Qt::blue));
  p.drawEllipse(frame.bottomRight(), 3, 3);
}
