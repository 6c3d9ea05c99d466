// The thumbnail strip: layouts, selection, drag and drop, deletion, the
// play position and the join list.

#include "services/gui/editing/strip/qimage_panel.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "services/gui/editing/strip/qconnect_video_panle.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/editing/qscroll_window_t.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/widgets/virtual_key.h"

namespace {

// Drives the thumbnail strip and its join-list variant without an application around them and
// checks the order, geometry, selection state and reports that come out. The fixture builds a
// strip on a bare host widget and wires the strip's two container signals to plain vectors. Tests
// fill it with letter-named cells through add(), inject operation events through child() or send
// Qt events, then compare the records and the strip's own getters. Records pile up until
// clearRecords() is called, so tests clear them just before the step they check. Times are in
// microseconds, so kSecond is one second.
constexpr qint64 kSecond = 1000000;
// The clip ids of the two theme cells sit at the extremes of the int range. Ordinary test cells
// count up from 1, so they collide with neither.
constexpr int kPre = 0;
constexpr int kPost = INT_MAX;

// A minimal cell with a fixed id and a small green picture, so layouts and drags need no real
// media. Its default size of 114 by 84 is one slot of the photo layout; tests of strips that
// honour the cells' own widths pass another width. The strip widget passed in becomes its parent.
class TestCell : public QImageWnd {
 public:
  TestCell(QWidget* strip, int id, qint64 duration, int width = 114, bool video = false)
      : QImageWnd(strip, 0, duration),
        id_(id),
        video_(video),
        picture_(8, 8, QImage::Format_RGB32) {
    resize(width, 84);
    picture_.fill(Qt::green);
  }
  int clipId() const override { return id_; }
  // The offset of the picture inside the cell. The hover frame is expected at the cell's x plus
  // this 30.
  int pictureX() override { return 30; }
  bool isVideoCell() const override { return video_; }
  QString fileName() const override { return QString("clip%1.mp4").arg(id_); }
  const QImage* picture() const override { return &picture_; }

 private:
  int id_;
  bool video_;
  QImage picture_;
};

// The letters the tests name cells by: P pre-video, Q post-video, A.. others.
int idOf(char name) {
  // P and Q are taken before the alphabet rule, so neither letter can name an ordinary cell.
  // Otherwise A gives 1, B gives 2, and a lowercase 'a' gives 33, which is still an ordinary cell.
  if (name == 'P') return kPre;
  if (name == 'Q') return kPost;
  return name - 'A' + 1;
}

// The inverse of idOf, used to turn a strip's cells back into a string that can be compared with
// an expected order.
char nameOf(const QImageWnd* cell) {
  if (cell->clipId() == kPre) return 'P';
  if (cell->clipId() == kPost) return 'Q';
  return static_cast<char>('A' + cell->clipId() - 1);
}

// Counts the select events that reach the effect area's theme owner.
class Select_Counter : public QObject {
 public:
  int received = 0;
  std::wstring lastText;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The type must be checked before the cast, because the filter sees all events sent to the
    // receiver and only SELECT ones are QSelectEvent objects.
    if (event->type() != gui_events::SELECT) return false;
    auto* select = static_cast<QSelectEvent*>(event);
    ++received;
    // The text is a pointer that may be null; a null one is recorded as an empty string, so the
    // two cases look alike to a test.
    lastText = select->text ? *select->text : std::wstring();
    // Returning false lets the event travel on to the receiver, so counting does not change what
    // the effect area does with it.
    return false;
  }
};

// Holds the effect area, the strip under test and the records. Members are destroyed in reverse
// order, so the strip goes before its host widget and the effect area outlives both.
class StripTest : public testing::Test {
 protected:
  void SetUp() override {
    effects.selectReceiver()->installEventFilter(&selects);
    QObject::connect(
        effects.musicPanel(), &QPanelOwnerWnd::notifyEffectContainerOperation,
        [this](ResourceWndEvent event, void* data) {
          // Only a report with value -1 counts as a removal of the music; other applied resources
          // pass unnoticed.
          if (event == ResourceApplied && data && static_cast<MusicReport*>(data)->value == -1)
            ++musicRemovals;
        });
    // The comparison adds 1 for a click on the transitions tab and 0 for other tabs, so raises
    // counts how often that page was brought up.
    QObject::connect(effects.container()->mainTab(), &QTab::notifyClicked,
                     [this](EffectType type, void*) { raises += type == EffectTransitions; });
    makeStrip(true);
  }

  // Replaces the strip with a fresh one, either the plain panel in photo or single-row mode or,
  // with join set, the join list. It can be called again inside a loop to start each case clean,
  // but it leaves the earlier records in place.
  void makeStrip(bool photo, bool join = false) {
    // The old strip must go before its host. The host is its Qt parent and would delete it too,
    // leaving the unique_ptr to delete it a second time.
    strip.reset();
    host = std::make_unique<QWidget>();
    host->resize(600, 175);
    if (join)
      strip.reset(join_ = new QConnectVideoPanle(host.get()));
    else
      strip = std::make_unique<QImagePanel>(host.get(), photo);
    strip->resize(600, 175);
    strip->setEffectContainer(&effects);
    QObject::connect(strip.get(), &QPanel::notifyContainerOperation,
                     [this](panelOperation op, QOperationEventParam p) {
                       ops.push_back(op);
                       senders.push_back(p.sender);
                     });
    QObject::connect(strip.get(), &QPanel::notifyContainerCmdFromPanel,
                     [this](GuiCmd cmd, void* data) {
                       // What data points to depends on the command: an int for the selection
                       // state, a GuiPreviewRange for a preview. The values are copied here, so
                       // the records do not depend on the sender's storage.
                       if (cmd == GuiCmdSelectionState) states.push_back(*static_cast<int*>(data));
                       if (cmd == GuiCmdPreview)
                         previews.push_back(*static_cast<GuiPreviewRange*>(data));
                       if (cmd == GuiCmdPlay) ++plays;
                     });
  }

