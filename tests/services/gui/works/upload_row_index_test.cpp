/*
 * Checks that the row index gives the same answer as a linear scan of a live QStandardItemModel
 * while the model is edited underneath it. One test runs a chain of edits on a single model and
 * compares look-ups after each; the other lets a followed model be destroyed and then follows a
 * new one.
 */
#include "services/gui/works/upload_row_index.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <functional>

namespace {

QList<QStandardItem*> row_with(const QString& id) {
  QList<QStandardItem*> row;
  // The list must reach ID_COLUMN before the id is set on it; the model it is added to takes
  // ownership of the items.
  for (int c = 0; c <= UploadRowIndex::ID_COLUMN; ++c) row << new QStandardItem;
  row[UploadRowIndex::ID_COLUMN]->setText(id);
  return row;
}

// Sets the expected answer: the lowest row wins when ids repeat, and -1 means absent. The null
// check matters once a step has emptied an id cell.
int scanned_row(const QStandardItemModel& model, const QString& id) {
  for (int r = 0; r < model.rowCount(); ++r) {
    const QStandardItem* item = model.item(r, UploadRowIndex::ID_COLUMN);
    if (item && item->text() == id) return r;
  }
  return -1;
}

}  // namespace

// Every way the pages change their tables, each followed by a look-up of
// every id against a plain walk over the rows.
TEST(UploadRowIndex, FindsWhatAWalkOverTheRowsFinds) {
  QStandardItemModel model(0, UploadRowIndex::ID_COLUMN + 1);
  UploadRowIndex index;
  index.follow(&model);
  const int id_column = UploadRowIndex::ID_COLUMN;
  struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"a row added whole", [&] { model.appendRow(row_with("a")); }},
      {"an empty row, its id set after",
       [&] {
         model.appendRow(row_with(""));
         model.setItem(model.rowCount() - 1, id_column, new QStandardItem("b"));
       }},
      {"an id cell's text changed", [&] { model.item(0, id_column)->setText("c"); }},
      {"a row put in front", [&] { model.insertRow(0, row_with("d")); }},
      {"a second row with an id already listed", [&] { model.appendRow(row_with("b")); }},
      {"the first of two rows with one id removed",
       [&] { model.removeRow(scanned_row(model, "b")); }},
      {"an earlier row given an id a later row has",
       [&] { model.setItem(0, id_column, new QStandardItem("b")); }},
      {"a sort", [&] { model.sort(id_column, Qt::DescendingOrder); }},
      {"many rows added",
       [&] {
         // Three rows stand before these, so "7" lands on row 10 and "199" on row 202.
         for (int i = 0; i < 200; ++i) model.appendRow(row_with(QString::number(i)));
       }},
      {"a row cleared of its id", [&] { model.setItem(1, id_column, nullptr); }},
      {"everything removed", [&] { model.removeRows(0, model.rowCount()); }},
      {"a row after the clear", [&] { model.appendRow(row_with("7")); }},
  };
  const QStringList ids = {"a", "b", "c", "d", "0", "7", "100", "199", "x"};
  // Steps build on each other's rows, so reordering them changes what later ones exercise.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    for (const QString& id : ids)
      EXPECT_EQ(index.rowOf(id), scanned_row(model, id)) << id.toStdString();
  }
}

TEST(UploadRowIndex, AModelThatIsGoneOrReplacedIsNotRead) {
  UploadRowIndex index;
  {
    QStandardItemModel old_model(0, UploadRowIndex::ID_COLUMN + 1);
    old_model.appendRow(row_with("a"));
    index.follow(&old_model);
    EXPECT_EQ(index.rowOf("a"), 0);
  }
  // The followed model was destroyed with its scope, so the id it held must no longer be found.
  EXPECT_EQ(index.rowOf("a"), -1);
  QStandardItemModel model(0, UploadRowIndex::ID_COLUMN + 1);
  model.appendRow(row_with("x"));
  model.appendRow(row_with("a"));
  index.follow(&model);
  // Row 1, where the old model had 0, shows that the answer comes from the new model, including
  // rows added before follow.
  EXPECT_EQ(index.rowOf("a"), 1);
}
