// The works table: sorting by value, the header's order and arrow, the
// strips' alternation, the tips and the strips made only for rows in view.

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <functional>
#include <string>

#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/works/works_table_widget.h"
#include "tests/services/gui/works/works_fixture.h"

namespace works_test {
namespace {

// The size and duration numbers are what the table sorts by; the two texts are only shown in the
// cells.
struct Row {
  std::string name;
  quint64 size;
  qint64 duration;
  const char* size_text;
  const char* duration_text;
};

class Works_Table_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = std::make_unique<WorksTableWidget>(nullptr);
    table_->setKind(FeaturePhotoMv);
    table_->resize(900, 400);
    table_->show();
  }
  // Appends one work as the last row. The name serves as both text and uuid, so works that must be
  // told apart need different names. Rows are only announced through rowsAppended() here; names()
  // flushes them before anything is read.
  void add(const Row& row) {
    const int r = table_->rowCount();
    table_->insertRow(r);
    auto* name = new QTableWidgetItem(QString::fromStdString(row.name));
    name->setData(WorksTableWidget::k_uuid_role, QString::fromStdString(row.name));
    table_->setItem(r, 0, name);
    // The row number is padded to two digits, so row 7 reads 10:07.
    table_->setItem(r, 1,
                    new QTableWidgetItem(QString("2024/01/01 10:%1").arg(r, 2, 10, QChar('0'))));
    auto* size = new WorksSizeTableWidgetItem;
    size->setValue(row.size);
    size->setText(QString::fromUtf8(row.size_text));
    table_->setItem(r, 2, size);
    auto* duration = new WorksDurationTableWidgetItem;
    duration->setValue(row.duration);
    duration->setText(QString::fromUtf8(row.duration_text));
    table_->setItem(r, 3, duration);
    table_->rowsAppended();
  }
  // Reads the first column from top to bottom in the current order. Many tests drop the result and
  // call it just for the flush, which has to come before they ask for strips.
  std::vector<std::string> names() {
    table_->flushAppended();
    std::vector<std::string> out;
    for (int r = 0; r < table_->rowCount(); ++r)
      out.push_back(table_->item(r, 0)->text().toStdString());
    return out;
  }
  // A real click on the header section, so that the header flips its order.
  void click_header(int column) {
    QHeaderView* header = table_->horizontalHeader();
    // The middle of the section keeps the press away from the section edges, where a header takes
    // it as the start of a column resize.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    // The header acts on a click only when the release follows the press in the same section. The
    // held buttons are empty here because the left one has just been let go.
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
  }
  // Checks the rows that have a strip at the moment: odd rows carry the alternate look, and the
  // strip's uuid is the one stored in its row's first cell. A strip that stayed behind after its
  // row moved fails one or the other.
  void expect_alternation() {
    int strips = 0;
    for (int r = 0; r < table_->rowCount(); ++r) {
      if (WorksOperateWidget* strip = table_->stripAt(r)) {
        ++strips;
        EXPECT_EQ(strip->isAlternateRow(), r % 2 == 1) << "row " << r;
        EXPECT_EQ(QString::fromStdWString(strip->uuid()),
                  table_->item(r, 0)->data(WorksTableWidget::k_uuid_role).toString());
      }
    }
    // Without this the loop would pass when no row had a strip at all.
    EXPECT_GT(strips, 0);
  }

  std::unique_ptr<WorksTableWidget> table_;
};

