/*
 * Draws the bubbles from one small frame picture stretched to whatever size they are given, and
 * places their contents when they are resized rather than when they are built. Presses in the bar
 * and the colour popup leave as signals, while the duration is read with value(). In the colour
 * popup a single index ties square, colour and selection together. The text editor at the end
 * stands apart: it holds its text to 60 characters by rewriting it after a change, and can return
 * it broken into lines as displayed.
 */
#include "services/gui/editing/embellish/subtitle_popups.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextLayout>

#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Side of the square corner tiles, the same in the picture and on the widget, so corners are
// copied unscaled. Both must be larger than 30 each way to leave a middle part to stretch.
constexpr int kCorner = 15;

QCustomizePushButton* barButton(QWidget* parent, const char* picture) {
  ButtonFrames frames;
  init_button_state_map(2, frames);
  return new QCustomizePushButton(QString(), parent, skinFile(picture), 0, frames);
}

}  // namespace

// ----- QShapWndBase -----

QShapWndBase::QShapWndBase(QWidget* parent)
    : QWidget(parent), m_frame(skinFile("res/frame/misc/shadow.png")) {}

// Swaps the frame picture for good: a later setArrow(0) removes the pointer but does not bring the
// shadow picture back.
void QShapWndBase::setArrow(int offset) {
  m_arrow = offset;
  m_frame = QPixmap(skinFile("res/frame/misc/white_tips_bg.png"));
  update();
}

// Paints the frame in nine parts: the corners keep their size, the edges stretch along one
// direction and the centre along both. A bar 105 wide thus gets a top edge of 75 between two
// corners of 15. When the picture could not be loaded nothing is painted.
void QShapWndBase::paintEvent(QPaintEvent*) {
  if (m_frame.isNull()) return;
  QPainter p(this);
  const int w = width(), h = height();
  const int pw = m_frame.width(), ph = m_frame.height();
  const int c = kCorner;
  p.drawPixmap(QRect(0, 0, c, c), m_frame, QRect(0, 0, c, c));
  p.drawPixmap(QRect(w - c, 0, c, c), m_frame, QRect(pw - c, 0, c, c));
  p.drawPixmap(QRect(0, h - c, c, c), m_frame, QRect(0, ph - c, c, c));
  p.drawPixmap(QRect(w - c, h - c, c, c), m_frame, QRect(pw - c, ph - c, c, c));
  p.drawPixmap(QRect(c, 0, w - 2 * c, c), m_frame, QRect(c, 0, pw - 2 * c, c));
  p.drawPixmap(QRect(0, c, c, h - 2 * c), m_frame, QRect(0, c, c, ph - 2 * c));
  p.drawPixmap(QRect(w - c, c, c, h - 2 * c), m_frame, QRect(pw - c, c, c, ph - 2 * c));
  p.drawPixmap(QRect(c, c, w - 2 * c, h - 2 * c), m_frame, QRect(c, c, pw - 2 * c, ph - 2 * c));
  const QRect bottomEdge(c, ph - c, pw - 2 * c, c);
  if (m_arrow <= 0) {
    p.drawPixmap(QRect(c, h - c, w - 2 * c, c), m_frame, bottomEdge);
    return;
  }
  // With a pointer the bottom edge is drawn in two stretched pieces, and the 20 pixels at the
  // middle of the picture's edge go unscaled around a. For w 170 and a 85 the pieces cover 15 to
  // 85 and 95 to 155, and the pointer covers 75 to 95. It comes last because the left piece runs
  // under its left half. Both pieces have a width only while a lies between 15 and w - 25.
  const int a = m_arrow;
  p.drawPixmap(QRect(c, h - c, a - c, c), m_frame, bottomEdge);
  p.drawPixmap(QRect(a + 10, h - c, w - c - (a + 10), c), m_frame, bottomEdge);
  p.drawPixmap(QRect(a - 10, h - c, 20, c), m_frame, QRect(pw / 2 - 10, ph - c, 20, c));
}

