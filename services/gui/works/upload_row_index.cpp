#include "services/gui/works/upload_row_index.h"

#include <QStandardItemModel>

UploadRowIndex::UploadRowIndex(QObject* parent) : QObject(parent) {}

void UploadRowIndex::follow(QStandardItemModel* model) {
  if (m_model) disconnect(m_model, nullptr, this, nullptr);
  m_model = model;
  drop();
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) return;
            // Rows added at the end leave every other row where it was.
            if (last == m_model->rowCount() - 1)
              takeIn(first, last);
            else
              drop();
          });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
            if (top_left.parent().isValid()) return;
            if (top_left.column() <= ID_COLUMN && ID_COLUMN <= bottom_right.column())
              takeIn(top_left.row(), bottom_right.row());
          });
  connect(model, &QAbstractItemModel::rowsRemoved, this, &UploadRowIndex::drop);
  connect(model, &QAbstractItemModel::rowsMoved, this, &UploadRowIndex::drop);
  // A replaced cell (setItem) also says the layout changed, without a hint,
  // and then that its data changed, which takes the new id in; the rows
  // stay where they were, and an id the cell no longer reads is caught
  // when it is looked up. Dropping the index there made a load, which
  // sets its cells one by one and looks up each task first, walk the
  // whole table once per task. A sort, or any other change that moves
  // rows, gives its hint.
  connect(model, &QAbstractItemModel::layoutChanged, this,
          [this](const QList<QPersistentModelIndex>& /*parents*/,
                 QAbstractItemModel::LayoutChangeHint hint) {
            if (hint != QAbstractItemModel::NoLayoutChangeHint) drop();
          });
  connect(model, &QAbstractItemModel::modelReset, this, &UploadRowIndex::drop);
  connect(model, &QObject::destroyed, this, [this] {
    m_model = nullptr;
    drop();
  });
}

int UploadRowIndex::rowOf(const QString& id) {
  if (!m_model) return -1;
  if (!m_valid) rebuild();
  auto it = m_rows.constFind(id);
  if (it == m_rows.constEnd()) return -1;
  if (idAt(it.value()) == id) return it.value();
  // The cell no longer reads the id it was taken in with.
  rebuild();
  return m_rows.value(id, -1);
}

void UploadRowIndex::rebuild() {
  m_rows.clear();
  m_valid = true;
  takeIn(0, m_model->rowCount() - 1);
}

void UploadRowIndex::takeIn(int first, int last) {
  if (!m_valid) return;
  for (int row = first; row <= last; ++row) {
    const QString id = idAt(row);
    if (id.isEmpty()) continue;
    auto it = m_rows.find(id);
    if (it == m_rows.end())
      m_rows.insert(id, row);
    else if (row < it.value())
      it.value() = row;
  }
}

QString UploadRowIndex::idAt(int row) const {
  const QStandardItem* item = m_model->item(row, ID_COLUMN);
  return item ? item->text() : QString();
}
