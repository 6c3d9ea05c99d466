/*
 * Drives the upload table, its header and its delegates with hand-made mouse, key and leave
 * events, then reads the model and the recorded signals. sendEvent delivers an event before it
 * returns, so the checks can follow at once without an event loop. Table puts view, model and
 * header together and turns cells into mouse positions, while Reports notes what the view signals.
 * The delegate, sorting and picture tests need no shown table. The tests create no QApplication
 * themselves, so one must exist before they run.
 */
#include "services/gui/upload/upload_table_kit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStandardItemModel>

#include "services/gui/upload/upload_delegates.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

// The signalCurrentItemIndex reports of a view: (row, mouse code).
struct Reports {
  std::vector<std::pair<int, int>> list;
  // The connection holds a bare pointer to this object, so a Reports must stay where it is while
  // the view can still signal.
  explicit Reports(QNewUploadTableview* view) {
    QObject::connect(
        view, &QNewUploadTableview::signalCurrentItemIndex,
        [this](const QModelIndex& i, int mouse) { list.emplace_back(i.row(), mouse); });
  }
};

// A shown table of rows x 5 columns over a QNewUploadMode, with the check
// header; column 2 carries the row's name as its tool tip.
struct Table {
  QNewUploadTableview view;
  QNewUploadMode model{nullptr, 0};
  // The view becomes its parent in setHorizontalHeader and deletes it.
  QCheckHeaderView* header = new QCheckHeaderView();

  explicit Table(int rows) {
    view.setHorizontalHeader(header);
    model.setColumnCount(5);
    for (int r = 0; r < rows; ++r) {
      QList<QStandardItem*> cells;
      for (int c = 0; c < 5; ++c) cells << new QStandardItem(QString("r%1c%2").arg(r).arg(c));
      // checkedRows returns this tool tip as the row's name, not the cell text, which would be
      // "r1c2" for row 1.
      cells[2]->setData(QString("row%1").arg(r), Qt::ToolTipRole);
      model.appendRow(cells);
    }
    view.setModel(&model);
    view.resize(600, 62 * rows + 60);
    view.show();
  }