TEST_F(Works_Table_Test, SizeAndDurationSortByTheirValuesNotTheirTexts) {
  // Texts that sort the other way round from the values.
  add({"two_k", 2048, 90'000'000, "2.00K", "01:30"});
  add({"nine_hundred", 900, 600'000'000, "900B", "10:00"});
  add({"one_m", 1048576, 5'000'000, "1.00M", "00:05"});
  add({"hour", 10, 3'600'000'000LL, "10B", "1:00:00"});
  // By value the sizes run 10, 900, 2048, 1048576. Compared as texts, "1.00M" would come before
  // "900B" and put one_m ahead of nine_hundred.
  click_header(WorksTableWidget::SizeColumn);
  EXPECT_EQ(names(), (std::vector<std::string>{"hour", "nine_hundred", "two_k", "one_m"}));
  // Another column starts ascending again, whatever was sorted before. Durations are in
  // microseconds: 90'000'000 is the 01:30 of two_k.
  click_header(WorksTableWidget::DurationColumn);
  EXPECT_EQ(names(), (std::vector<std::string>{"one_m", "two_k", "nine_hundred", "hour"}));
}

TEST_F(Works_Table_Test, SameHeaderTwiceReversesAndFlipsTheArrow) {
  add({"b", 2, 0, "", ""});
  add({"a", 1, 0, "", ""});
  add({"c", 3, 0, "", ""});
  click_header(WorksTableWidget::SizeColumn);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(table_->arrowShowsDescending());
  EXPECT_TRUE(table_->sortArrow()->isVisible());
  // The second click on the same column turns the order round, and the arrow has to turn with it.
  click_header(WorksTableWidget::SizeColumn);
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(table_->arrowShowsDescending());
  EXPECT_EQ(table_->sortedColumn(), WorksTableWidget::SizeColumn);
  // The arrow sits 52 pixels right of its column's left edge, so its place follows the section and
  // not the table's width.
  const int x = table_->horizontalHeader()->sectionPosition(WorksTableWidget::SizeColumn) + 52;
  EXPECT_EQ(table_->sortArrow()->pos(), QPoint(x, 13));
  // After a resize the arrow stays at its column.
  table_->resize(1100, 400);
  QApplication::processEvents();
  EXPECT_EQ(table_->sortArrow()->pos().x(),
            table_->horizontalHeader()->sectionPosition(WorksTableWidget::SizeColumn) + 52);
  // Switching the feature drops the sort state: the arrow is hidden and the sorted column goes
  // back to 0.
  table_->switch_feature();
  EXPECT_FALSE(table_->sortArrow()->isVisible());
  EXPECT_EQ(table_->sortedColumn(), 0);
}

TEST_F(Works_Table_Test, StripsKeepAlternationAfterSortAndDelete) {
  for (int i = 0; i < 7; ++i) {
    const std::string name = "w" + std::to_string(i);
    // Multiplying by 5 modulo 7 gives the sizes 0, 5, 3, 1, 6, 4, 2, all different and out of
    // order. Sorted ascending the rows become w0, w3, w6, w2, w5, w1, w4, so the sort really moves
    // strips between odd and even rows.
    add({name, static_cast<quint64>((i * 5) % 7), i, "", ""});
  }
  names();
  expect_alternation();
  click_header(WorksTableWidget::SizeColumn);
  expect_alternation();
  // Taking out the top row moves the others up by one, so each changes between odd and even and
  // its strip must change its look.
  table_->removeWorkRow(0);
  expect_alternation();
  // The row is looked up by uuid because the sort and the removal have moved w3 away from its
  // first index.
  table_->removeWorkRow(table_->rowOfUuid(L"w3"));
  EXPECT_EQ(table_->rowOfUuid(L"w3"), -1);
  EXPECT_EQ(table_->rowCount(), 5);
  expect_alternation();
  table_->clearRows();
  EXPECT_EQ(table_->rowCount(), 0);
}

TEST_F(Works_Table_Test, StripsExistOnlyForRowsInView) {
  for (int i = 0; i < 2000; ++i) add({"w", static_cast<quint64>(i), i, "", ""});
  names();
  int strips = 0;
  for (int r = 0; r < table_->rowCount(); ++r) strips += table_->stripAt(r) ? 1 : 0;
  EXPECT_GT(strips, 0);
  // A loose bound: it leaves room for the rows that fit into a height of 400 pixels, yet is far
  // below one strip for each of the 2000 rows.
  EXPECT_LT(strips, 30);
  // Scrolled to the end, the rows there have their strips.
  table_->scrollToBottom();
  QApplication::processEvents();
  EXPECT_NE(table_->stripAt(table_->rowCount() - 1), nullptr);
  EXPECT_EQ(table_->stripAt(0), nullptr);
  // With more rows than fit the header's right end covers the scroll bar.
  EXPECT_TRUE(table_->headerRightEnd()->isVisible());
  table_->clearRows();
  // One pixel more than the 900 of SetUp makes this a real resize; setting the same size again
  // would send no resize event.
  table_->resize(901, 400);
  QApplication::processEvents();
  EXPECT_FALSE(table_->headerRightEnd()->isVisible());
}

TEST_F(Works_Table_Test, ScrollingThroughManyRowsReusesAFewStrips) {
  // The names differ, so the uuid comparison below can tell a reused strip that still belongs to
  // its former row.
  for (int i = 0; i < 2000; ++i) add({"w" + std::to_string(i), static_cast<quint64>(i), i, "", ""});
  names();
  QScrollBar* bar = table_->verticalScrollBar();
  for (int steps = 0; bar->value() < bar->maximum(); ++steps) {
    // Stops the test if the bar no longer advances. The bar clamps its value at the maximum, so
    // the last page step ends the loop.
    ASSERT_LT(steps, 1000);
    bar->setValue(bar->value() + bar->pageStep());
    // Every row in view has its own work's strip, over its action cell.
    const int first = table_->rowAt(0);
    const int last = table_->rowAt(table_->viewport()->height() - 1);
    // rowAt() gives -1 where there is no row; the condition then skips the loop instead of asking
    // for a strip at -1.
    for (int r = first; r >= 0 && r <= last; ++r) {
      WorksOperateWidget* strip = table_->stripAt(r);
      ASSERT_NE(strip, nullptr) << "row " << r;
      EXPECT_EQ(QString::fromStdWString(strip->uuid()),
                table_->item(r, 0)->data(WorksTableWidget::k_uuid_role).toString());
      EXPECT_EQ(strip->geometry(),
                table_->visualRect(table_->model()->index(r, WorksTableWidget::ActionColumn)));
      EXPECT_TRUE(strip->isVisible());
    }
  }
  // No strip is made or left behind per scroll step.
  EXPECT_LT(table_->findChildren<WorksOperateWidget*>().size(), 30);
}

TEST_F(Works_Table_Test, ThePointerOnAStripLightsItsRowOnly) {
  for (int i = 0; i < 5; ++i) add({"w" + std::to_string(i), static_cast<quint64>(i), i, "", ""});
  names();
  WorksOperateWidget* second = table_->stripAt(1);
  WorksOperateWidget* fourth = table_->stripAt(3);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(fourth, nullptr);
  QEvent enter(QEvent::Enter);
  // The event goes straight to the strip, so the result does not depend on where the real pointer
  // is.
  QApplication::sendEvent(second, &enter);
  EXPECT_EQ(table_->rowUnderPointer(), 1);
  EXPECT_DOUBLE_EQ(second->opacity(), 1.0);
  EXPECT_TRUE(second->button(0)->isVisible());
  // No leave event is sent to the second strip: entering another one is enough to darken it to 0.1
  // and hide its buttons.
  QApplication::sendEvent(fourth, &enter);
  EXPECT_EQ(table_->rowUnderPointer(), 3);
  EXPECT_DOUBLE_EQ(fourth->opacity(), 1.0);
  EXPECT_DOUBLE_EQ(second->opacity(), 0.1);
  EXPECT_FALSE(second->button(0)->isVisible());
}

TEST_F(Works_Table_Test, ButtonTipsShowBelowTheButtonAndHideOnLeave) {
  add({"a", 1, 1, "", ""});
  names();
  WorksOperateWidget* strip = table_->stripAt(0);
  ASSERT_NE(strip, nullptr);
  // Reports the button as entered without moving a pointer. This shows the tip but does not light
  // the strip, as the opacity check further down proves.
  strip->responseBtnOperation(ButtonEntered, strip->button(3));
  EXPECT_TRUE(table_->bubble()->isVisible());
  EXPECT_EQ(table_->bubble()->label()->text(), QString::fromUtf8("删除"));
  // The button's geometry is relative to the strip. Mapped to the strip's parent, its top middle
  // gives the point that the bubble's anchor lies 40 pixels below.
  const QPoint top = strip->mapToParent(strip->button(3)->geometry().topLeft() +
                                        QPoint(strip->button(3)->width() / 2, 0));
  EXPECT_EQ(table_->bubble()->anchorPoint(), QPoint(top.x(), top.y() + 40));
  strip->responseBtnOperation(ButtonLeft, strip->button(3));
  EXPECT_FALSE(table_->bubble()->isVisible());
  // Only the row under the pointer shows its buttons clearly.
  EXPECT_DOUBLE_EQ(strip->opacity(), 0.1);
  table_->responseEntered(table_->model()->index(0, 0));
  EXPECT_DOUBLE_EQ(strip->opacity(), 1.0);
}

}  // namespace
}  // namespace works_test