// ----- QSubtitleOperationPanel -----

QSubtitleOperationPanel::QSubtitleOperationPanel(QWidget* parent)
    : QShapWndBase(parent),
      m_colour(barButton(this, "res/frame/subtitle/bar_icon_color.png")),
      m_duration(barButton(this, "res/frame/subtitle/bar_icon_color-06.png")),
      m_delete(barButton(this, "res/frame/subtitle/bar_icon_del.png")),
      m_finish(barButton(this, "res/frame/subtitle/bar_icon_del-08.png")) {
  m_finish->setText(QStringLiteral("完成"));
  m_finish->setTextColor(QColor(51, 180, 233));
  // This button carries a word instead of just an icon, so it gets three times the width it was
  // built with.
  m_finish->setButtonSize(m_finish->width() * 3, m_finish->height());
  connect(m_colour, &QPushButton::clicked, this, &QSubtitleOperationPanel::clickColor);
  connect(m_duration, &QPushButton::clicked, this, &QSubtitleOperationPanel::clickDuration);
  connect(m_delete, &QPushButton::clicked, this, &QSubtitleOperationPanel::clickDelete);
  connect(m_finish, &QPushButton::clicked, this, &QSubtitleOperationPanel::clickFinish);
}

// The click slots only pass the press on, with no data; the receiver does the work.
void QSubtitleOperationPanel::clickColor() {
  emit notifySubtitleContainer(SubtitleColour, nullptr);
}
void QSubtitleOperationPanel::clickDuration() {
  emit notifySubtitleContainer(SubtitleDuration, nullptr);
}
void QSubtitleOperationPanel::clickDelete() {
  emit notifySubtitleContainer(SubtitleDelete, nullptr);
}
void QSubtitleOperationPanel::clickFinish() {
  emit notifySubtitleContainer(SubtitleFinish, nullptr);
}

// setShowColorAndDuration only stores its flag, so it must be called before the resize that is to
// honour it. With buttons 25 wide, the full bar has them at x 20, 55, 100 and 135; without colour
// and duration, delete stands at 15 and finish at 50.
void QSubtitleOperationPanel::resizeEvent(QResizeEvent*) {
  int x = 15;
  if (m_showColourAndDuration) {
    m_colour->move(20, 15);
    m_duration->move(m_colour->x() + m_colour->width() + 10, 15);
    m_colour->show();
    m_duration->show();
    x = m_duration->x() + m_duration->width() + 20;
  } else {
    m_colour->hide();
    m_duration->hide();
  }
  m_delete->move(x, 15);
  m_finish->move(m_delete->x() + m_delete->width() + 10, 15);
}

void QSubtitleOperationPanel::paintEvent(QPaintEvent* event) {
  QShapWndBase::paintEvent(event);
  if (!m_showColourAndDuration) return;
  QPainter p(this);
  p.setPen(QColor(102, 102, 102));
  // Halfway across the 20 pixel gap that resizeEvent leaves before the delete button.
  const int x = m_delete->x() - 10;
  p.drawLine(x, m_delete->y(), x, m_delete->y() + m_delete->height());
}

// ----- QSubtitleColorPanel -----

QSubtitleColorPanel::QSubtitleColorPanel(QWidget* parent)
    : QShapWndBase(parent),
      m_colours{QColor(255, 255, 255), QColor(255, 77, 77),   QColor(255, 243, 47),
                QColor(35, 205, 63),   QColor(156, 238, 255), QColor(74, 109, 220),
                QColor(57, 190, 252),  QColor(255, 140, 47),  QColor(250, 166, 255),
                QColor(169, 245, 80)},
      m_focus(skinFile("res/frame/subtitle/color_focus.png")) {}

void QSubtitleColorPanel::resizeEvent(QResizeEvent*) {
  // The grid does not depend on the widget's size, so it is built once. Before the first resize
  // there are no squares, and nothing can be painted or hit.
  if (!m_squares.isEmpty()) return;
  // Two rows of five, 22 wide with gaps of 6: index 7 is column 2 of row 1, at x 73 and y 44.
  for (int i = 0; i < 10; ++i) m_squares << QRect(17 + 28 * (i % 5), 16 + 28 * (i / 5), 22, 22);
  update();
}

