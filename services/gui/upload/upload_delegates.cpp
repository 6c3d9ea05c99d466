/*
 * Paints and handles clicks for cells of item tables: check marks, progress bars and start/stop,
 * edit and delete buttons. Nothing here keeps a widget per cell; paint() reads the value from the
 * model's roles and draws it, and editorEvent() works out the same rectangles again to find what
 * was hit. A click or key is answered with setData() on the model, so the model has to act on the
 * value written and then report the change before the cell looks different. Cells outside a
 * delegate's own columns fall back to the Qt base class.
 */
#include "services/gui/upload/upload_delegates.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>

#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// Also the distance from one button to the next in ButtonDelegate, so the buttons touch without a
// gap.
constexpr int kButtonSide = 30;
constexpr int kIconSide = 26;

// Works on a copy because the view's option is const. With the focus bit cleared the base class
// draws no focus frame; selection and the other state bits stay as the view set them.
QStyleOptionViewItem withoutFocus(const QStyleOptionViewItem& option) {
  QStyleOptionViewItem copy(option);
  copy.state &= ~QStyle::State_HasFocus;
  return copy;
}

QPixmap picture(const char* path) { return QPixmap(skinFile(path)); }

// The style draws a picture of a button, with no widget behind it. Clicks therefore have to be
// matched by hand against the same rectangle.
void drawButton(QPainter* painter, const QRect& rect, const QString& icon) {
  QStyleOptionButton button;
  button.rect = rect;
  button.state = QStyle::State_Enabled;
  button.icon = QIcon(skinFile(icon));
  button.iconSize = QSize(kIconSide, kIconSide);
  QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

}  // namespace

// --- TitleItemDelegate ---

TitleItemDelegate::TitleItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TitleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, withoutFocus(option), index);
}

// --- CheckBoxDelegate ---

CheckBoxDelegate::CheckBoxDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Only the size of the indicator is taken from the style; its position is replaced. A 13 x 13
// indicator in a 100 x 30 cell at the origin lands at (43, 8).
QRect CheckBoxDelegate::checkRect(const QRect& cell) {
  QStyleOptionButton probe;
  const QRect indicator =
      QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &probe, nullptr);
  QRect rect(QPoint(0, 0), indicator.size());
  rect.moveCenter(cell.center());
  return rect;
}

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The base class goes first: its background would otherwise cover the mark.
  QStyledItemDelegate::paint(painter, withoutFocus(option), index);
  if (index.column() != 0) return;
  const QPixmap mark =
      picture(index.data(Qt::UserRole).toBool() ? "res/works/button/ck_checked_gray.png"
                                                : "res/works/button/ck_uncheck_gray.png");
  const QRect rect = checkRect(option.rect);
  // The picture is drawn in its own size, so only the rectangle's left and top count here.
  painter->drawPixmap(rect.left(), rect.top() - 2, mark);
}

// In column 0 the Space and Select keys flip the value. Other keys return false, which leaves them
// to the view, and a mouse press goes to the base class. A mouse release or double click is not
// handled here.
bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (index.column() != 0) return QStyledItemDelegate::editorEvent(event, model, option, index);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
    // The delegate keeps no check state: the model has to accept a bool under Qt::UserRole, and
    // its answer tells the view whether the key was used.
    return model->setData(index, !index.data(Qt::UserRole).toBool(), Qt::UserRole);
  }
  if (event->type() == QEvent::MouseButtonPress)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  return false;
}

// --- ProgressBarDelegate ---

ProgressBarDelegate::ProgressBarDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_pen(QBrush(QColor(241, 241, 241, 255)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin) {}

// Dividing by 1000.0 keeps the tenth that an integer division would drop, and the 'g' format
// leaves out trailing zeros: 500 gives "50%", 1000 gives "100%".
QString ProgressBarDelegate::progressText(int perMille) {
  return QString("%1%").arg(QString::number(perMille * 100 / 1000.0, 'g'));
}

// In a cell 30 high with its top at 60 the bar starts at 60 + 15 - 7 = 68, leaving 8 pixels above
// and below.
QRect ProgressBarDelegate::progressRect(const QRect& cell) {
  return QRect(cell.left(), cell.top() + cell.height() / 2 - 7, cell.width(), 14);
}

void ProgressBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, withoutFocus(option), index);
  if (index.column() != 4) return;
  const int value = index.data(Qt::UserRole).toInt();
  // A temporary bar that is never shown; it lends its style sheet drawing to the cell and goes at
  // the end of the call.
  QProgressBar bar;
  bar.setRange(0, 1000);
  bar.setValue(value);
  // The finished text replaces Qt's default format, which shows whole percents only.
  bar.setFormat(progressText(value));
  bar.setStyleSheet(
      "QProgressBar { background-color:#c4d7e9; border: 0px solid gray; border-radius: 2px;  "
      "text-align: center; height:14px}"
      "QProgressBar::chunk { background-color:#87a9cb; width: 14px;}");
  const QRect rect = progressRect(option.rect);
  bar.resize(rect.size());
  // The bar renders at the painter's origin, so the origin is moved to the cell. The view uses the
  // same painter for further cells, hence save and restore.
  painter->save();
  painter->translate(rect.topLeft());
  bar.render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  painter->restore();
}