// The row widgets of the uploaded tables and the refreshing tip.

#include <QGuiApplication>
#include <QScreen>

#include "services/gui/works/upload_row_widgets.h"

namespace works_test {
namespace {

TEST(Upload_Row_Widgets, ButtonsSitWhereTheTablesExpectThem) {
  QPlayWidget play(nullptr);
  play.button()->resize(20, 16);
  play.resize(40, 45);
  // Qt holds back the resize event of a hidden widget until it is shown, so the position is read
  // only after show(). The expected place is (10, 14), as 29 / 2 rounds down.
  play.show();
  EXPECT_EQ(play.button()->pos(), QPoint((40 - 20) / 2, (45 - 16) / 2));
  EXPECT_EQ(play.button()->objectName(), "listview_play_btn");
  EXPECT_EQ(play.button()->toolTip(), QString::fromUtf8("播放"));

  QDeleteOperWidget remove(nullptr);
  remove.button()->resize(20, 16);
  remove.resize(50, 45);
  remove.show();
  // Only the height is centred here. The x of 10 is fixed; centring 20 in 50 would give 15.
  EXPECT_EQ(remove.button()->pos(), QPoint(10, (45 - 16) / 2));
  EXPECT_EQ(remove.button()->objectName(), "btn_delete_video_item");
}

TEST(Upload_Row_Widgets, RefreshingTipIsCentredAndNotModalWhenShownFromAnAnswer) {
  QDeletingTipWnd tip(nullptr);
  tip.showCentred();
  EXPECT_TRUE(tip.isVisible());
  EXPECT_FALSE(tip.isModal());
  EXPECT_EQ(tip.label()->text(), QString::fromUtf8("刷新中..."));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Halving odd sizes rounds, so the two centres may lie a pixel apart in each direction.
  EXPECT_LE((tip.geometry().center() - area.center()).manhattanLength(), 2);
}

// The tip of a row button goes with the button: when the row goes away,
// the strip goes dark, the list is emptied or the button was clicked (a
// confirmation box or a folder opens over it), it is not left on screen.
TEST_F(Works_Table_Test, ATipDoesNotOutliveItsButton) {
  // Each act gets both the table and the strip and uses the one it needs.
  struct Case {
    const char* what;
    std::function<void(WorksTableWidget*, WorksOperateWidget*)> act;
  };
  const Case cases[] = {
      {"row removed", [](WorksTableWidget* t, WorksOperateWidget*) { t->removeWorkRow(0); }},
      {"strip dark", [](WorksTableWidget* t,
                        WorksOperateWidget*) { t->responseEntered(t->model()->index(1, 0)); }},
      {"list emptied", [](WorksTableWidget* t, WorksOperateWidget*) { t->clearRows(); }},
      {"button clicked",
       [](WorksTableWidget*, WorksOperateWidget* strip) { strip->button(2)->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one table, and some leave rows behind: removing row 0 still leaves "b".
    table_->clearRows();
    add({"a", 1, 1, "", ""});
    add({"b", 1, 1, "", ""});
    names();
    table_->responseEntered(table_->model()->index(0, 0));
    WorksOperateWidget* strip = table_->stripAt(0);
    ASSERT_NE(strip, nullptr);
    strip->responseBtnOperation(ButtonEntered, strip->button(2));
    // The tip must be up before the act, or the last check would pass without anything having been
    // hidden.
    ASSERT_TRUE(table_->bubble()->isVisible());
    c.act(table_.get(), strip);
    EXPECT_FALSE(table_->bubble()->isVisible());
  }
}

}  // namespace
}  // namespace works_test
