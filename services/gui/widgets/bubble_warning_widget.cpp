#include "services/gui/widgets/bubble_warning_widget.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>

#include "services/gui/widgets/skin_paths.h"

namespace {
const char* const kLabelStyle = "QLabel { color:white; font-size:12px;}";

// The bubble of one line of words, and its margins around the words.
constexpr int kOneLineHeight = 42;
constexpr int kMargins = 42;

// A rectangle from its first to its last pixel, both included.
QRect span(int x0, int y0, int x1, int y1) { return QRect(QPoint(x0, y0), QPoint(x1, y1)); }
}  // namespace

BubbleWarningWidget::BubbleWarningWidget(QWidget* parent)
    : QWidget(parent), m_background(skinFile("res/frame/misc/red_tips_bg.png")), m_label(this) {
  setUp();
}

BubbleWarningWidget::BubbleWarningWidget(QWidget* parent, const QPixmap& background)
    : QWidget(parent), m_background(background), m_label(this) {
  setUp();
}

void BubbleWarningWidget::setUp() {
  setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
  resize(100, kOneLineHeight);
  m_arrowOffset = 40;
  m_label.setStyleSheet(kLabelStyle);
  m_label.setWordWrap(true);
  m_label.setText(QString());
  m_label.raise();
  hide();
}

void BubbleWarningWidget::showWarning(const QString& text, const QString& styleSheet,
                                      int maxWidth) {
  if (!styleSheet.isEmpty()) m_label.setStyleSheet(styleSheet);
  m_label.ensurePolished();
  // The label wraps words: a width of the rounded advance can fall short
  // of the laid-out line by a fraction and push the last word onto a line
  // the bubble has no room for.
  const QFontMetricsF metrics(m_label.font());
  int w = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 1;
  int h = kOneLineHeight;
  if (maxWidth > kMargins && w > maxWidth - kMargins) {
    w = maxWidth - kMargins;
    const QRectF lines =
        metrics.boundingRect(QRectF(0, 0, w, 10000), Qt::AlignLeft | Qt::TextWordWrap, text);
    h = std::max(kOneLineHeight, static_cast<int>(std::ceil(lines.height())) + 24);
  }
  resize(w + kMargins, h);
  m_label.setText(text);
  m_label.resize(w, h - 24);
  placeLabel();
  m_label.raise();
}

void BubbleWarningWidget::placeLabel() { m_label.move(21, m_pointsUp ? 11 : 13); }

void BubbleWarningWidget::pointTo(int x, int y) {
  m_anchorX = x;
  m_anchorY = y;
  m_pointsUp = false;
  placeLabel();
  move(x - m_arrowOffset, y - height());
  update();
}

void BubbleWarningWidget::pointUpTo(int x, int y) {
  m_anchorX = x;
  m_anchorY = y;
  m_pointsUp = true;
  placeLabel();
  move(x - m_arrowOffset, y);
  update();
}

void BubbleWarningWidget::setBackground(const QPixmap& background) {
  m_background = background;
  update();
}

void BubbleWarningWidget::setBubbleSize(const QSize& size, int inset) {
  resize(size);
  m_label.resize(size.width() - inset - 26, size.height() - 24);
  m_label.move(inset / 2 + 13, 13);
}

void BubbleWarningWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  if (m_background.isNull()) return;

  const QPixmap& p = m_background;
  const int pw = p.width();
  const int ph = p.height();
  const int w = width();
  const int h = height();
  const int a = m_arrowOffset;
  auto piece = [&](const QRect& to, const QRect& from) { painter.drawPixmap(to, p, from); };
  // The arrow's strip is the picture's bottom one: pointing up, the bubble
  // is the picture upside down.
  if (m_pointsUp) {
    painter.translate(0, h);
    painter.scale(1, -1);
  }

  piece(span(0, 0, 12, 12), span(0, 0, 12, 12));
  piece(span(13, 0, w - 14, 12), span(13, 0, pw - 14, 12));
  piece(span(w - 13, 0, w - 1, 12), span(pw - 13, 0, pw - 1, 12));

  // Bottom strip, 11 pixels high, with the arrow at the offset.
  piece(span(0, h - 11, 12, h - 1), span(0, ph - 11, 12, ph - 1));
  piece(span(13, h - 11, a - 7, h - 1), span(13, ph - 11, 17, ph - 1));
  piece(span(a - 6, h - 11, a + 5, h - 1), span(18, ph - 11, 29, ph - 1));
  piece(span(a + 6, h - 11, w - 14, h - 1), span(30, ph - 11, 34, ph - 1));
  piece(span(w - 13, h - 11, w - 1, h - 1), span(pw - 13, ph - 11, pw - 1, ph - 1));

  piece(span(0, 13, 12, h - 12), span(0, 13, 12, ph - 12));
  piece(span(w - 13, 13, w - 1, h - 12), span(pw - 13, 13, pw - 1, ph - 12));
  piece(span(13, 13, w - 14, h - 12), span(13, 13, pw - 14, ph - 12));
}
