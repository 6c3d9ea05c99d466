/*
 * Provides the upload lists' table: a view with row hover and check boxes, its header and
 * scrollbar, the model, sortable items and the painting delegates. Check marks live in the model,
 * in column 0 under UploadRoleCheck, and the view, the header update and checkedRows() all go
 * through that one place. Mouse events change the checks and the hover row first and then emit
 * signalCurrentItemIndex, so receivers find the new state. The hover row is kept in both the view
 * and the model, and the free setHoverRow() keeps the two in step.
 */
#include "services/gui/upload/upload_table_kit.h"

#include <QApplication>
#include <QBrush>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolTip>

#include "services/gui/widgets/skin_paths.h"

namespace {

// A row that has no check value yet reads as unchecked, because an empty QVariant converts to
// false.
bool rowChecked(const QAbstractItemModel* model, int row) {
  return model->index(row, 0).data(UploadRoleCheck).toBool();
}

void setRowChecked(QAbstractItemModel* model, int row, bool checked) {
  model->setData(model->index(row, 0), checked, UploadRoleCheck);
}

QStyleOptionViewItem withoutFocus(const QStyleOptionViewItem& option, const QModelIndex& index) {
  // The option arrives const, so the focus flag is cleared in a copy; without that the style could
  // draw a focus frame around the current cell.
  QStyleOptionViewItem copy(option);
  copy.state &= ~QStyle::State_HasFocus;
  copy.palette.setColor(QPalette::Window, qvariant_cast<QColor>(index.data(UploadRoleBackground)));
  return copy;
}

}  // namespace

// --- QNewUploadTableview ---

QNewUploadTableview::QNewUploadTableview(QWidget* parent) : QTableView(parent) {
  // Without tracking, move events come only while a button is held, and the hover row would not
  // follow the pointer.
  setMouseTracking(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setShowGrid(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
  verticalHeader()->hide();
  // The default section size sets the row height even though the vertical header is hidden.
  verticalHeader()->setDefaultSectionSize(62);
  setAlternatingRowColors(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new QCustomizeScrollbar(this));
}

QNewUploadTableview::~QNewUploadTableview() = default;

void QNewUploadTableview::mouseMoveEvent(QMouseEvent* event) {
  QTableView::mouseMoveEvent(event);
  const QModelIndex index = indexAt(event->pos());
  // Over the empty area below the last row the index is invalid, and -1 clears the hover.
  setHoverRow(this, index.isValid() ? index.row() : -1);
  // Hidden before the signal goes out, so a tip that a receiver shows in answer to it is not taken
  // away again.
  QToolTip::hideText();
  emit signalCurrentItemIndex(index, TableMouseMoved);
}

void QNewUploadTableview::leaveEvent(QEvent* event) {
  QTableView::leaveEvent(event);
  // No further move event comes once the pointer is outside, so the highlight has to be cleared
  // here.
  setHoverRow(this, -1);
  emit signalCurrentItemIndex(QModelIndex(), TableMouseLeft);
}

void QNewUploadTableview::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  const QModelIndex index = indexAt(event->pos());
  QAbstractItemModel* m = model();
  if (index.isValid() && m) {
    const int row = index.row();
    // Column 0 toggles its own row and leaves the others alone. A click in another column checks
    // its row and clears the rest, unless the clicked cell carries UploadRoleKeepChecks. With rows
    // 1 and 3 checked, a click on row 2 leaves only 2 checked, or 1, 2 and 3 with that role set.
    if (index.column() == 0) {
      setRowChecked(m, row, !rowChecked(m, row));
    } else {
      if (!index.data(UploadRoleKeepChecks).toBool()) {
        for (int r = 0; r < m->rowCount(); ++r) setRowChecked(m, r, false);
      }
      setRowChecked(m, row, true);
    }
    if (m_autoHeaderCheck) updateHeaderCheckState(this);
  }
  // Sent for clicks on the empty area too, so receivers must expect an invalid index.
  emit signalCurrentItemIndex(index, TableMouseReleased);
}

// --- QCheckHeaderView ---

QCheckHeaderView::QCheckHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setStretchLastSection(true);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QCheckHeaderView::~QCheckHeaderView() = default;

// Changes only the header's own mark; the rows in the model are not touched.
void QCheckHeaderView::setChecked(bool checked) {
  m_checked = checked;
  viewport()->update();
}

void QCheckHeaderView::mousePressEvent(QMouseEvent* event) {
  // Toggled before the base class handles the press, so a slot on its sectionPressed signal
  // already reads the new state through the header.
  if (logicalIndexAt(event->pos()) == 0) setChecked(!m_checked);
  QHeaderView::mousePressEvent(event);
}

void QCheckHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The base painting may change the painter's pen, font or clipping; restoring keeps that away
  // from the check picture drawn afterwards.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != 0) return;
  const QPixmap picture(skinFile(m_checked ? "res/works/button/ck_checked_gray.png"
                                           : "res/works/button/ck_uncheck_gray.png"));
  if (picture.isNull()) return;
  // Centred, then moved 3 pixels right: a 16-pixel picture in a 40-pixel section starts at left +
  // 12 + 3 = 15.
  const int x = rect.left() + (rect.width() - picture.width()) / 2 + 3;
  const int y = rect.top() + (rect.height() - picture.height()) / 2;
  painter->drawPixmap(x, y, picture);
}