  // Cells named by letters, each of the given duration and width.
  std::vector<TestCell*> add(const std::string& names, qint64 duration = 2 * kSecond,
                             int width = 114, bool video = false) {
    std::vector<TestCell*> made;
    for (char name : names) {
      auto* cell = new TestCell(strip.get(), idOf(name), duration, width, video);
      // Cells report to their parent by signal, so without this connection real mouse events sent
      // to a cell would not reach the strip. The strip's signals are wired in makeStrip, the
      // cells' here.
      QObject::connect(cell, &QImageWnd::notifyParentOperation, strip.get(),
                       &QPanel::responseChildEvent);
      strip->appendCell(cell);
      made.push_back(cell);
    }
    // The layout runs once after all the names are appended, so positions are up to date when
    // add() returns.
    strip->arrangeCells(0, strip->cellCount(), false);
    return made;
  }

  std::string order() const {
    std::string s;
    for (const QImageWnd* cell : strip->cells()) s += nameOf(cell);
    return s;
  }

  // Looks the cell up by name in the strip's current list, so it returns null once the cell has
  // been removed. Tests that need a cell after its removal keep the pointer beforehand.
  TestCell* cell(char name) const {
    for (QImageWnd* c : strip->cells())
      if (nameOf(c) == name) return static_cast<TestCell*>(c);
    return nullptr;
  }

  // The centre in the strip's coordinates, since a child's geometry is relative to its parent. For
  // a cell at x 126 that is 114 wide, x is (126 + 239) / 2 = 182.
  QPoint middle(const QWidget* w) const { return w->geometry().center(); }

  // Hands the strip the same parameters a cell would emit, without going through a mouse event.
  // The position is passed on as it is, so the caller must give it in the coordinates the event
  // expects.
  void child(QOperationEvent event, QWidget* sender, QPoint at, int kind = KindPicture) {
    strip->responseChildEvent(event, QOperationEventParam{sender, at.x(), at.y(), kind, nullptr});
  }

  void clearRecords() {
    ops.clear();
    senders.clear();
    states.clear();
    previews.clear();
    plays = 0;
  }

  QEffectPanelContainerWrapper effects;
  Select_Counter selects;
  // Counters kept apart from the records: clearRecords() leaves raises, musicRemovals and the
  // select counter alone, so they add up over a whole test.
  int raises = 0;
  int musicRemovals = 0;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<QImagePanel> strip;
  // Borrowed: the unique_ptr above owns the object. It is set only by makeStrip with join, so
  // tests must make that call before using it.
  QConnectVideoPanle* join_ = nullptr;
  std::vector<int> ops;
  std::vector<QWidget*> senders;
  std::vector<int> states;
  std::vector<GuiPreviewRange> previews;
  int plays = 0;
};

}  // namespace

