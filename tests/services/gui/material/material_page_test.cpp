// The page-number bar: which page buttons and gaps it shows, when it only
// moves the highlight and when it rebuilds the row, what the arrows, the
// page buttons and the jump box ask for.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "services/gui/material/material_page.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/widgets/qcustomize_push_button.h"

namespace {

// The label of the button that has the current-page look.
QString highlighted_label(const MaterialPage& bar) {
  QString label;
  for (QPushButton* b : bar.pageButtons())
    if (b->styleSheet().startsWith("QPushButton{ color: white;")) {
      EXPECT_TRUE(label.isEmpty()) << "two highlighted buttons";
      label = b->text();
    }
  return label;
}

// Marks the buttons now in the row; a rebuilt row has none marked.
void mark_row(const MaterialPage& bar) {
  for (QPushButton* b : bar.pageButtons()) b->setProperty("old", true);
}
bool row_rebuilt(const MaterialPage& bar) {
  for (QPushButton* b : bar.pageButtons())
    if (b->property("old").toBool()) return false;
  return true;
}

struct Bar : ::testing::Test {
  Bar() : bar(nullptr, true), asked(&bar, &MaterialPage::notify_goto_page) { bar.resize(800, 29); }
  QString row() const { return bar.rowTexts().join(' '); }
  MaterialPage bar;
  QSignalSpy asked;
};

}  // namespace

TEST_F(Bar, OnePageHidesTheBarAndFewPagesShowEveryButton) {
  bar.recv_page_count(1, 0, true);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_TRUE(bar.pageButtons().isEmpty());

  bar.recv_page_count(2, 0, true);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(row(), "1 2");
  EXPECT_TRUE(bar.leftEllipsis()->isHidden());
  EXPECT_TRUE(bar.rightEllipsis()->isHidden());

  bar.recv_page_count(9, 4, true);
  EXPECT_EQ(row(), "1 2 3 4 5 6 7 8 9");
  EXPECT_EQ(highlighted_label(bar), "5");

  bar.recv_page_count(0, 0, true);
  EXPECT_TRUE(bar.isHidden());
}

// From a row (count, page) to another page: the row after it, the
// highlighted label, and whether the row was made anew.
TEST_F(Bar, RowsFollowThePagesOfALongList) {
  const struct {
    int count, from, to;
    const char* row_before;
    const char* row_after;
    const char* highlighted;
    bool rebuilt;
  } cases[] = {
      {20, 0, 5, "1 2 3 4 5 6 7 ... 20", "1 2 3 4 5 6 7 ... 20", "6", false},
      {20, 0, 6, "1 2 3 4 5 6 7 ... 20", "1 ... 5 6 7 8 9 ... 20", "7", true},
      {20, 19, 16, "1 ... 14 15 16 17 18 19 20", "1 ... 14 15 16 17 18 19 20", "17", false},
      {20, 19, 12, "1 ... 14 15 16 17 18 19 20", "1 ... 11 12 13 14 15 ... 20", "13", true},
      {20, 9, 8, "1 ... 8 9 10 11 12 ... 20", "1 ... 8 9 10 11 12 ... 20", "9", false},
      {20, 9, 10, "1 ... 8 9 10 11 12 ... 20", "1 ... 8 9 10 11 12 ... 20", "11", false},
      {20, 9, 11, "1 ... 8 9 10 11 12 ... 20", "1 ... 10 11 12 13 14 ... 20", "12", true},
      // With ten pages the head takes pages 0 to 5 and the tail 6 to 9.
      {10, 5, 6, "1 2 3 4 5 6 7 ... 10", "1 ... 4 5 6 7 8 9 10", "7", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + ": " + std::to_string(c.from) + " -> " +
                 std::to_string(c.to));
    bar.recv_page_count(c.count, c.from, true);
    EXPECT_EQ(row().toStdString(), c.row_before);
    mark_row(bar);
    bar.recv_page_count(c.count, c.to, false);
    EXPECT_EQ(row().toStdString(), c.row_after);
    EXPECT_EQ(highlighted_label(bar).toStdString(), c.highlighted);
    EXPECT_EQ(row_rebuilt(bar), c.rebuilt);
    EXPECT_EQ(bar.currentPage(), c.to);
  }
}