// --- QCustomizeScrollbar ---

QCustomizeScrollbar::QCustomizeScrollbar(QWidget* parent) : QScrollBar(parent) {
  // The arrow buttons get a height of 0, so the handle's track takes up the whole length of the
  // bar. The rules cover only the vertical direction.
  setStyleSheet(skinSheet(
      "QScrollBar:vertical{width:10px;background:#F1F1F1;padding-top:0px;padding-bottom:0px;}"
      "QScrollBar::handle:vertical{width:8px;background:#C5D1DF;border-radius:2px;}"
      "QScrollBar::handle:vertical:hover{background:#889EB8;}"
      "QScrollBar::handle:vertical:pressed{background:#889EB8;}"
      "QScrollBar::sub-line:vertical{height:0px;width:10px;border-image:url(res/frame/scrollbar/"
      "up.png);subcontrol-position:top;}"
      "QScrollBar::add-line:vertical{height:0px;width:10px;border-image:url(res/frame/scrollbar/"
      "down.png);subcontrol-position:bottom;}"
      "QScrollBar::add-page:vertical{background:rgb(240, 240, 240);}"
      "QScrollBar::sub-page:vertical{background:rgb(240, 240, 240);}"));
}

// --- QNewUploadMode ---

QNewUploadMode::QNewUploadMode(QObject* parent, int lowStyle)
    : QStandardItemModel(parent),
      m_lowStyle(lowStyle),
      m_hoverPicture(
          skinFile(lowStyle == 0 ? "res/works/item_high.png" : "res/works/item_low.png")) {}

QVariant QNewUploadMode::data(const QModelIndex& index, int role) const {
  // The hover picture is substituted on reading and never stored in the items, so moving the hover
  // changes no data and emits no dataChanged. The repaint has to be requested separately, which
  // the free setHoverRow() does.
  if (role == UploadRoleBackground && index.isValid() && index.row() == m_hoverRow)
    return QBrush(m_hoverPicture);
  return QStandardItemModel::data(index, role);
}

// --- items ---

QNumberListStandardItem::QNumberListStandardItem(const QString& text, int alignment)
    : QStandardItem(text) {
  setTextAlignment(static_cast<Qt::Alignment>(alignment));
}

// Compares the numbers under UploadRoleSortValue, not the shown text: 9 sorts before 10, where
// text would put "10" first. If the other item has no number there, the base class comparison
// decides.
bool QNumberListStandardItem::operator<(const QStandardItem& other) const {
  bool ok = false;
  const double theirs = other.data(UploadRoleSortValue).toDouble(&ok);
  if (!ok) return QStandardItem::operator<(other);
  return theirs > data(UploadRoleSortValue).toDouble();
}

QUploadListStandardItem::QUploadListStandardItem(const QString& text, int alignment)
    : QStandardItem(text) {
  setTextAlignment(static_cast<Qt::Alignment>(alignment));
}

QUploadListStandardItem::QUploadListStandardItem(const QIcon& icon, const QString& text)
    : QStandardItem(icon, text) {}

