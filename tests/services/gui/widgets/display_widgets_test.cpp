// The editing display widgets: scroll window, render cell, time tips,
// play-position marker and the progress dialog.

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>

#include "services/gui/editing/strip/qpanel.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/qprogress_wnd.h"
#include "services/gui/widgets/qrender_wnd.h"
#include "services/gui/editing/qscroll_window_t.h"
#include "services/gui/widgets/qtime_show_window.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/time_texts.h"

namespace {

// One minute in microseconds, the unit of the durations given to the render cell.
constexpr qint64 kMinute = 60000000;

// A panel whose content length and direction the test sets.
class FakePanel : public QPanel {
 public:
  explicit FakePanel(QWidget* parent) : QPanel(parent) {}
  // Answers with the value the test set and notes the length it was asked about, so a test can
  // check which widget's size was used. The list is mutable because this override is const.
  bool containsX(int length) const override {
    asked.push_back(length);
    return longer;
  }
  bool isHorizontal() const override { return horizontal; }
  void setHorizontal(bool h) override { horizontal = h; }
  // Only counts resizes; the event still goes on to QPanel, so the real filtering stays in effect.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) ++filteredResizes;
    return QPanel::eventFilter(watched, event);
  }

  bool longer = false;
  bool horizontal = true;
  int filteredResizes = 0;
  mutable std::vector<int> asked;
};

class Window : public QScrollWindowT {
 public:
  Window() : QScrollWindowT(nullptr) {}
  // The base's m_panel and the test's fake point to the same object. Until this has run fake is
  // null, so initScrollArea has to come before any use of it.
  void createPanel() override { m_panel = fake = new FakePanel(this); }
  void responsePanelOperation(panelOperation op, QOperationEventParam) override {
    reports.push_back(op);
  }

  FakePanel* fake = nullptr;
  std::vector<int> reports;
};

class RangeCell : public QRenderWnd {
 public:
  RangeCell() : QRenderWnd(nullptr) {}
  void rangeLengthChanged(qint64 length) override { lengths.push_back(length); }
  std::vector<qint64> lengths;
};

}  // namespace

// Negative times count as zero, and parts of a second are cut off, not rounded: 3599999999 is
// still 59:59. From one hour on, the play time pads the hours to two digits while the duration
// does not.
TEST(TimeTexts, PlayTimeAndDurations) {
  struct Case {
    qint64 us;
    const char* play;
    const char* duration;
  };
  const Case cases[] = {
      {0, "00:00", "00:00"},
      {-5, "00:00", "00:00"},
      {61000000, "01:01", "01:01"},
      {3599999999, "59:59", "59:59"},
      {3600000000, "01:00:00", "1:00:00"},
      {360000000000, "100:00:00", "100:00:00"},
  };
  QTimeShowWindow tip(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    tip.formatPlayTime(c.us);
    EXPECT_EQ(tip.text(), c.play);
    EXPECT_EQ(formatDurationMicroseconds(c.us), c.duration);
  }
  // 3723004 ms is 1 h, 2 min, 3 s and 4 ms. Positions show hours and milliseconds even when the
  // hours are zero, but position 0 itself is the short "00:00".
  EXPECT_EQ(formatPositionMilliseconds(3723004), "01:02:03:004");
  EXPECT_EQ(formatPositionMicroseconds(1500000), "00:00:01:500");
  EXPECT_EQ(formatPositionMilliseconds(0), "00:00");
  tip.clearText();
  EXPECT_TRUE(tip.text().isEmpty());
}

TEST(QTimeShowWindow, SizedFromItsPictureAndPaints) {
  QTimeShowWindow tip(nullptr);
  EXPECT_EQ(tip.size(), QSize(80, 30));
  tip.formatPlayTime(75000000);
  const QImage shot = tip.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(80, 30));
  EXPECT_EQ(shot.pixelColor(40, 2), QColor(Qt::white));  // the stretched bubble
}

// The expected counts fit 20 thumbnails up to ten minutes and one more for each further four whole
// minutes: 19 minutes is nine past ten, which holds two fours, so 22. Zero and negative durations
// stay at 20.
TEST(QRenderWnd, DurationScaleCountsThumbnails) {
  struct Case {
    qint64 d;
    int count;
  };
  // One cell takes all the durations, in mixed order, so a count that built on the previous call
  // would fail.
  RangeCell cell;
  for (const Case& c :
       {Case{10 * kMinute, 20}, Case{19 * kMinute, 22}, Case{51 * kMinute, 30},
        Case{50 * kMinute, 30}, Case{14 * kMinute, 21}, Case{0, 20}, Case{-kMinute, 20}}) {
    EXPECT_EQ(cell.durationScale(c.d), c.count) << c.d;
    EXPECT_EQ(cell.thumbnailCount(), c.count);
  }
}