TEST_F(Bar, MovingTheHighlightTwiceInTheMiddleKeepsTheRow) {
  bar.recv_page_count(20, 9, true);
  mark_row(bar);
  bar.recv_page_count(20, 10, false);
  bar.recv_page_count(20, 8, false);
  EXPECT_EQ(row(), "1 ... 8 9 10 11 12 ... 20");
  EXPECT_EQ(highlighted_label(bar), "9");
  EXPECT_FALSE(row_rebuilt(bar));
}

TEST_F(Bar, ArrowsAreDisabledAtTheEndsAndAskForTheNeighbouringPage) {
  const struct {
    int count, page;
    bool previous_disabled, next_disabled;
  } cases[] = {{5, 0, true, false}, {5, 2, false, false}, {5, 4, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    bar.recv_page_count(c.count, c.page, false);
    EXPECT_EQ(bar.previousButton()->isEnabled() == false, c.previous_disabled);
    EXPECT_EQ(bar.nextButton()->isEnabled() == false, c.next_disabled);
  }
  bar.recv_page_count(5, 2, false);
  bar.click_btn_pre_page();
  bar.click_btn_next_page();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0][0].toInt(), 1);
  EXPECT_EQ(asked[1][0].toInt(), 3);
}

TEST_F(Bar, PageButtonsAskForTheirPageButNotForTheCurrentOne) {
  bar.recv_page_count(5, 0, true);
  bar.pageButtons()[0]->click();
  EXPECT_EQ(asked.size(), 0);
  bar.pageButtons()[3]->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toInt(), 3);
}

TEST_F(Bar, TheJumpBoxAsksOnlyForAnotherExistingPage) {
  bar.recv_page_count(12, 2, true);
  const struct {
    const char* typed;
    int asked_page;  // -1: nothing asked
  } cases[] = {{"", -1}, {"3", -1}, {"13", -1}, {"7", 6}, {"12", 11}, {"1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    bar.jumpBox()->clear();
    // Typed as a user would: the box's pattern lets a single digit in.
    QTest::keyClicks(bar.jumpBox(), c.typed);
    EXPECT_EQ(bar.jumpBox()->text().toStdString(), c.typed);
    asked.clear();
    bar.okButton()->click();
    if (c.asked_page < 0) {
      EXPECT_EQ(asked.size(), 0);
    } else {
      ASSERT_EQ(asked.size(), 1);
      EXPECT_EQ(asked[0][0].toInt(), c.asked_page);
    }
  }
  bar.jumpBox()->clear();
  QTest::keyClicks(bar.jumpBox(), "0");
  EXPECT_TRUE(bar.jumpBox()->text().isEmpty());
}

TEST(BarPlacement, CentredRowAndJumpControlsFollowTheWidth) {
  MaterialPage centred(nullptr, true);
  MaterialPage plain(nullptr, false);
  for (MaterialPage* bar : {&centred, &plain}) {
    bar->resize(900, 29);
    bar->recv_page_count(3, 0, true);
  }
  EXPECT_EQ(plain.previousButton()->x(), 0);
  EXPECT_GT(centred.previousButton()->x(), 0);
  // The centred row has (nearly) equal margins.
  const int row_end = centred.nextButton()->x() + centred.nextButton()->width();
  EXPECT_LE(std::abs((900 - row_end) - centred.previousButton()->x()), 4);
  EXPECT_EQ(centred.okButton()->x(), 900 - 91);
  EXPECT_FALSE(centred.jumpBox()->isHidden());
  EXPECT_TRUE(plain.jumpBox()->isHidden());
  EXPECT_TRUE(plain.okButton()->isHidden());
  // Page buttons stand 34 px apart after the previous arrow.
  const auto& b = centred.pageButtons();
  EXPECT_EQ(b[1]->x() - b[0]->x(), 34);
  EXPECT_EQ(b[0]->x(), centred.previousButton()->x() + centred.previousButton()->width() - 1 + 20);
}