// --- delegates ---

QNoFocusRowDelegate::QNoFocusRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void QNoFocusRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, withoutFocus(option, index), index);
}

QStateRowDelegate::QStateRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Some keys share a picture: "limited" looks like "normal", and "fail" like "error". Any key not
// in the table, the empty one included, gets processing.png.
QString QStateRowDelegate::statePicture(const QString& key) {
  static const QHash<QString, QString> pictures = {
      {"normal", "normal.png"},     {"limited", "normal.png"},  {"encoding", "encoding.png"},
      {"checking", "checking.png"}, {"blocked", "blocked.png"}, {"uploading", "uploading.png"},
      {"pause", "paused.png"},      {"queue", "wait.png"},      {"hashing", "hashing.png"},
      {"error", "error.png"},       {"fail", "error.png"},      {"repeated", "repeated.png"},
  };
  return "res/upload/upload_state/" + pictures.value(key, "processing.png");
}

void QStateRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, withoutFocus(option, index), index);
  // Only column 1 shows the state. Its picture is drawn after the base painting, so it lies on top
  // of the background and any text.
  if (index.column() != 1) return;
  const QPixmap picture(skinFile(statePicture(index.data(UploadRoleStateKey).toString())));
  if (picture.isNull()) return;
  QApplication::style()->drawItemPixmap(painter, option.rect, Qt::AlignCenter, picture);
}

// --- free operations ---

void setHoverRow(QNewUploadTableview* view, int row) {
  if (!view) return;
  QAbstractItemModel* m = view->model();
  // The model learns the new row before the repaints are requested, so the cells are drawn with
  // the new background. Another kind of model fails the cast, and the view alone then keeps the
  // row.
  if (auto* upload = qobject_cast<QNewUploadMode*>(m)) upload->setHoverRow(row);
  if (m) {
    // Read before the view's value is replaced at the end, because the old row must be repainted
    // to lose its highlight. Going from row 2 to 5 updates both; going from 2 to -1 updates only
    // row 2.
    const int old = view->hoverRow();
    for (int c = m->columnCount() - 1; c >= 0; --c) {
      if (old >= 0) view->update(m->index(old, c));
      if (row >= 0) view->update(m->index(row, c));
    }
  }
  view->setHoverRowValue(row);
}

void updateHeaderCheckState(QTableView* view) {
  if (!view || !view->model()) return;
  auto* header = qobject_cast<QCheckHeaderView*>(view->horizontalHeader());
  if (!header) return;
  const QAbstractItemModel* m = view->model();
  // An empty table counts as not all checked, so the header mark goes off; otherwise the loop ends
  // at the first unchecked row.
  bool all = m->rowCount() > 0;
  for (int r = 0; all && r < m->rowCount(); ++r) all = rowChecked(m, r);
  header->setChecked(all);
}

QList<QPair<int, QString>> checkedRows(const QTableView* view) {
  QList<QPair<int, QString>> rows;
  if (!view || !view->model()) return rows;
  const QAbstractItemModel* m = view->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    if (!rowChecked(m, r)) continue;
    // The name comes from column 2 under UploadRoleRowName. Rows are appended in ascending order,
    // the order removeSelectedRows() needs.
    rows.append(qMakePair(r, m->index(r, 2).data(UploadRoleRowName).toString()));
  }
  return rows;
}

void removeSelectedRows(QTableView* view, const QList<int>& rows) {
  if (!view || !view->model() || rows.isEmpty()) return;
  QAbstractItemModel* m = view->model();
  int removed = 0;
  for (int row : rows) {
    // The rows must be ascending and without duplicates, since each removal moves the later rows
    // up by one. For 1, 3, 4 the calls remove 1, then 3 - 1 = 2, then 4 - 2 = 2. A removal that
    // fails is not counted, so the shift stays right for the rows after it.
    if (m->removeRow(row - removed)) ++removed;
  }
  // The header mark is cleared only once the table is empty; while rows remain it stays as it was.
  if (m->rowCount() > 0) return;
  if (auto* header = qobject_cast<QCheckHeaderView*>(view->horizontalHeader()))
    header->setChecked(false);
}