// Both ends of the range are -1 until a duration is set, which opens the range to the whole length
// without reporting it. After clearImage they are 0, not -1.
TEST(QRenderWnd, RangeAndPictureKeeping) {
  RangeCell cell;
  EXPECT_EQ(cell.rangeStart(), -1);
  EXPECT_EQ(cell.rangeEnd(), -1);
  EXPECT_FALSE(cell.isVisible());
  cell.setDuration(9000000);
  EXPECT_EQ(cell.rangeStart(), 0);
  EXPECT_EQ(cell.rangeEnd(), 9000000);
  EXPECT_EQ(cell.totalDuration(), 9000000);
  cell.setRange(0, 9000000);  // unchanged values still report the length
  cell.setRange(1000, 5000);
  EXPECT_EQ(cell.lengths, (std::vector<qint64>{9000000, 4000}));
  EXPECT_EQ(cell.rangeLength(), 4000);

  auto* picture = new QImage(40, 20, QImage::Format_RGB32);
  picture->fill(Qt::blue);
  // One red corner on a blue picture makes the direction of a turn visible. Turned clockwise,
  // 40x20 becomes 20x40 and the corner moves from (0,0) to (19,0); the opposite turn brings it
  // back.
  picture->setPixelColor(0, 0, Qt::red);
  cell.setImage(picture);
  EXPECT_TRUE(cell.isVisible() || !cell.isHidden());
  EXPECT_EQ(cell.imageWidth(), 40);
  cell.rotateImage(-1);  // clockwise: the top-left corner goes top-right
  EXPECT_EQ(cell.image()->size(), QSize(20, 40));
  EXPECT_EQ(cell.image()->pixelColor(19, 0), QColor(Qt::red));
  cell.rotateImage(1);
  EXPECT_EQ(cell.image()->pixelColor(0, 0), QColor(Qt::red));
  cell.clearImage();
  EXPECT_EQ(cell.image(), nullptr);
  EXPECT_EQ(cell.imageWidth(), 0);
  EXPECT_EQ(cell.rangeStart(), 0);
  EXPECT_EQ(cell.rangeEnd(), 0);
  EXPECT_EQ(cell.totalDuration(), 0);
  cell.rotateImage(1);  // nothing to turn
}

TEST(QScrollWindowT, SetsUpTheStyledScrollAreaAroundThePanel) {
  Window window;
  window.initScrollArea();
  QCustomizeScrollArea* area = window.scrollArea();
  ASSERT_NE(area, nullptr);
  ASSERT_NE(window.fake, nullptr);
  EXPECT_EQ(area->widget(), window.fake);
  EXPECT_EQ(window.fake->scrollArea(), area);
  EXPECT_EQ(area->objectName(), "scrollBar_QCustomizeScrollArea");
  EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(area->horizontalScrollBar()->styleSheet(),
            skinSheet(QScrollWindowT::horizontalBarSheet()));
  EXPECT_EQ(area->verticalScrollBar()->styleSheet(), skinSheet(QScrollWindowT::verticalBarSheet()));
  EXPECT_TRUE(QScrollWindowT::horizontalBarSheet().startsWith(
      "QScrollBar:horizontal{height:10px;background:rgba(0,0,0,0);"));
  // The panel sees the area's events first and its reports reach the window.
  QResizeEvent resize(QSize(300, 100), QSize(100, 30));
  // sendEvent delivers before it returns, so the count can be read at once. Exactly one means the
  // panel is installed as the area's event filter only once.
  QCoreApplication::sendEvent(area, &resize);
  EXPECT_EQ(window.fake->filteredResizes, 1);
  emit window.fake->notifyContainerOperation(PanelRefresh, QOperationEventParam{});
  EXPECT_EQ(window.reports, std::vector<int>{PanelRefresh});
  EXPECT_TRUE(window.acceptDrops());
}

