#pragma once
// The kit the upload tables are built from: a table view that follows the
// mouse and keeps per-row check marks, a header with a check box in its
// first section, a model that paints the hovered row, two item kinds and
// two delegates. Pages choose their columns; the kit fixes column 0 (check
// mark), column 1 (state icon) and column 2 (the row's name as tool tip).
// UI thread only.

#include <QHeaderView>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

// Item-data roles the pages and the kit agree on.
enum UploadTableRole : int {
  UploadRoleCheck = Qt::UserRole,             // column 0: bool
  UploadRoleStateKey = Qt::UserRole + 1,      // column 1: state key text
  UploadRoleKeepChecks = Qt::UserRole + 3,    // any cell: a click keeps the other marks
  UploadRoleSortValue = Qt::UserRole + 6,     // any cell: numeric sort value
  UploadRoleRowName = Qt::ToolTipRole,        // column 2: the row's name
  UploadRoleBackground = Qt::BackgroundRole,  // any cell: background colour
};

// What signalCurrentItemIndex reports.
enum UploadTableMouse : int { TableMouseMoved = 0, TableMouseReleased = 1, TableMouseLeft = 2 };

class QNewUploadTableview : public QTableView {
  Q_OBJECT
 public:
  explicit QNewUploadTableview(QWidget* parent = nullptr);
  ~QNewUploadTableview() override;

  int hoverRow() const { return m_hoverRow; }
  void setHoverRowValue(int row) { m_hoverRow = row; }
  bool autoHeaderCheck() const { return m_autoHeaderCheck; }
  void setAutoHeaderCheck(bool on) { m_autoHeaderCheck = on; }

 signals:
  void signalCurrentItemIndex(const QModelIndex& index, int mouse);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int m_hoverRow = -1;
  bool m_autoHeaderCheck = true;
};

class QCheckHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  explicit QCheckHeaderView(QWidget* parent = nullptr);
  ~QCheckHeaderView() override;

  bool isChecked() const { return m_checked; }
  void setChecked(bool checked);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  bool m_checked = false;
};

class QCustomizeScrollbar : public QScrollBar {
  Q_OBJECT
 public:
  explicit QCustomizeScrollbar(QWidget* parent = nullptr);
};

class QNewUploadMode : public QStandardItemModel {
  Q_OBJECT
 public:
  // lowStyle 0 paints the hovered row with "res/works/item_high.png", any
  // other value with "res/works/item_low.png".
  QNewUploadMode(QObject* parent, int lowStyle);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  int hoverRow() const { return m_hoverRow; }
  void setHoverRow(int row) { m_hoverRow = row; }
  int lowStyle() const { return m_lowStyle; }

 private:
  int m_lowStyle;
  QPixmap m_hoverPicture;
  int m_hoverRow = -1;
};

// A cell that sorts by its UploadRoleSortValue as a number.
class QNumberListStandardItem : public QStandardItem {
 public:
  QNumberListStandardItem(const QString& text, int alignment);
  bool operator<(const QStandardItem& other) const override;
};

class QUploadListStandardItem : public QStandardItem {
 public:
  QUploadListStandardItem(const QString& text, int alignment);
  QUploadListStandardItem(const QIcon& icon, const QString& text);
};

// Paints without a focus frame, on the cell's background colour.
class QNoFocusRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit QNoFocusRowDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// The same, and in column 1 the picture of the row's state key.
class QStateRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit QStateRowDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The picture's path (relative to the program) for a state key.
  static QString statePicture(const QString& key);
};

// Stores row as hovered in the view and its QNewUploadMode and repaints the
// old and the new row.
void setHoverRow(QNewUploadTableview* view, int row);
// Sets the header's check box when every row is checked.
void updateHeaderCheckState(QTableView* view);
// (row number, UploadRoleRowName of column 2) of every checked row, in row order.
QList<QPair<int, QString>> checkedRows(const QTableView* view);
// Removes the rows (ascending numbers as they stand before the call).
void removeSelectedRows(QTableView* view, const QList<int>& rows);
