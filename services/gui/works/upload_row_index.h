#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QStandardItemModel;

// Finds an upload table's row by the task id in its column 15 without a
// walk over the table. Task lists run to thousands of rows, and loading one
// looks each task up before adding it.
//
// The index follows the model: rows added at the end and id cells set are
// taken in as they come, and so are cells replaced; any other change of
// rows (an insert in front, a removal, a sort, a reset) drops the index,
// and the next look-up builds it again. A hit is checked against the cell
// itself before it is returned.
class UploadRowIndex : public QObject {
  Q_OBJECT
 public:
  static constexpr int ID_COLUMN = 15;

  explicit UploadRowIndex(QObject* parent = nullptr);

  // Follows model from now on (nullptr: none).
  void follow(QStandardItemModel* model);
  // The first row whose id cell reads id; -1 when none.
  int rowOf(const QString& id);

 private:
  void rebuild();
  void takeIn(int first, int last);
  void drop() { m_valid = false; }
  QString idAt(int row) const;

  QStandardItemModel* m_model = nullptr;
  QHash<QString, int> m_rows;
  bool m_valid = false;
};
