#include "tests/support/visible_controls_qt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QWidget>

namespace aro::test {
namespace {

// Controls smaller than this (zero-sized handles, hidden hit areas) show
// nothing by design.
constexpr int kTinySide = 4;

bool shownIn(const QWidget* widget, const QWidget* window) {
  if (!widget->isVisibleTo(window) || widget->width() < kTinySide || widget->height() < kTinySide)
    return false;
  const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
  if (!inWindow.intersects(window->rect())) return false;
  // A control under another widget (a page laid over it) is not seen.
  const QWidget* top = window->childAt(widget->mapTo(window, widget->rect().center()));
  return !top || top == widget || widget->isAncestorOf(top);
}

bool uniform(const QImage& image) {
  if (image.isNull()) return true;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return false;
  return true;
}

QString plainText(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

// The room a check box or radio button leaves its text.
int indicatorRoom(const QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
  const QStyle* style = button->style();
  return style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                            &option, button) +
         style->pixelMetric(
             radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, &option,
             button);
}

// A push button without words or icon that looks exactly like an empty
// button of its kind shows nothing: its style gave it no picture.
bool bareFace(QAbstractButton* button) {
  auto* push = qobject_cast<QPushButton*>(button);
  if (!push || push->metaObject() != &QPushButton::staticMetaObject) return false;
  if (!push->text().trimmed().isEmpty() || !push->icon().isNull()) return false;
  QPushButton probe(push->parentWidget());
  probe.setFlat(push->isFlat());
  probe.setCheckable(push->isCheckable());
  probe.setChecked(push->isChecked());
  probe.resize(push->size());
  probe.ensurePolished();
  return probe.grab().toImage() == push->grab().toImage();
}

}  // namespace

QString describeWidget(const QWidget* widget) {
  QString text;
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) text = plainText(label->text());
  QString line =
      QStringLiteral("%1 (%2) '%3' %4x%5")
          .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text)
          .arg(widget->width())
          .arg(widget->height());
  for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (up->objectName().isEmpty()) continue;
    line += QStringLiteral(" in %1").arg(up->objectName());
    break;
  }
  return line;
}

QStringList blankControls(QWidget* window) {
  QStringList faults;
  if (!window) return faults;
  const QImage screen = window->grab().toImage();
  const auto flat = [&](const QWidget* widget) {
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()) & window->rect();
    return uniform(screen.copy(area));
  };
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!shownIn(button, window)) continue;
    if (flat(button) || bareFace(button)) faults << describeWidget(button);
  }
  // A label that has words or a picture to show but whose area is one
  // colour: words in the colour of their ground, a picture that did not
  // load. (An empty label is a spacer or a ground by design; words made
  // transparent are hidden on purpose.)
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!shownIn(label, window)) continue;
    const bool words = !plainText(label->text()).trimmed().isEmpty() &&
                       label->palette().color(label->foregroundRole()).alpha() != 0;
    const bool picture = !label->pixmap(Qt::ReturnByValue).isNull();
    if ((words || picture) && flat(label)) faults << describeWidget(label);
  }
  return faults;
}

QStringList clippedTexts(QWidget* window) {
  QStringList faults;
  if (!window) return faults;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!shownIn(widget, window)) continue;
    widget->ensurePolished();
    // Words in a transparent colour are not shown (a style sheet hid them).
    if (widget->palette().color(widget->foregroundRole()).alpha() == 0) continue;
    const QFontMetrics metrics = widget->fontMetrics();
    QString text;
    // Where the words are laid out, and the part of the widget they must
    // stay in (painting is clipped to the widget).
    QRect room;
    int flags = Qt::AlignCenter;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->wordWrap() || !label->pixmap(Qt::ReturnByValue).isNull()) continue;
      text = plainText(label->text());
      const int margin = label->margin();
      room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
      flags = static_cast<int>(label->alignment());
      if (label->indent() > 0 && (flags & Qt::AlignLeft))
        room.setLeft(room.left() + label->indent());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text();
      room = button->rect();
      if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        room.setLeft(indicatorRoom(button));
        flags = Qt::AlignLeft | Qt::AlignVCenter;
      }
    } else {
      continue;
    }
    text.remove(QLatin1Char('&'));
    // Leading and trailing blanks only place the words; they may be cut.
    text = text.trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('\n'))) continue;
    const QRect line = metrics.boundingRect(room, flags | Qt::TextSingleLine, text);
    const QRect ink =
        metrics.tightBoundingRect(text).translated(line.left(), line.top() + metrics.ascent());
    const bool tooWide = metrics.horizontalAdvance(text) > room.width();
    const bool cutOff = ink.top() < -1 || ink.bottom() > widget->height();
    if (tooWide || cutOff)
      faults << QStringLiteral("%1 needs %2x%3")
                    .arg(describeWidget(widget))
                    .arg(metrics.horizontalAdvance(text))
                    .arg(ink.height());
  }
  return faults;
}

}  // namespace aro::test