  // The centre of a cell in viewport coordinates, which is why the events below go to the viewport
  // and not to the view.
  QPoint at(int row, int column) { return view.visualRect(model.index(row, column)).center(); }
  void click(int row, int column) {
    QMouseEvent press(QEvent::MouseButtonPress, at(row, column), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // By the time of a release the button is already up, so the set of held buttons is empty.
    QMouseEvent release(QEvent::MouseButtonRelease, at(row, column), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QApplication::sendEvent(view.viewport(), &release);
  }
  // No button is held, so this is a hover and not a drag.
  void move(QPoint p) {
    QMouseEvent ev(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &ev);
  }
  std::vector<bool> checks() const {
    std::vector<bool> out;
    for (int r = 0; r < model.rowCount(); ++r)
      out.push_back(model.index(r, 0).data(UploadRoleCheck).toBool());
    return out;
  }
};

TEST(UploadTableKit, ColumnZeroTogglesOneRowOtherColumnsLeaveOnlyTheClickedRow) {
  Table t(4);
  Reports spy(&t.view);
  t.click(1, 0);
  t.click(3, 0);
  EXPECT_EQ(t.checks(), (std::vector<bool>{false, true, false, true}));
  t.click(3, 0);
  EXPECT_EQ(t.checks(), (std::vector<bool>{false, true, false, false}));
  // A click outside column 0 replaces the whole set: row 1 loses its check and only row 2 has one.
  t.click(2, 3);
  EXPECT_EQ(t.checks(), (std::vector<bool>{false, false, true, false}));
  // A cell marked to keep the others adds its row.
  t.model.item(0, 4)->setData(true, UploadRoleKeepChecks);
  // Thanks to the mark on this cell, row 2 keeps its check and row 0 joins it.
  t.click(0, 4);
  EXPECT_EQ(t.checks(), (std::vector<bool>{true, false, true, false}));
  ASSERT_FALSE(spy.list.empty());
  EXPECT_EQ(spy.list.back(), std::make_pair(0, int(TableMouseReleased)));
}

TEST(UploadTableKit, HeaderCheckFollowsTheRowsAndCheckedRowsGivesNames) {
  Table t(3);
  for (int r = 0; r < 3; ++r) t.click(r, 0);
  EXPECT_TRUE(t.header->isChecked());
  // Each pair holds the row number and the row's name.
  const auto rows = checkedRows(&t.view);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[1].first, 1);
  EXPECT_EQ(rows[1].second, "row1");
  // One unchecked row out of three is enough to clear the header's check.
  t.click(1, 0);
  EXPECT_FALSE(t.header->isChecked());
  EXPECT_EQ(checkedRows(&t.view).size(), 2);
}

TEST(UploadTableKit, RemoveSelectedRowsTakesTheRowsAsTheyStoodBefore) {
  Table t(10);
  // The numbers mean the rows before any removal. Deleting upward by plain index would shift the
  // rest after each step and take row2, row6 and row9 instead of row2, row5 and row7.
  removeSelectedRows(&t.view, {2, 5, 7});
  ASSERT_EQ(t.model.rowCount(), 7);
  QStringList left;
  for (int r = 0; r < 7; ++r) left << t.model.index(r, 2).data(Qt::ToolTipRole).toString();
  EXPECT_EQ(left, (QStringList{"row0", "row1", "row3", "row4", "row6", "row8", "row9"}));
  removeSelectedRows(&t.view, {});
  EXPECT_EQ(t.model.rowCount(), 7);
  // The header is checked by hand first, so that the last line shows that emptying the table
  // resets it.
  t.header->setChecked(true);
  removeSelectedRows(&t.view, {0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(t.model.rowCount(), 0);
  EXPECT_FALSE(t.header->isChecked());
}

TEST(UploadTableKit, HoverRowFollowsTheMouseAndLeavingClearsIt) {
  Table t(3);
  Reports spy(&t.view);
  t.move(t.at(1, 2));
  EXPECT_EQ(t.view.hoverRow(), 1);
  EXPECT_EQ(t.model.hoverRow(), 1);
  // The mouse is over column 2 but column 3 is asked: the highlight covers the row, not just the
  // cell.
  EXPECT_EQ(t.model.index(1, 3).data(Qt::BackgroundRole).type(), QVariant::Brush);
  EXPECT_FALSE(t.model.index(0, 3).data(Qt::BackgroundRole).isValid());
  // Unlike the mouse events, the leave event goes to the view itself.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&t.view, &leave);
  EXPECT_EQ(t.view.hoverRow(), -1);
  EXPECT_FALSE(t.model.index(1, 3).data(Qt::BackgroundRole).isValid());
  ASSERT_GE(spy.list.size(), 2u);
  // Leaving is reported with row -1, the row of an invalid index.
  EXPECT_EQ(spy.list.back(), std::make_pair(-1, int(TableMouseLeft)));
}

TEST(UploadTableKit, NumberItemsSortByValueNotText) {
  QStandardItemModel model;
  // Sorted as text these would come out as 10, 100, 9. The number under the sort role decides, and
  // the text is only shown.
  for (int v : {100, 9, 10}) {
    auto* item = new QNumberListStandardItem(QString::number(v), Qt::AlignCenter);
    item->setData(v, UploadRoleSortValue);
    model.appendRow(item);
  }
  model.setSortRole(UploadRoleSortValue);
  model.sort(0);
  QStringList order;
  for (int r = 0; r < 3; ++r) order << model.item(r)->text();
  EXPECT_EQ(order, (QStringList{"9", "10", "100"}));
}

TEST(UploadTableKit, StateKeysPickTheirPicturesCaseSensitively) {
  // "Uploading" with a capital matches no key and falls back to processing.png, as the empty key
  // does. "limited" shares the picture of "normal", and "fail" that of "error".
  const std::pair<const char*, const char*> cases[] = {
      {"normal", "normal.png"},        {"limited", "normal.png"},  {"encoding", "encoding.png"},
      {"checking", "checking.png"},    {"blocked", "blocked.png"}, {"uploading", "uploading.png"},
      {"pause", "paused.png"},         {"queue", "wait.png"},      {"hashing", "hashing.png"},
      {"error", "error.png"},          {"fail", "error.png"},      {"repeated", "repeated.png"},
      {"Uploading", "processing.png"}, {"", "processing.png"},
  };
  for (const auto& [key, file] : cases)
    EXPECT_EQ(QStateRowDelegate::statePicture(key), QString("res/upload/upload_state/") + file)
        << key;
}

TEST(UploadTableKit, EveryStateKeysPictureIsDrawnWithTheSkin) {
  setSkinRoot(ARO_TEST_SKIN_ROOT);
  // A pixmap is null when its file is missing or cannot be read. "other" stands for any unknown
  // key and so tests the fallback picture.
  for (const char* key : {"normal", "limited", "encoding", "checking", "blocked", "uploading",
                          "pause", "queue", "hashing", "error", "fail", "repeated", "other"}) {
    const QPixmap picture(skinFile(QStateRowDelegate::statePicture(key)));
    EXPECT_FALSE(picture.isNull()) << key;
  }
  // The skin root is shared state, so it is emptied again for the tests that follow.
  setSkinRoot(QString());
}

TEST(UploadDelegates, ProgressLabelIsPerMilleAsPercent) {
  // The value is in thousandths: 456 gives 45.6%. Whole percentages drop the decimal, as 1000 does
  // with "100%".
  const std::pair<int, const char*> cases[] = {
      {456, "45.6%"}, {1000, "100%"}, {0, "0%"}, {5, "0.5%"}, {333, "33.3%"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(ProgressBarDelegate::progressText(value), text) << value;
  const QRect bar = ProgressBarDelegate::progressRect(QRect(10, 20, 200, 40));
  // The bar takes the cell's full width and is 14 high, centred: 20 + 40 / 2 - 7 = 33 is its top.
  EXPECT_EQ(bar, QRect(10, 20 + 20 - 7, 200, 14));
}

TEST(UploadDelegates, SpaceTogglesTheCheckCellAndAMouseClickDoesNot) {
  QStandardItemModel model(1, 2);
  model.setData(model.index(0, 0), false, Qt::UserRole);
  CheckBoxDelegate delegate;
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 40, 40);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  EXPECT_TRUE(delegate.editorEvent(&space, &model, option, model.index(0, 0)));
  EXPECT_TRUE(model.index(0, 0).data(Qt::UserRole).toBool());
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // If the press toggled as well, the value set by the space key would go back to false.
  delegate.editorEvent(&press, &model, option, model.index(0, 0));
  EXPECT_TRUE(model.index(0, 0).data(Qt::UserRole).toBool());
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  // False tells the caller that the key was not used here.
  EXPECT_FALSE(delegate.editorEvent(&other, &model, option, model.index(0, 0)));
}

}  // namespace