// Records the regions the strip paints.
class Paint_Recorder : public QObject {
 public:
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// The empty strip's hint is painted over, not left on screen, when the
// first picture arrives; and painted again when the last one goes.
TEST_F(StripTest, TheEmptyStripsHintGoesWithTheFirstCellAndComesBackAfterTheLast) {
  strip->setHintTexts(QStringLiteral("请添加图片"), QStringLiteral("(将图片直接拖进来也行哦!)"));
  host->show();
  QApplication::processEvents();
  // The hint band is 400 wide and centred, which puts it at x 100 on a 600 wide strip.
  const QRect hint((strip->width() - 400) / 2, 25, 400, 43);
  Paint_Recorder recorder;
  // The recorder is installed after the first paint has been processed, so only repaints caused by
  // the cell's arrival or removal are collected.
  strip->installEventFilter(&recorder);
  const std::vector<TestCell*> cells = add("a");
  QApplication::processEvents();
  EXPECT_TRUE(recorder.painted.contains(hint)) << "the hint stays on screen under the cells";
  recorder.painted = QRegion();
  strip->deleteCell(cells[0]);
  QApplication::processEvents();
  EXPECT_TRUE(recorder.painted.contains(hint)) << "the hint does not come back";
  strip->removeEventFilter(&recorder);
}

// Runs a whole press, drag and release for each row of the table on a new strip. A dropped cell
// lands before its target unless the drop is right of the last cell, and the theme cells keep
// their places at the ends.
TEST_F(StripTest, DragAndDropMovesFollowTheEdgeRules) {
  struct Case {
    const char* cells;
    char dragged;
    char target;
    bool afterLast;
    const char* result;
  };
  const Case cases[] = {
      {"ABCD", 'A', 'B', false, "ABCD"},  // onto the right neighbour: unchanged
      {"ABCD", 'A', 'C', false, "BACD"},  // lands before the target
      {"ABCD", 'D', 'A', false, "DABC"},
      {"ABCD", 'B', 'D', true, "ACDB"},  // right of the last cell: to the end
      {"ABCD", 'C', 'D', true, "ABDC"},  // neighbour and last, dropped after it
      {"ABCD", 'C', 'D', false, "ABCD"},
      {"PABQ", 'A', 'Q', true, "PBAQ"},  // never behind the post-video cell
      {"PABCQ", 'A', 'Q', true, "PBCAQ"},
      {"PABQ", 'B', 'Q', true, "PABQ"},
      {"PABQ", 'A', 'Q', false, "PBAQ"},
      {"PABQ", 'P', 'B', false, "PABQ"},  // the pre-video cell never moves
      {"PABQ", 'B', 'P', false, "PABQ"},  // nothing lands before it
      {"PABQ", 'Q', 'A', false, "PABQ"},  // nor does the post-video cell move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cells) + " " + c.dragged + "->" + c.target);
    makeStrip(true);
    add(c.cells);
    TestCell* dragged = cell(c.dragged);
    TestCell* target = cell(c.target);
    child(OperationPress, dragged, middle(dragged));
    QPoint drop = middle(target);
    // Five pixels past the target's right edge. For D in ABCD the cell spans x 354 to 467, so the
    // drop is at 472, beyond the last cell.
    if (c.afterLast) drop.setX(target->geometry().right() + 5);
    child(OperationDrag, dragged, drop);
    // Clearing between drag and release drops the reports of the press, so what remains comes from
    // the drop alone.
    clearRecords();
    child(OperationRelease, dragged, drop);
    EXPECT_EQ(order(), c.result);
    const bool moved = std::string(c.cells) != c.result;
    // Checks both directions at once: a real move reports exactly one PanelCellMoved, and a drop
    // that changes nothing must not give that report.
    EXPECT_EQ(ops == std::vector<int>{PanelCellMoved}, moved);
    if (moved) {
      EXPECT_EQ(senders[0], dragged);
    }
    EXPECT_EQ(strip->dragPicture(), nullptr);
    EXPECT_FALSE(strip->moveLine()->isVisible());
    // Every cell sits in its own slot after the move.
    for (int i = 0; i < strip->cellCount(); ++i) {
      EXPECT_EQ(strip->cells()[i]->index(), i);
      // A leading pre-video cell is narrower than a slot, so the cells behind it move 34 to the
      // left. The shift is the same for all of them and does not add up along the row.
      const int shift = c.cells[0] == 'P' && i > 0 ? 34 : 0;
      EXPECT_EQ(strip->cells()[i]->x(), i * 114 + 12 - shift) << i;
    }
  }
}

TEST_F(StripTest, PhotoRowShiftsCellsAfterThePreVideoCell) {
  add("PAB");
  EXPECT_EQ(cell('P')->pos(), QPoint(12, 22));
  EXPECT_EQ(cell('P')->size(), QSize(84, 84));
  EXPECT_EQ(cell('A')->pos(), QPoint(114 + 12 - 34, 22));
  EXPECT_EQ(cell('B')->pos(), QPoint(228 + 12 - 34, 22));
  // The sound row starts with the cells at x 12 and gets shorter by 68, twice the shift, when a
  // pre-video cell leads: 342 - 68 = 274. Without one it is the full 2 * 114 = 228.
  EXPECT_EQ(strip->soundRow()->geometry(), QRect(12, 123, 3 * 114 - 68, 33));
  makeStrip(true);
  add("AB");
  EXPECT_EQ(cell('A')->pos(), QPoint(12, 22));
  EXPECT_EQ(cell('B')->pos(), QPoint(126, 22));
  EXPECT_EQ(strip->soundRow()->geometry(), QRect(12, 123, 228, 33));
  EXPECT_EQ(strip->width(), 600);
  add("CDEFG");
  // Seven slots plus 12 on both sides need 822, more than the 600 given, so the strip widens. Two
  // cells need only 252 and leave the width alone.
  EXPECT_EQ(strip->width(), 7 * 114 + 24);
}

// At least 20 pixels must be left over beside the cells of a row. At width 247 two cells would
// leave 247 - 228 = 19, so only one fits and the margin is 133; at 600 five cells leave exactly
// 30. Half the margin goes on the left.
TEST_F(StripTest, GridPutsAsManyCellsARowAsFitWithTheirMargin) {
  struct Case {
    int width;
    int perRow;
    int margin;
  };
  for (const Case& c : {Case{300, 2, 72}, Case{247, 1, 133}, Case{134, 1, 20}, Case{600, 5, 30}}) {
    SCOPED_TRACE(c.width);
    makeStrip(true);
    add("ABCDEF");
    strip->setHorizontal(false);
    EXPECT_FALSE(strip->isHorizontal());
    // The container sizes the strip to its area (the row layout widened it).
    strip->resize(c.width, 175);
    strip->arrangeCells(0, strip->cellCount(), false);
    for (int i = 0; i < 6; ++i) {
      const QImageWnd* cell = strip->cells()[i];
      EXPECT_EQ(cell->size(), QSize(114, 84));
      EXPECT_EQ(cell->pos(), QPoint((i % c.perRow) * 114 + c.margin / 2, (i / c.perRow) * 84 + 22))
          << i;
    }
    // Rows are rounded up: six cells at two per row take 3 rows and 252 pixels. At five per row
    // they take 2 rows and 168, less than the 175 given, so the height stays 175.
    const int rows = (6 + c.perRow - 1) / c.perRow;
    EXPECT_EQ(strip->height(), std::max(rows * 84, 175));
  }
}

// Guards the case where the column count would come out as zero, which would break the division
// into rows. Width 133 leaves 19, so the column starts at x 9; at 100 or less there is no room to
// centre and it starts at 0.
TEST_F(StripTest, GridNarrowerThanOneCellShowsOneColumn) {
  for (int width : {133, 100, 20, 0}) {
    SCOPED_TRACE(width);
    makeStrip(true);
    add("ABC");
    strip->setHorizontal(false);
    strip->resize(width, 175);
    strip->arrangeCells(0, strip->cellCount(), false);
    const int x = std::max(width - 114, 0) / 2;  // centred when there is room
    EXPECT_EQ(cell('A')->pos(), QPoint(x, 22));
    EXPECT_EQ(cell('C')->pos(), QPoint(x, 2 * 84 + 22));
  }
}

// Outside photo mode a cell starts where the previous one ends: 12, then 12 + 100 = 112, then 112
// + 50 = 162. The strip grows to the end of the last cell, with no margin added on the right.
TEST_F(StripTest, SingleRowUsesTheCellsOwnWidths) {
  makeStrip(false);
  auto cells = add("A", kSecond, 100);
  add("B", kSecond, 50);
  add("C", kSecond, 80);
  EXPECT_EQ(cell('A')->pos(), QPoint(12, 22));
  EXPECT_EQ(cell('B')->pos(), QPoint(112, 22));
  EXPECT_EQ(cell('C')->pos(), QPoint(162, 22));
  EXPECT_EQ(strip->width(), 600);
  cell('C')->resize(1000, 84);
  strip->arrangeCells(0, strip->cellCount(), false);
  EXPECT_EQ(strip->width(), 12 + 100 + 50 + 1000);
  EXPECT_TRUE(strip->containsX(1161));
  EXPECT_FALSE(strip->containsX(1162));
}

// The coordinate is tested against the end of the content, which is itself outside: three slots
// end at 354, so 353 is in and 354 is not. In the grid the same call measures downwards, and the
// content ends 22 below the last row, at 212.
TEST_F(StripTest, ContentLengthAlongTheStrip) {
  EXPECT_FALSE(strip->containsX(0));
  add("ABC");
  EXPECT_TRUE(strip->containsX(2 * 114 + 12 + 113));
  EXPECT_FALSE(strip->containsX(3 * 114 + 12));
  strip->setHorizontal(false);
  strip->resize(300, 175);
  strip->arrangeCells(0, strip->cellCount(), false);  // rows at y 22 and 106, 84 high
  EXPECT_TRUE(strip->containsX(106 + 84 + 22 - 1));
  EXPECT_FALSE(strip->containsX(106 + 84 + 22));
}

// The steps build on each other, so their order matters. The reported state is -1 for nothing
// selected, 0 for one ordinary cell, 3 for several, 2 as soon as a theme cell is among them, and 1
// when only a transition mark is set.
TEST_F(StripTest, PressesAndCtrlPressesReportTheSelectionState) {
  add("PABCQ");
  struct Step {
    QOperationEvent event;
    char cell;
    int kind;
    int state;
    const char* selection;
  };
  const Step steps[] = {
      {OperationPress, 'A', KindPicture, 0, "A"},
      {OperationPress, 'A', KindPicture, 0, "A"},  // the only selected cell stays selected
      {OperationCtrlPress, 'B', KindPicture, 3, "AB"},
      {OperationPress, 'B', KindPicture, 0, "B"},  // one of several: just this one
      {OperationCtrlPress, 'B', KindPicture, -1, ""},
      {OperationCtrlPress, 'C', KindPicture, 0, "C"},
      {OperationCtrlPress, 'Q', KindPicture, 2, "CQ"},
      {OperationPress, 'P', KindPicture, 2, "P"},
      {OperationPress, 'B', KindTransition, 1, ""},  // a transition mark only
      {OperationPress, 'C', KindCell, -1, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(1, s.cell) + " " + std::to_string(s.event) + " " +
                 std::to_string(s.kind));
    clearRecords();
    child(s.event, cell(s.cell), middle(cell(s.cell)), s.kind);
    ASSERT_FALSE(states.empty());
    // Only the last state counts, so a press may report an intermediate state on the way.
    EXPECT_EQ(states.back(), s.state);
    std::string selection;
    for (const QImageWnd* c : strip->selection()) selection += nameOf(c);
    EXPECT_EQ(selection, s.selection);
    // The mark drawn on a cell and the strip's selection list are kept separately and must agree
    // after each step.
    for (QImageWnd* c : strip->cells()) EXPECT_EQ(c->selectedMark(), strip->isSelected(c));
    if (s.event == OperationPress) {
      EXPECT_EQ(ops, std::vector<int>{PanelCellChosen});
    }
  }
  EXPECT_EQ(strip->transitionMarkedCell(), nullptr);
  child(OperationRelease, cell('C'), middle(cell('C')));
  // A press on the strip itself clears everything.
  child(OperationPress, cell('A'), middle(cell('A')));
  clearRecords();
  // The point (5, 5) lies left of the first cell at x 12 and above the row at y 22. The event is
  // sent to the strip itself, so no cell takes it.
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(strip.get(), &press);
  EXPECT_EQ(states, std::vector<int>{-1});
  EXPECT_TRUE(strip->selection().isEmpty());
}

TEST_F(StripTest, TransitionPressInPhotoModeRaisesTheTransitionsPage) {
  add("AB");
  effects.setFeature(1);
  // Moves the effect area to the music page first, so the press that follows has a page to switch
  // away from.
  effects.container()->responseTabClicked(EffectMusic, nullptr);
  child(OperationPress, cell('A'), middle(cell('A')), KindTransition);
  EXPECT_EQ(strip->transitionMarkedCell(), cell('A'));
  EXPECT_TRUE(cell('A')->transitionMark());
  EXPECT_EQ(raises, 1);
  EXPECT_EQ(effects.currentEffectType(), 8);
  EXPECT_EQ(ops, (std::vector<int>{PanelTransitionPressed, PanelCellChosen}));
  // On the transitions page already: reported, not raised again.
  clearRecords();
  child(OperationPress, cell('B'), middle(cell('B')), KindTransition);
  EXPECT_EQ(raises, 1);
  EXPECT_FALSE(cell('A')->transitionMark());
  EXPECT_EQ(strip->transitionMarkedCell(), cell('B'));
  EXPECT_EQ(ops, (std::vector<int>{PanelTransitionPressed, PanelCellChosen}));
  // Outside photo mode only the mark moves.
  effects.setFeature(2);
  clearRecords();
  child(OperationPress, cell('A'), middle(cell('A')), KindTransition);
  EXPECT_EQ(ops, std::vector<int>{PanelCellChosen});
}

// Deleting a selection works one cell per round and starts again from the front. With PABQ the
// rounds meet P then A, P then B, and finally P and Q, so the theme cells are asked four times
// while two cells are removed. Both theme cells stay selected.
TEST_F(StripTest, DeleteRoundsSkipTheThemeCells) {
  add("PABQ");
  strip->selectAll();
  EXPECT_EQ(states.back(), 2);
  clearRecords();
  strip->clickDelete();
  EXPECT_EQ(order(), "PQ");
  EXPECT_EQ(ops, (std::vector<int>{PanelCellRemoved, PanelCellRemoved, PanelOnlyThemeCellsLeft}));
  EXPECT_EQ(states, std::vector<int>{2});
  EXPECT_EQ(strip->selection().size(), 2);
  // Each round passes the pre-video cell, the last one the post-video cell too.
  QCoreApplication::processEvents();
  EXPECT_EQ(selects.received, 4);
  EXPECT_TRUE(selects.lastText.empty());
}

TEST_F(StripTest, RemovalReportsTheCellThenTheThemeOnlyState) {
  add("PAQ");
  TestCell* a = cell('A');
  strip->deleteCell(a);
  EXPECT_EQ(ops, (std::vector<int>{PanelCellRemoved, PanelOnlyThemeCellsLeft}));
  EXPECT_EQ(senders[0], a);
  EXPECT_EQ(order(), "PQ");
  // The removed cell is still alive here because it is deleted later, not on the spot; that lets
  // receivers of the removal report use the sender. The next line delivers the pending deletion,
  // which processEvents would not be sure to do.
  QPointer<QWidget> gone(a);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  // A cell that is not in the strip changes nothing.
  clearRecords();
  QWidget stranger;
  strip->deleteCell(&stranger);
  EXPECT_TRUE(ops.empty());
}

TEST_F(StripTest, DeleteRequestsByKind) {
  add("PABQ");
  child(OperationEnter, cell('A'), middle(cell('A')), KindCell);
  ASSERT_EQ(strip->hoveredCell(), cell('A'));
  // Hover and transition mark both point at A when it is deleted, so the checks below prove that
  // the strip drops these pointers and does not keep them to a dead cell.
  child(OperationPress, cell('A'), middle(cell('A')), KindTransition);
  clearRecords();
  child(OperationDelete, cell('A'), QPoint(), KindCell);
  EXPECT_EQ(order(), "PBQ");
  EXPECT_EQ(strip->hoveredCell(), nullptr);
  EXPECT_EQ(strip->transitionMarkedCell(), nullptr);
  EXPECT_FALSE(strip->hoverFrame()->isVisible());
  EXPECT_EQ(states.back(), -1);
  // A theme cell asks the effect panels to remove the theme.
  child(OperationDelete, cell('P'), QPoint(), KindCell);
  // The theme cell is still there after the request. The strip only sends a select event, and
  // taking the cell out is left to the effect side.
  EXPECT_EQ(order(), "PBQ");
  QCoreApplication::processEvents();
  EXPECT_EQ(selects.received, 1);
  // A sound track removes the background music.
  strip->musicNameLabel()->show();
  child(OperationDelete, strip->soundRow(), QPoint(), KindSoundTrack);
  EXPECT_EQ(musicRemovals, 1);
  EXPECT_FALSE(strip->musicNameLabel()->isVisible());
}

TEST_F(StripTest, AppendingKeepsTheThemeCellsAtTheEnds) {
  add("A");
  // The first cell added to an empty strip becomes the pressed one without a press.
  EXPECT_EQ(strip->pressedCell(), cell('A'));
  add("Q");
  add("B");  // before the post-video cell
  EXPECT_EQ(order(), "ABQ");
  add("P");  // the old theme cells go, the new pre-video cell comes first
  EXPECT_EQ(order(), "PAB");
  add("Q");
  EXPECT_EQ(order(), "PABQ");
  strip->removeThemeCells();
  EXPECT_EQ(order(), "AB");
  EXPECT_EQ(states.back(), -1);
}

TEST_F(StripTest, TimesOfCellsAndPositions) {
  add("ABC", 0);
  cell('A')->setDuration(2 * kSecond);
  cell('B')->setDuration(3 * kSecond);
  cell('C')->setDuration(1 * kSecond);
  strip->setPreVideoLength(500000);
  strip->setPostVideoLength(700000);
  EXPECT_EQ(strip->cellStartTime(cell('A')), 500000);
  EXPECT_EQ(strip->cellStartTime(cell('C')), 500000 + 5 * kSecond);
  EXPECT_EQ(strip->cellStartTime(nullptr), 500000 + 6 * kSecond + 700000);
  struct Case {
    qint64 pos;
    int index;
  };
  // A cell owns its start but not its end, so 2 seconds belongs to B. Positions past the end give
  // the last cell and negative ones the first; only an empty strip gives -1.
  for (const Case& c : {Case{0, 0}, Case{2 * kSecond - 1, 0}, Case{2 * kSecond, 1},
                        Case{5 * kSecond, 2}, Case{60 * kSecond, 2}, Case{-1, 0}}) {
    EXPECT_EQ(strip->cellIndexAt(c.pos), c.index) << c.pos;
  }
  EXPECT_EQ(strip->cellAt(3), cell('A'));  // the count wraps to the first
  EXPECT_EQ(strip->cellAt(4), nullptr);
  EXPECT_EQ(strip->cellAt(-1), nullptr);
  EXPECT_EQ(strip->durationOf(cell('B')), 3 * kSecond);
  makeStrip(true);
  EXPECT_EQ(strip->cellIndexAt(0), -1);
  EXPECT_EQ(strip->cellStartTime(nullptr), 0);
  EXPECT_EQ(strip->cellAt(0), nullptr);
}

TEST_F(StripTest, PlayPositionPlacesTheMarkerAndItsTip) {
  strip->setPlayPosition(5 * kSecond);  // no cells: nothing shown, no division
  EXPECT_FALSE(strip->playMarker()->isVisible());
  host->show();
  add("AB");
  strip->setPlayPosition(3 * kSecond);
  // B starts at 2 seconds and x 126. One second of its two is half of 114, so the marker stands at
  // 126 + 57 = 183 and the tip 46 to the left of it.
  EXPECT_EQ(strip->playMarker()->pos(), QPoint(126 + 57, 0));
  EXPECT_EQ(strip->timeTip()->pos(), QPoint(183 - 46, 99));
  EXPECT_EQ(strip->timeTip()->text(), "00:03");
  EXPECT_TRUE(strip->playMarker()->isVisible());
  EXPECT_EQ(strip->playPosition(), 3 * kSecond);
  cell('B')->setDuration(0);  // a cell of no length: its left edge
  strip->setPlayPosition(2 * kSecond + 10);
  EXPECT_EQ(strip->playMarker()->x(), 126);
  makeStrip(true);
  add("PA");
  strip->setPlayPosition(2 * kSecond + kSecond);
  // The pre-video cell's own two seconds count like any other cell's. A starts at x 92 after the
  // shift, and half its width brings the marker to 149.
  EXPECT_EQ(strip->playMarker()->x(),
            114 + 12 - 34 + (3 * kSecond - 2 * kSecond) * 114 / (2 * kSecond));
}

TEST_F(StripTest, DragShowsTheMoveLineAndTheDragPicture) {
  host->show();
  add("ABC");
  child(OperationPress, cell('A'), middle(cell('A')));
  // The press already prepares the drag picture but keeps it hidden; it appears with the first
  // drag, so a plain click shows nothing.
  ASSERT_NE(strip->dragPicture(), nullptr);
  EXPECT_FALSE(strip->dragPicture()->isVisible());
  child(OperationDrag, cell('A'), middle(cell('B')));
  EXPECT_TRUE(strip->moveLine()->isVisible());
  EXPECT_EQ(strip->moveLine()->pos(), QPoint(cell('B')->x() - 1, 22));
  EXPECT_TRUE(strip->dragPicture()->isVisible());
  EXPECT_EQ(strip->dragPicture()->geometry(),
            QRect(middle(cell('B')) + QPoint(2, 2), QSize(50, 50)));
  // C ends at x 353. A drag past it puts the line at 354, just behind the last cell, which marks
  // an append instead of an insertion before a target.
  const int right = cell('C')->geometry().right();
  child(OperationDrag, cell('A'), QPoint(right + 20, 40));
  EXPECT_EQ(strip->moveLine()->pos(), QPoint(right + 2 - 1, 22));
  strip->dragPicture()->grab();  // paints the dimmed picture
}

// The host is shown first because isVisible() is false for children of a hidden window.
TEST_F(StripTest, HoverFrameFollowsEnterAndLeave) {
  host->show();
  add("AB");
  child(OperationEnter, cell('B'), QPoint(), KindCell);
  EXPECT_TRUE(strip->hoverFrame()->isVisible());
  EXPECT_EQ(strip->hoverFrame()->pos(), QPoint(cell('B')->x() + 30, 22));
  child(OperationLeave, cell('B'), QPoint(), KindCell);
  EXPECT_FALSE(strip->hoverFrame()->isVisible());
  // For the sound track the position is given in global coordinates, unlike the cell events, whose
  // positions are relative to the strip.
  child(OperationEnter, strip->soundRow(), host->mapToGlobal(QPoint(40, 130)), KindSoundTrack);
  EXPECT_TRUE(strip->musicNameLabel()->isVisible());
  child(OperationLeave, strip->soundRow(), QPoint(), KindVoice);
  EXPECT_FALSE(strip->musicNameLabel()->isVisible());
}

TEST_F(StripTest, CellCodesAreForwardedToTheContainer) {
  add("A");
  struct Case {
    int code;
    int op;
  };
  // The raw numbers are the codes cells emit; 8 and 9 are the other-button press and release. They
  // must reach the container with the cell as sender, so the last record is compared.
  for (const Case& c :
       {Case{5, PanelCellCode5}, Case{8, PanelCellOtherPress}, Case{9, PanelCellOtherRelease}}) {
    clearRecords();
    child(static_cast<QOperationEvent>(c.code), cell('A'), QPoint(3, 4));
    ASSERT_FALSE(ops.empty()) << c.code;
    EXPECT_EQ(ops.back(), c.op);
    EXPECT_EQ(senders.back(), cell('A'));
  }
  clearRecords();
  strip->requestRefresh();
  EXPECT_EQ(ops, std::vector<int>{PanelRefresh});
}

// The tip hangs below the cells, so only x decides: 130 falls in B, which spans 126 to 239,
// although y 150 is under the row. A chosen value of 0 means no cell may be reported.
TEST_F(StripTest, TipDraggedOverACellChoosesIt) {
  add("AB");
  struct Case {
    QOperationEvent event;
    QPoint at;
    char chosen;
  };
  const Case cases[] = {
      {OperationDrag, QPoint(130, 150), 'B'},  {OperationRelease, QPoint(20, 120), 'A'},
      {OperationPress, QPoint(130, 150), 0},    // only drags and releases
      {OperationRelease, QPoint(5, 120), 0},    // left of the first cell
      {OperationRelease, QPoint(700, 120), 0},  // outside the strip
  };
  for (const Case& c : cases) {
    clearRecords();
    strip->responseIndexWndCmd(
        c.event, QOperationEventParam{strip->timeTip(), c.at.x(), c.at.y(), 0, nullptr});
    if (c.chosen) {
      EXPECT_EQ(ops, std::vector<int>{PanelCellChosen});
      EXPECT_EQ(senders[0], cell(c.chosen));
    } else {
      EXPECT_TRUE(ops.empty());
    }
  }
}

TEST_F(StripTest, ResetForgetsEverything) {
  host->show();
  add("PAQ");
  strip->selectAll();
  strip->setPlayPosition(kSecond);
  clearRecords();
  strip->resetPanel();
  EXPECT_EQ(strip->cellCount(), 0);
  EXPECT_TRUE(strip->selection().isEmpty());
  EXPECT_EQ(strip->pressedCell(), nullptr);
  EXPECT_FALSE(strip->playMarker()->isVisible());
  EXPECT_FALSE(strip->timeTip()->isVisible());
  // Exactly one report is expected, even though several selected cells are removed.
  EXPECT_EQ(states, std::vector<int>{-1});
  strip->setHintTexts("请添加图片", "(将图片直接拖进来也行哦!)");
  strip->grab();
}

TEST_F(StripTest, CellsReportLeftAndOtherButtons) {
  add("A");
  TestCell* a = cell('A');
  std::vector<std::pair<int, QPoint>> seen;
  QObject::connect(
      a, &QImageWnd::notifyParentOperation,
      [&](QOperationEvent e, QOperationEventParam p) { seen.emplace_back(e, QPoint(p.x, p.y)); });
  auto send = [&](QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held) {
    // Positions go in relative to the cell and must come out relative to the strip: (5, 6) in a
    // cell at (12, 22) becomes (17, 28).
    QMouseEvent event(type, QPoint(5, 6), a->mapToGlobal(QPoint(5, 6)), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(a, &event);
  };
  send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
  send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
  send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton);
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  const QPoint inStrip(12 + 5, 22 + 6);
  // Five events go in and four come out. A move with only the right button held is dropped, while
  // one with the left button held is reported as a drag, code 3.
  EXPECT_EQ(seen, (std::vector<std::pair<int, QPoint>>{
                      {8, inStrip}, {9, inStrip}, {3, inStrip}, {1, inStrip}}));
}

// Three cells need 3 * 114 + 24 = 366 and fit in 600, so the bar is off; ten need 1164 and turn it
// on. Ids start at i + 1 because 0 would make the first one a pre-video cell.
TEST_F(StripTest, ScrollWindowSwitchesItsBarWithTheStripLength) {
  class Window : public QScrollWindowT {
   public:
    Window() : QScrollWindowT(nullptr) {}
    void createPanel() override { m_panel = new QImagePanel(this, true); }
  } window;
  window.initScrollArea();
  window.scrollArea()->setGeometry(0, 0, 600, 175);
  auto* panel = static_cast<QImagePanel*>(window.panel());
  for (int i = 0; i < 3; ++i) panel->appendCell(new TestCell(panel, i + 1, kSecond));
  panel->arrangeCells(0, panel->cellCount(), false);
  window.updateScrollBar();
  EXPECT_EQ(window.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  for (int i = 3; i < 10; ++i) panel->appendCell(new TestCell(panel, i + 1, kSecond));
  panel->arrangeCells(0, panel->cellCount(), false);
  window.updateScrollBar();
  EXPECT_EQ(window.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(StripTest, JoinListArrowKeysStepTheirHalfSecondWithinTheStrip) {
  makeStrip(false, true);
  add("AB", 0, 228, true);
  cell('A')->setDuration(1 * kSecond);
  cell('B')->setDuration(2 * kSecond);
  EXPECT_FALSE(join_->keyOperation(vk::Right));  // nothing selected
  child(OperationPress, cell('A'), middle(cell('A')));
  struct Case {
    qint64 from;
    int key;
    qint64 to;
  };
  // A step is half a second and is held within the 3 seconds of the two cells: 2.7 goes to 3.0
  // instead of 3.2, and 0.2 goes back to 0. Each key press gives one preview request and one play
  // command.
  for (const Case& c : {Case{2700000, vk::Right, 3 * kSecond}, Case{kSecond, vk::Right, 1500000},
                        Case{200000, vk::Left, 0}, Case{kSecond, vk::Left, 500000}}) {
    SCOPED_TRACE(c.from);
    // The starting position is set before the records are cleared, so only what the key itself
    // causes is counted.
    join_->setPlayPosition(c.from);
    clearRecords();
    EXPECT_TRUE(join_->keyOperation(c.key));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].start, c.to);
    EXPECT_EQ(previews[0].end, -1);
    EXPECT_EQ(previews[0].exact, 0);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(join_->playPosition(), c.to);
  }
  // Keys the list does not use return false, which leaves them to the caller.
  EXPECT_FALSE(join_->keyOperation(vk::Up));
  EXPECT_FALSE(join_->keyOperation(vk::Space));
}

TEST_F(StripTest, JoinListReleaseMarksTheCellAndPreviewsItsStart) {
  makeStrip(false, true);
  add("AB", 2 * kSecond, 228, true);
  clearRecords();
  child(OperationRelease, cell('B'), middle(cell('B')));
  EXPECT_EQ(join_->markedCell(), cell('B'));
  EXPECT_TRUE(cell('B')->playMark());
  ASSERT_EQ(previews.size(), 1u);
  // The preview starts 10 microseconds behind the cell's start, and exact is 1 here, whereas the
  // arrow keys ask with 0.
  EXPECT_EQ(previews[0].start, 2 * kSecond + 10);
  EXPECT_EQ(previews[0].exact, 1);
  child(OperationRelease, cell('A'), middle(cell('A')));
  EXPECT_FALSE(cell('B')->playMark());
  EXPECT_TRUE(cell('A')->playMark());
  // A play position beyond the strip keeps the mark, one inside clears it.
  join_->setPlayPosition(4 * kSecond);
  EXPECT_EQ(join_->markedCell(), cell('A'));
  join_->setPlayPosition(kSecond);
  EXPECT_EQ(join_->markedCell(), nullptr);
  EXPECT_FALSE(cell('A')->playMark());
  // Other-button releases go to the container; a deleted marked cell is forgotten.
  child(OperationRelease, cell('A'), middle(cell('A')));
  clearRecords();
  child(OperationOtherRelease, cell('A'), middle(cell('A')));
  EXPECT_EQ(ops, std::vector<int>{PanelCellOtherRelease});
  strip->deleteCell(cell('A'));
  EXPECT_EQ(join_->markedCell(), nullptr);
  join_->onContainerCmd(GuiCmdPlay, nullptr);
  EXPECT_TRUE(join_->isPlaying());
  join_->onContainerCmd(GuiCmdPause, nullptr);
  EXPECT_FALSE(join_->isPlaying());
  // The file name is written under each cell, on the strip's background.
  const QImage picture = strip->grab().toImage();
  const QRect g = cell('B')->geometry();
  const QRect under = QRect(g.x(), g.bottom() + 10, g.width(), 15).intersected(picture.rect());
  ASSERT_FALSE(under.isEmpty());
  // The background is sampled in the rightmost column of the same pixel row, past the end of the
  // only remaining cell. The number of differing pixels is compared with a low limit, so the check
  // does not depend on the font.
  const QRgb background = picture.pixel(picture.width() - 1, under.center().y());
  int written = 0;
  for (int y = under.top(); y <= under.bottom(); ++y)
    for (int x = under.left(); x <= under.right(); ++x)
      written += picture.pixel(x, y) != background;
  EXPECT_GT(written, 20);
}

TEST_F(StripTest, JoinListSwallowsInputOfItsScrollAreaOnly) {
  makeStrip(false, true);
  QCustomizeScrollArea area;
  join_->setScrollArea(&area);
  area.installEventFilter(join_);
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // True means the event is swallowed. Both the watched object and the event type count: a resize
  // of the same area passes, and so does a wheel event of another widget.
  EXPECT_TRUE(join_->eventFilter(&area, &wheel));
  QResizeEvent resize(QSize(300, 100), QSize(10, 10));
  EXPECT_FALSE(join_->eventFilter(&area, &resize));
  QWidget other;
  EXPECT_FALSE(join_->eventFilter(&other, &wheel));
}

TEST_F(StripTest, CellsFarOutsideTheViewAreHiddenUntilScrolledTo) {
  class Window : public QScrollWindowT {
   public:
    Window() : QScrollWindowT(nullptr) {}
    void createPanel() override { m_panel = new QImagePanel(this, false); }
  } window;
  window.resize(600, 200);
  window.initScrollArea();
  window.scrollArea()->setGeometry(0, 0, 600, 200);
  window.show();
  QCoreApplication::processEvents();
  auto* panel = static_cast<QImagePanel*>(window.panel());
  for (int i = 0; i < 40; ++i) {
    auto* cell = new TestCell(panel, i + 1, kSecond, 100);
    // A child created after its parent is visible stays hidden until shown. Without this call
    // isHidden() would be true for the cells from the start.
    cell->show();
    panel->appendCell(cell);
  }
  panel->arrangeCells(0, panel->cellCount(), false);
  window.updateScrollBar();
  QCoreApplication::processEvents();
  const int view = window.scrollArea()->viewport()->width();
  // Uses isHidden(), the cell's own flag, because a cell that is merely scrolled out of view is
  // not hidden in that sense.
  auto shown = [&](int i) { return !panel->cells()[i]->isHidden(); };
  // The view and one more view each side.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(shown(i), 12 + i * 100 < 2 * view) << i;
  QScrollBar* bar = window.scrollArea()->horizontalScrollBar();
  // Jumping to the far end must bring the last cells back and hide the first ones, so the hiding
  // has to follow the scroll position and not just the layout.
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(39));
  EXPECT_FALSE(shown(0));
  // Geometry stays right for hidden cells.
  EXPECT_EQ(panel->cells()[0]->pos(), QPoint(12, 22));
  // Hit testing goes by geometry, not by visibility: x 513 lies in cell 5, which spans 512 to 611.
  EXPECT_EQ(panel->cellAtPoint(12 + 5 * 100 + 1, 30), panel->cells()[5]);
}
