/*
 * Draws a time text over a bubble picture that adapts to the widget's width. formatPlayTime and
 * clearText change the stored text and ask for a repaint; paintEvent then lays the picture down in
 * five pieces with the text on top. Without a usable picture the text is still drawn.
 */
#include "services/gui/widgets/qtime_show_window.h"

#include <QPainter>

#include "services/gui/widgets/skin_paths.h"

namespace {

QString two(qint64 n) { return QString::number(n).rightJustified(2, '0'); }

// A rectangle from its first to its last pixel.
QRect span(int x0, int y0, int x1, int y1) { return QRect(QPoint(x0, y0), QPoint(x1, y1)); }

}  // namespace

QTimeShowWindow::QTimeShowWindow(QWidget* parent)
    : QWidget(parent), m_background(skinFile("res/frame/misc/white_tips_bg.png")) {
  resize(80, m_background.height());
}

void QTimeShowWindow::formatPlayTime(qint64 us) {
  const qint64 s = us / 1000000;
  // 3725 seconds gives "01:02:05", while 65 seconds gives "01:05".
  if (s / 3600 > 0)
    m_text = two(s / 3600) + ':' + two(s % 3600 / 60) + ':' + two(s % 60);
  else
    m_text = two(s % 3600 / 60) + ':' + two(s % 60);
  update();
}

void QTimeShowWindow::clearText() {
  m_text.clear();
  update();
}

void QTimeShowWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap& p = m_background;
  const int pw = p.width();
  const int ph = p.height();
  const int w = width();
  const int h = height();
  if (!p.isNull() && pw > 30) {
    // Two 13-pixel caps and two 2-pixel strips take 30 source pixels. An 80-pixel picture leaves a
    // middle of 50; in a 120-pixel widget it covers 35 to 84, and the strips stretch over 13 to 34
    // and 85 to 106.
    const int c = pw - 30;
    const int half = c / 2;
    const int bottom = h - 1;
    const int src = ph - 1;
    painter.drawPixmap(span(0, 0, 12, bottom), p, span(0, 0, 12, src));
    painter.drawPixmap(span(13, 0, w / 2 - half - 1, bottom), p, span(13, 0, 14, src));
    painter.drawPixmap(span(w / 2 - half, 0, w / 2 - half + c - 1, bottom), p,
                       span(pw / 2 - half, 0, pw / 2 - half + c - 1, src));
    painter.drawPixmap(span(w / 2 + half, 0, w - 14, bottom), p,
                       span(pw / 2 + half, 0, pw / 2 + half + 1, src));
    painter.drawPixmap(span(w - 13, 0, w - 1, bottom), p, span(pw - 13, 0, pw - 1, src));
  }
  painter.setFont(QFont(QStringLiteral("verdana")));
  painter.setPen(QColor(153, 153, 153));
  painter.drawText(rect(), Qt::AlignCenter, m_text);
}