// Only the place of release counts. A release in a gap changes nothing; one on the square already
// selected reports its colour again.
void QSubtitleColorPanel::mouseReleaseEvent(QMouseEvent* event) {
  for (int i = 0; i < m_squares.size(); ++i) {
    if (!m_squares[i].contains(event->pos())) continue;
    m_selected = i;
    emit notifyColorChanged(m_colours.value(i), nullptr);
    update();
    return;
  }
}

void QSubtitleColorPanel::paintEvent(QPaintEvent* event) {
  QShapWndBase::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; i < m_squares.size() && i < m_colours.size(); ++i) {
    const QRect r = m_squares[i];
    if (i == m_selected) {
      p.drawPixmap(r.left() - 1, r.top() - 1, m_focus);
      // Filled one pixel smaller on each side, so the rim of the focus picture stays visible.
      p.fillRect(r.adjusted(1, 1, -1, -1), m_colours[i]);
    } else {
      p.fillRect(r, m_colours[i]);
      p.setPen(QColor(187, 187, 187));
      p.drawRect(r);
    }
  }
}

// Moves the selection without emitting notifyColorChanged, unlike a click. A colour that is not
// one of the ten leaves the selection as it was.
void QSubtitleColorPanel::selectColor(const QColor& colour) {
  const int i = m_colours.indexOf(colour);
  if (i < 0) return;
  m_selected = i;
  update();
}

QColor QSubtitleColorPanel::currentColor() const {
  return m_colours.isEmpty() ? QColor(Qt::black) : m_colours.value(m_selected);
}

// ----- QSubtitleDurationPanel -----

QSubtitleDurationPanel::QSubtitleDurationPanel(QWidget* parent)
    : QShapWndBase(parent),
      m_spin(new QSpinBox(this)),
      m_label(new QCustomizeLabel(QStringLiteral("秒后消失"), this, false, QColor(197, 197, 197),
                                  QColor(51, 180, 233))) {
  m_spin->setRange(0, 1000);
  m_spin->setValue(5);
  const QString root = skinRoot();
  // The one arg() call replaces every %1 with the skin folder.
  m_spin->setStyleSheet(
      QStringLiteral(
          "QSpinBox{border:1px solid gray;border-radius:3px;background:white;}"
          "QSpinBox::up-button{border-image:url(%1/res/frame/subtitle/time_arrow_up_bg.png);}"
          "QSpinBox::up-arrow{image:url(%1/res/frame/subtitle/time_icon_up_up.png);width:7px;"
          "height:7px;}"
          "QSpinBox::up-arrow:hover{image:url(%1/res/frame/subtitle/time_icon_up_over.png);}"
          "QSpinBox::down-button{border-image:url(%1/res/frame/subtitle/time_arrow_down_bg.png);}"
          "QSpinBox::down-arrow{image:url(%1/res/frame/subtitle/time_icon_down_up.png);width:7px;"
          "height:7px;}"
          "QSpinBox::down-arrow:hover{image:url(%1/res/frame/subtitle/time_icon_down_over.png);}")
          .arg(root));
  connect(m_spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &QSubtitleDurationPanel::responseValueChanged);
}

// Ends after one round when run by the spin box's own signal, since setting an unchanged value
// emits nothing. A direct call is held to the range: 1500 becomes 1000.
void QSubtitleDurationPanel::responseValueChanged(int value) { m_spin->setValue(value); }

int QSubtitleDurationPanel::value() const { return m_spin->value(); }

void QSubtitleDurationPanel::resizeEvent(QResizeEvent*) {
  m_spin->setGeometry(20, (height() - 25) / 2, 40, 25);
  m_label->setGeometry(m_spin->x() + 40 + 5, (height() - 15) / 2, 90, 15);
}