// --- ButtonDelegate ---

ButtonDelegate::ButtonDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The first button is the centred one and the other two follow to its right. In a cell 150 wide
// they start at 60, 90 and 120; a narrower cell cannot hold the third.
QRect ButtonDelegate::buttonRect(const QRect& cell) {
  QRect rect(0, 0, kButtonSide, kButtonSide);
  rect.moveCenter(cell.center());
  return rect;
}

void ButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  if (index.column() != 4) {
    QStyledItemDelegate::paint(painter, withoutFocus(option), index);
    return;
  }
  QRect rect = buttonRect(option.rect);
  drawButton(
      painter, rect,
      index.data(Qt::DisplayRole).toInt() == 1 ? "res/upload/stop.png" : "res/upload/start.png");
  rect.translate(kButtonSide, 0);
  drawButton(painter, rect, "res/upload/edit.png");
  rect.translate(kButtonSide, 0);
  drawButton(painter, rect, "res/upload/delete.png");
}

// Reports the click as a number written to the cell: 0 or 1 for start/stop, 3 for edit, 5 for a
// confirmed and 6 for a declined delete. The model's setData() has to tell these commands from an
// ordinary value.
bool ButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (index.column() != 4 || event->type() != QEvent::MouseButtonRelease)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  // Has to walk the rectangles in the order and with the step that paint() uses, or clicks would
  // hit a different button than the one seen.
  QRect rect = buttonRect(option.rect);
  if (rect.contains(mouse->pos()))
    return model->setData(index, index.data(Qt::DisplayRole).toInt() != 0 ? 0 : 1, Qt::EditRole);
  rect.translate(kButtonSide, 0);
  if (rect.contains(mouse->pos())) return model->setData(index, 3, Qt::EditRole);
  rect.translate(kButtonSide, 0);
  if (!rect.contains(mouse->pos())) return false;
  // The question is asked before the model hears of the click; an answer other than 1 is still
  // passed on, as 6.
  const int answer = upload_runners::askWarning(
      nullptr, QString::fromUtf8("视频将在Pallo网被永久删除，您确定删除吗？"), true);
  return model->setData(index, answer == 1 ? 5 : 6, Qt::EditRole);
}

// --- PushButtonDelegate ---

PushButtonDelegate::PushButtonDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void PushButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  if (index.column() != 5) {
    QStyledItemDelegate::paint(painter, withoutFocus(option), index);
    return;
  }
  drawButton(painter, ButtonDelegate::buttonRect(option.rect),
             index.data(Qt::DisplayRole).toBool() ? "res/upload/stop.png" : "res/upload/start.png");
}

// The whole cell reacts, not just the drawn button, and on the press rather than on the release as
// in ButtonDelegate.
bool PushButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem&, const QModelIndex& index) {
  if (index.column() != 5 || event->type() != QEvent::MouseButtonPress) return false;
  return model->setData(index, !index.data(Qt::DisplayRole).toBool(), Qt::EditRole);
}

// In column 5 an editor fills the cell; elsewhere the base class places it.
void PushButtonDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  if (index.column() == 5) {
    editor->setGeometry(option.rect);
    return;
  }
  QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// --- PixmapDelegate ---

PixmapDelegate::PixmapDelegate(QObject* parent)
    : QItemDelegate(parent),
      m_favourite(picture("res/upload/favourite.png")),
      m_noFavourite(picture("res/upload/no-favourite.png")),
      m_video(picture("res/upload/Video1.png")),
      m_start(picture("res/upload/start.png")),
      m_stop(picture("res/upload/stop.png")),
      m_edit(picture("res/upload/edit.png")),
      m_delete(picture("res/upload/delete.png")) {}

void PixmapDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const QStyleOptionViewItem plain = withoutFocus(option);
  const QRect cell = option.rect;
  // Columns 1 and 2 are drawn entirely here, without the base class.
  if (index.column() == 1) {
    const int y = cell.top() + (cell.height() - m_video.height()) / 2;
    painter->drawPixmap(cell.left(), y, m_video);
    // The text begins 15 pixels after the picture, and the width shrinks by the same amount to
    // keep the right edge in the cell: a picture 24 wide moves the text by 39.
    const QRect text(cell.left() + m_video.width() + 15, cell.top(),
                     cell.width() - m_video.width() - 15, cell.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    return;
  }
  if (index.column() == 2) {
    // Any check state other than 0 counts as running and shows the stop picture.
    const QPixmap& state = index.data(Qt::CheckStateRole).toBool() ? m_stop : m_start;
    QApplication::style()->drawItemPixmap(painter, cell, Qt::AlignCenter, state);
    return;
  }
  QItemDelegate::paint(painter, plain, index);
}
