/*
 * Checks the base classes of windows and dialogs: what a point in a frameless window hits, how
 * open dialogs are counted, where dialogs, pages and bubbles are placed, and how a drag moves a
 * window. The hit tests compare tables of window-local points with FramelessHit codes, mostly in
 * pairs on both sides of a border. The dialog count sits in a process-wide singleton, so the tests
 * that read it reset it first. Placement tests resize or show a widget, let pending events run,
 * and then compare exact pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/bubble_warning_widget.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/frameless_window.h"
#include "services/gui/widgets/qbase_dialog.h"
#include "services/gui/widgets/qbase_dialog_ui.h"
#include "services/gui/widgets/qbase_widget.h"
#include "services/gui/widgets/qdialog_ui_parent.h"

namespace {

struct HitCase {
  int x, y, code;
};

// The size is fixed because the hit table is computed from it. Without a native frame, pos() is
// also the origin of the content, which the drag test needs to turn local points into screen
// points.
class Sized_Widget : public QBaseWidget {
 public:
  Sized_Widget() {
    setWindowFlags(Qt::FramelessWindowHint);
    resize(1065, 711);
  }
};

}  // namespace

TEST(QBaseWidget, HitTestOfTopBandEdgesAndCaptionButtons) {
  using namespace FramelessHit;
  Sized_Widget w;
  const int W = 1065, H = 711;
  // The band ends at row 69, and the caption buttons begin 320 pixels from the right. Where areas
  // overlap, the buttons beat the top edge, as (W - 320, 1) is None while (500, 1) is Top, but the
  // right edge beats the buttons, as (W - 2, 40) is Right.
  const HitCase cases[] = {
      {0, 0, TopLeft},        {W - 1, 0, TopRight},
      {7, H - 1, BottomLeft}, {W - 1, H - 8, BottomRight},
      {500, 40, Caption},     {3, 69, Caption},
      {500, 70, None},        {W - 100, 40, None},
      {W - 320, 1, None},     {W - 3, 89, None},  // caption buttons
      {W - 321, 40, Caption}, {W - 2, 40, Right},
      {W - 2, 300, Right},    {W - 3, 300, None},
      {2, 300, Left},         {1, 40, Left},
      {500, 1, Top},          {500, H - 1, Bottom},
      {500, H - 3, None},     {500, 300, None},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(w.hitTest(QPoint(c.x, c.y)), c.code);
  }
}

TEST(QBaseDialogUI, TitleBarDragsAndOnlyResizableDialogsResize) {
  using namespace FramelessHit;
  QBaseDialogUI dialog;
  dialog.resize(400, 300);
  // The title bar covers rows up to 32. Column 0 is not part of it: (0, 10) is None while (1, 1)
  // is Caption.
  const HitCase fixed[] = {
      {100, 10, Caption}, {1, 1, Caption}, {0, 10, None},  {370, 10, None},  // close square
      {100, 32, Caption}, {100, 33, None}, {1, 100, None}, {399, 299, None},
  };
  for (const HitCase& c : fixed) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(dialog.hitTest(QPoint(c.x, c.y)), c.code);
  }
  // Now (1, 100) changes from None to Left and (399, 299) from None to BottomRight. Column 0 stays
  // None beside the dialog's middle but counts for the corner at (0, 299).
  dialog.setResizable(1);
  const HitCase resizable[] = {
      {0, 10, None},      {1, 100, Left},          {0, 100, None},       {398, 100, Right},
      {200, 299, Bottom}, {399, 299, BottomRight}, {0, 299, BottomLeft}, {200, 150, None},
  };
  for (const HitCase& c : resizable) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(dialog.hitTest(QPoint(c.x, c.y)), c.code);
  }
}

TEST(QBaseDialog, CloseButtonSquareIsNotCaption) {
  using namespace FramelessHit;
  // The third argument sets the height of the caption band: with 30, row 29 is still Caption and
  // row 30 is None.
  QBaseDialog dialog(nullptr, true, 30);
  dialog.resize(300, 200);
  const HitCase cases[] = {
      {272, 0, None},     {291, 19, None}, {100, 10, Caption},
      {279, 29, Caption}, {280, 25, None}, {100, 30, None},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(dialog.hitTest(QPoint(c.x, c.y)), c.code);
  }
}

TEST(UiRegistry, LeaveModalClampsANegativeCount) {
  UiRegistry& registry = UiRegistry::instance();
  registry.reset();
  // leaveModal returns the count from before the call. At 0 it returns 0 and leaves -1; at -1 it
  // returns -1 and goes back to 0 instead of down to -2. One surplus leave is thus made good by
  // the next, and a later enterModal makes the registry modal again.
  EXPECT_EQ(registry.leaveModal(), 0);
  EXPECT_EQ(registry.openDialogs(), -1);
  EXPECT_FALSE(registry.isModal());
  EXPECT_EQ(registry.leaveModal(), -1);
  EXPECT_EQ(registry.openDialogs(), 0);
  registry.enterModal();
  EXPECT_TRUE(registry.isModal());
  registry.reset();
}

TEST(UiRegistry, DialogBasesCountThemselvesFromBirthToDeath) {
  UiRegistry::instance().reset();
  {
    // Neither dialog is shown, so it is construction that counts, and leaving the block takes both
    // off again.
    QBaseDialogUI titled;
    EXPECT_EQ(UiRegistry::instance().openDialogs(), 1);
    QBaseDialog plain;
    EXPECT_EQ(UiRegistry::instance().openDialogs(), 2);
  }
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 0);
}

TEST(QBaseDialogUI, ExecCentresOverTheMainWindow) {
  QWidget frame;
  frame.setGeometry(100, 80, 1065, 711);
  setDialogAnchor(&frame);
  QBaseDialogUI dialog;
  dialog.resize(401, 300);
  QPoint seen;
  // exec() blocks, so the position is read from inside its event loop. The reject ends that loop;
  // without it the test would hang.
  QTimer::singleShot(0, &dialog, [&] {
    seen = dialog.pos();
    dialog.reject();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  // Integer division rounds the odd differences down: 100 + 332 and 80 + 205 give (432, 285).
  EXPECT_EQ(seen, QPoint(100 + (1065 - 401) / 2, 80 + (711 - 300) / 2));
  // The anchor points to a local widget and must be cleared before that widget is destroyed.
  setDialogAnchor(nullptr);
}

TEST(QBaseDialogUI, EmptyIconPathMovesTheTitleLeft) {
  QBaseDialogUI dialog;
  dialog.resize(400, 300);
  dialog.show();
  auto* title = dialog.findChild<QLabel*>("m_labelName_BaseDialogUI");
  ASSERT_NE(title, nullptr);
  dialog.setIcon("res/some/icon.png");
  QApplication::processEvents();
  const int with_icon = title->x();
  dialog.setIcon(QString());
  QApplication::processEvents();
  EXPECT_FALSE(dialog.findChild<QLabel*>("m_labelImage_BaseDialogUI")->isVisible());
  // Hiding the icon also closes the gap beside it, so the title moves 44 pixels left.
  EXPECT_EQ(title->x(), with_icon - 32 - 12);
}

// A bare page that reports its result through the signal. Q_OBJECT in a .cpp file is the reason
// for the moc include at the end.
class Page : public QWidget {
  Q_OBJECT
 signals:
  void signal_notifyOKCancel(int code);
};

TEST(QDialogUIParent, PagePlacementAndChildCodes) {
  QDialogUIParent dialog;
  dialog.resize(400, 299);
  dialog.show();
  auto* tall = new Page;
  tall->resize(200, 400);
  dialog.setChildDialog(tall);
  // The height differs from the earlier 299 on purpose: Qt sends no resize event for an unchanged
  // size, and the page is to be placed by one.
  dialog.resize(400, 300);  // content area 396 x 266
  QApplication::processEvents();
  // Across, (396 - 200) / 2 = 98. Down, centring would give (266 - 400) / 2 = -67, so a page that
  // is too tall is held at 0 and keeps its top visible.
  EXPECT_EQ(tall->pos(), QPoint(98, 0));

  auto* small = new Page;
  small->resize(100, 100);
  dialog.setChildDialog(small);
  // The step to 301 and back forces a resize event for the new page. It fits both ways: (396 -
  // 100) / 2 = 148 and (266 - 100) / 2 = 83.
  dialog.resize(400, 301);
  dialog.resize(400, 300);
  QApplication::processEvents();
  EXPECT_EQ(small->pos(), QPoint(148, 83));

  // Code 2 leaves the dialog open; code 1 closes it as accepted.
  emit small->signal_notifyOKCancel(2);
  EXPECT_TRUE(dialog.isVisible());
  emit small->signal_notifyOKCancel(1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(BubbleWarningWidget, ArrowTipSitsOnTheAnchor) {
  QWidget parent;
  QPixmap background(60, 42);
  background.fill(Qt::red);
  BubbleWarningWidget bubble(&parent, background);
  bubble.showWarning(QString::fromUtf8("请输入用户名"), "QLabel { color:white; font-size:12px;}");
  bubble.pointTo(100, 50);
  // The tip is 40 pixels from the bubble's left side and on its bottom edge, so the bubble starts
  // at 100 - 40 = 60 and ends at y = 50.
  EXPECT_EQ(bubble.pos(), QPoint(60, 50 - bubble.height()));
  EXPECT_EQ(bubble.anchorPoint(), QPoint(100, 50));
  EXPECT_EQ(bubble.label()->pos(), QPoint(21, 13));
  EXPECT_EQ(bubble.width(), bubble.label()->width() + 42);
  // grab() renders the widget even though it was never shown.
  EXPECT_FALSE(bubble.grab().isNull());  // nine-piece painting runs
}

// The bubble is as wide as its words: they stay on one line (the label
// wraps words, and a width of exactly their advance broke "上传到Pallo"
// before "Pallo" and cut it off).
TEST(BubbleWarningWidget, WordsStayOnOneLine) {
  QWidget parent;
  QPixmap background(60, 42);
  background.fill(Qt::red);
  BubbleWarningWidget bubble(&parent, background);
  for (const char* text : {"上传到Pallo", "上传到Vesto", "打开文件夹", "删除", "请输入用户名",
                           "名称不能包含 / \\ : * ? < > | \" 等字符"}) {
    SCOPED_TRACE(text);
    bubble.showWarning(QString::fromUtf8(text), "QLabel { color:#999999; font-size:12px;}");
    QLabel* label = bubble.label();
    // At a width of 10000 none of these texts wraps, so an equal height at the label's own width
    // means one line. The bubble is reused for longer and shorter texts, so its width has to
    // follow each.
    EXPECT_EQ(label->heightForWidth(label->width()), label->heightForWidth(10000));
  }
}

TEST(QBaseWidget, PressOnTheTopBandMovesTheWindow) {
  Sized_Widget w;
  w.move(200, 100);
  w.show();
  // The window handle exists only once the widget has a native window, hence the show() before it.
  // The mouse events go to this handle, not to the widget.
  QWindow* window = w.windowHandle();
  ASSERT_NE(window, nullptr);
  // The pointer's screen position: the point in the window where it started.
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    // The screen point is built from the starting place (200, 100), not from where the window has
    // moved to. A move event names no button of its own; the held one is in buttons.
    QMouseEvent event(type, local, local + QPoint(200, 100),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
  };
  send(QEvent::MouseButtonPress, QPoint(500, 30), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(530, 50), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(530, 50), Qt::NoButton);
  // The pointer went 30 right and 20 down, and the window follows by the same amount.
  EXPECT_EQ(w.pos(), QPoint(230, 120));

  // A press below the band is the widget's own.
  send(QEvent::MouseButtonPress, QPoint(500, 300), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(530, 350), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(530, 350), Qt::NoButton);
  // Row 300 is below the band, so a drag of (30, 50) leaves the window where the first one put it.
  EXPECT_EQ(w.pos(), QPoint(230, 120));
}

#include "bases_test.moc"