// ----- QCustomizeTextEdit -----

QCustomizeTextEdit::QCustomizeTextEdit(const QString& text, QWidget* parent)
    : QTextEdit(text, parent) {
  // Connected after the base class has set the initial text, so that step does not run the length
  // check.
  connect(this, &QTextEdit::textChanged, this, &QCustomizeTextEdit::checkTextChanged);
  setStyleSheet(QStringLiteral(
      "background-color: rgba(0,0,0,0); \t\t\t\t\t  border: 0px groove gray; \t\t\t\t\t  "
      "border-top-left-radius:6px; \t\t\t\t\t  border-top-right-radius:6px; \t\t\t\t\t  "
      "border-bottom-left-radius:6px; \t\t\t\t\t  border-bottom-right-radius:6px; \t\t\t\t\t  "
      "padding-left:15px; \t\t\t\t\t  padding-right:15px;"));
  QPalette pal = palette();
  pal.setColor(QPalette::Text, Qt::green);
  setPalette(pal);
  m_fontId = QFontDatabase::addApplicationFont(skinFile("res/appdata/effects/font/cuheisong.ttf"));
  // If the font file cannot be loaded the default font stays, and setFontSize does nothing from
  // then on.
  if (m_fontId >= 0) {
    const QStringList families = QFontDatabase::applicationFontFamilies(m_fontId);
    if (!families.isEmpty()) setFont(QFont(families.first(), 10));
  }
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Hides QTextEdit::setTextColor, which colours only the current format; this one changes the
// palette and sets the text again so that all of it takes the colour. Setting the text also moves
// the cursor to the start, clears the undo history and runs checkTextChanged.
void QCustomizeTextEdit::setTextColor(const QColor& colour) {
  QPalette pal = palette();
  pal.setColor(QPalette::Text, colour);
  setPalette(pal);
  setPlainText(toPlainText());
}

void QCustomizeTextEdit::setFontSize(int size) {
  if (size <= 0 || m_fontId < 0) return;
  const QStringList families = QFontDatabase::applicationFontFamilies(m_fontId);
  if (families.isEmpty()) return;
  setFont(QFont(families.first(), size));
  setPlainText(toPlainText());
  update();
}

// Returns the text with a line break wherever the editor shows one, wrapped lines included, and
// one after the last line. "abcdef" wrapped after "abc" gives "abc\ndef\n"; an empty editor gives
// "\n". A block not laid out yet has no lines to ask for and is returned whole.
QString QCustomizeTextEdit::linesText() const {
  QString out;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    const QString text = block.text();
    if (!layout || layout->lineCount() == 0) {
      out += text + QLatin1Char('\n');
      continue;
    }
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      out += text.mid(line.textStart(), line.textLength()) + QLatin1Char('\n');
    }
  }
  return out;
}

void QCustomizeTextEdit::mousePressEvent(QMouseEvent* event) {
  m_linesAtPress = document()->lineCount();
  QTextEdit::mousePressEvent(event);
}

void QCustomizeTextEdit::checkTextChanged() {
  if (m_suppressed) return;
  const QString text = toPlainText();
  const int length = text.size();
  if (length <= 60) return;
  const int cursorAt = textCursor().position();
  // The surplus is cut from just before the cursor, where typed or pasted text ends, so the older
  // text survives. With 65 characters and the cursor at 40, characters 35 to 39 go and the cursor
  // returns to 35. With the cursor at 3 the start would be -2, so it is held at 0 and the first
  // five go.
  const int from = std::max(0, cursorAt - length + 60);
  QString kept = text;
  kept.remove(from, length - 60);
  // setPlainText emits textChanged and so calls this slot again; the flag makes that inner call
  // return at once.
  m_suppressed = true;
  setPlainText(kept);
  // setPlainText has put the cursor at the start, so it is moved back to the cut.
  QTextCursor cursor = textCursor();
  cursor.setPosition(std::min(from, kept.size()));
  setTextCursor(cursor);
  m_suppressed = false;
}