// A bar is shown only along the panel's direction, and only when the panel says its content is
// longer; the other bar is off in every case.
TEST(QScrollWindowT, ScrollBarPoliciesFollowTheContentLength) {
  struct Case {
    bool horizontal;
    bool longer;
    Qt::ScrollBarPolicy h;
    Qt::ScrollBarPolicy v;
  };
  const Case cases[] = {
      {true, true, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff},
      {true, false, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
      {false, true, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn},
      {false, false, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.horizontal) + std::to_string(c.longer));
    Window window;
    window.initScrollArea();
    // Window, area and panel get different widths and heights, so the length passed to containsX
    // tells which of them was measured.
    window.resize(400, 200);
    window.scrollArea()->resize(380, 150);
    window.fake->resize(200, 120);
    // Set on the panel directly, not through the window, so updateScrollBar has to ask the panel
    // for its direction.
    window.fake->horizontal = c.horizontal;
    window.fake->longer = c.longer;
    // Drops whatever was asked during setup and resizing, so that the next check sees the
    // questions of updateScrollBar alone.
    window.fake->asked.clear();
    window.updateScrollBar();
    EXPECT_EQ(window.scrollArea()->horizontalScrollBarPolicy(), c.h);
    EXPECT_EQ(window.scrollArea()->verticalScrollBarPolicy(), c.v);
    // Asked with the area's width (horizontal) or the panel's own height.
    EXPECT_EQ(window.fake->asked, std::vector<int>{c.horizontal ? 380 : 120});

    window.fake->asked.clear();
    window.setHorizontal(c.horizontal);
    EXPECT_EQ(window.scrollArea()->horizontalScrollBarPolicy(), c.h);
    EXPECT_EQ(window.scrollArea()->verticalScrollBarPolicy(), c.v);
    // setHorizontal measures the window itself, 400 or 200, where updateScrollBar used the area's
    // 380 or the panel's 120.
    EXPECT_EQ(window.fake->asked, std::vector<int>{c.horizontal ? 400 : 200});
    EXPECT_EQ(window.scrollArea()->isHorizontal(), c.horizontal);

    // Hiding wins over the content length: both bars go off even in the cases where one was
    // needed.
    window.hideScrollBar();
    EXPECT_EQ(window.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(window.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  }
}

// Positions are reported in the parent's coordinates: the tip stands at (100, 99), so a press at
// its (10, 5) comes out as (110, 104). Press, release and drag have the codes 0, 1 and 3. Four
// events are sent and three reported, as a move with no button held is dropped.
TEST(QVideoPlayIndextime, ReportsPressReleaseAndDragsInItsParent) {
  QWidget strip;
  strip.resize(500, 200);
  QVideoPlayIndextime tip(&strip);
  tip.setGeometry(100, 99, 92, 30);
  std::vector<std::pair<int, QPoint>> events;
  QObject::connect(&tip, &QVideoPlayIndextime::notifyVideoPanel,
                   [&](QOperationEvent e, QOperationEventParam p) {
                     EXPECT_EQ(p.sender, &tip);
                     EXPECT_EQ(p.kind, 0);
                     EXPECT_EQ(p.origin, nullptr);
                     events.emplace_back(e, QPoint(p.x, p.y));
                   });
  // For a move Qt gives no causing button and puts the pressed ones in the held set; on release
  // the held set no longer contains the button. The calls below follow that.
  auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent event(type, pos, tip.mapToGlobal(pos), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&tip, &event);
  };
  send(QEvent::MouseButtonPress, QPoint(10, 5), Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(20, 5), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(30, 5), Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonRelease, QPoint(40, 5), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(events, (std::vector<std::pair<int, QPoint>>{
                        {0, QPoint(110, 104)}, {3, QPoint(120, 104)}, {1, QPoint(140, 104)}}));
}

TEST(QVideoPlayIndexWnd, ThinMarkerTransparentForTheMouse) {
  QVideoPlayIndexWnd marker(nullptr);
  EXPECT_EQ(marker.size(), QSize(1, 175));
  EXPECT_TRUE(marker.testAttribute(Qt::WA_TransparentForMouseEvents));
  QEvent enter(QEvent::Enter);
  // Sent straight to the marker, as Qt does not deliver mouse input to a widget with this
  // attribute.
  QCoreApplication::sendEvent(&marker, &enter);
  EXPECT_TRUE(marker.isHovered());
}

TEST(QProgressWnd, LaysOutBarMessageAndCancel) {
  // The registry is shared by the whole process; without the reset, dialogs counted earlier could
  // spoil the openDialogs check at the end.
  UiRegistry::instance().reset();
  QProgressWnd dialog(nullptr, false, 100, true);
  dialog.show();
  QCoreApplication::processEvents();
  const int tb = dialog.titleBarHeight();
  EXPECT_EQ(dialog.size(), QSize(370, tb + 101));
  // The area below the title bar is 101 high, so the bar starts at half of it, 50, plus one, under
  // the title bar.
  const int barY = (tb + 101 - tb) / 2 + tb + 1;
  EXPECT_EQ(dialog.progressBar()->geometry(), QRect(30, barY, 310, 10));
  EXPECT_EQ(dialog.messageLabel()->geometry(), QRect(30, barY - 20, 310, 20));
  // QRect's right edge is its last column: 30 + 310 - 1 = 339. The button stands 10 past that, at
  // 349.
  EXPECT_EQ(dialog.cancelButton()->pos(), QPoint(30 + 309 + 10, barY));
  EXPECT_TRUE(dialog.cancelButton()->isVisible());
  EXPECT_FALSE(dialog.linkLabel()->isVisible());
  EXPECT_EQ(dialog.progressBar()->maximum(), 100);
  dialog.hideCancelButton();
  EXPECT_FALSE(dialog.cancelButton()->isVisible());
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 1);
}

// Each update at or past the maximum is reported as a completion, 150 included, but the done state
// is built once: after three of them there is still one works button beside the cancel button.
TEST(QProgressWnd, CompletionShowsDoneOnceAndMakesOneWorksButton) {
  QProgressWnd dialog(nullptr, false, 100, true);
  dialog.show();
  int completions = 0;
  int worksClicks = 0;
  QObject::connect(&dialog, &QProgressWnd::notifyParent, [&](progressOperation op, void*) {
    (op == ProgressCompleted ? completions : worksClicks)++;
  });
  dialog.updateProgress(40);
  EXPECT_EQ(completions, 0);
  for (int v : {100, 150, 100}) dialog.updateProgress(v);
  EXPECT_EQ(completions, 3);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.messageLabel()->text(), QString::fromUtf8("已完成"));
  EXPECT_EQ(dialog.messageLabel()->size(), QSize(60, 20));
  EXPECT_TRUE(dialog.linkLabel()->isVisible());
  // right() is the label's last column, so the link overlaps it by one pixel instead of starting
  // after it.
  EXPECT_EQ(dialog.linkLabel()->pos(),
            QPoint(dialog.messageLabel()->geometry().right(), dialog.messageLabel()->y()));
  EXPECT_FALSE(dialog.cancelButton()->isVisible());
  ASSERT_NE(dialog.worksButton(), nullptr);
  EXPECT_EQ(dialog.findChildren<QCustomizePushButton*>().size(), 2);  // cancel and works
  EXPECT_EQ(dialog.worksButton()->text(), QString::fromUtf8("我的作品"));
  EXPECT_TRUE(dialog.worksButton()->isVisible());

  // The click both notifies the parent and ends the dialog as accepted.
  dialog.worksButton()->click();
  EXPECT_EQ(worksClicks, 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// With the second argument true, reaching the maximum of 10 accepts and hides the dialog straight
// away, so neither the done text nor the works button is ever made.
TEST(QProgressWnd, CloseWhenDoneAcceptsWithoutShowingDone) {
  QProgressWnd dialog(nullptr, true, 10, false);
  dialog.show();
  EXPECT_FALSE(dialog.cancelButton()->isVisible());
  dialog.updateProgress(10);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NE(dialog.messageLabel()->text(), QString::fromUtf8("已完成"));
  EXPECT_EQ(dialog.worksButton(), nullptr);
}

TEST(QProgressWnd, CloseRejectsBeforeTheMaximumAcceptsAfter) {
  struct Case {
    int value;
    int result;
  };
  for (const Case& c : {Case{0, QDialog::Rejected}, Case{99, QDialog::Rejected},
                        Case{100, QDialog::Accepted}, Case{120, QDialog::Accepted}}) {
    QProgressWnd dialog(nullptr, false, 100, true);
    dialog.show();
    dialog.updateProgress(c.value);
    // A result neither outcome uses. A dialog's result starts as Rejected, so without this the
    // cases below the maximum would pass even if clickClose did nothing.
    dialog.setResult(-1);
    dialog.clickClose();
    EXPECT_EQ(dialog.result(), c.result) << c.value;
  }
}
