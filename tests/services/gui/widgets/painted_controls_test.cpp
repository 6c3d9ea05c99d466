// Painted buttons, labels and the play progress bar.

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qplay_progress_bar.h"
#include "services/gui/widgets/skin_paths.h"
#include "tests/support/test_env.h"

namespace {

void sendPlain(QWidget* w, QEvent::Type type) {
  QEvent event(type);
  QCoreApplication::sendEvent(w, &event);
}

// The button is the one that caused the event and held those still down after it, so a release
// names the left button with none held, and a drag names no button with the left held. The
// position is in the widget's own coordinates and may lie outside it, since sendEvent does no hit
// test. The handlers have run when this returns, so a test can check at once.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// A strip of n frames, each w x h, frame i filled with grey level 40 x i.
QPixmap makeStrip(int n, int w, int h) {
  // The frames lie side by side in one row. The grey level has to stay within 255, so a strip can
  // have 7 frames at the most (the last at 240).
  QPixmap strip(n * w, h);
  QPainter p(&strip);
  for (int i = 0; i < n; ++i) p.fillRect(i * w, 0, w, h, QColor(40 * i, 40 * i, 40 * i));
  return strip;
}

// Lets the tests reach the mouse handlers of a disabled button, which Qt
// itself never delivers mouse input to.
class ReachableButton : public QCustomizePushButton {
 public:
  using QCustomizePushButton::mousePressEvent;
  using QCustomizePushButton::mouseReleaseEvent;
  using QCustomizePushButton::QCustomizePushButton;
};

// Keeps the reported operations in the order they came. The connection holds this object's address
// and no receiver that would end it, so the recorder must stay where it is for as long as the
// button may report.
struct Recorder {
  std::vector<int> codes;
  void attach(QCustomizePushButton* b) {
    QObject::connect(
        b, &QCustomizePushButton::notifyButtonParentOperation,
        [this](CustomizeButtonOperation op, QCustomizePushButton*) { codes.push_back(op); });
  }
};

}  // namespace

TEST(QCustomizePushButton, TwoFrameStripFollowsHoverNotPress) {
  QCustomizePushButton button("go", nullptr);
  // The last number is the count of frames. Frame 0 is the one at rest and 1 the one under the
  // pointer; the next two numbers are 1 as well, so a press has no other frame to show.
  button.setStrip(makeStrip(2, 20, 10), 0, 1, 1, 1, 0, 2);
  Recorder rec;
  rec.attach(&button);
  sendPlain(&button, QEvent::Enter);
  EXPECT_EQ(button.currentFrame(), 1);
  mouse(&button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(button.currentFrame(), 1);
  mouse(&button, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
  sendPlain(&button, QEvent::Leave);
  EXPECT_EQ(button.currentFrame(), 0);
  // The whole list is compared, so an operation reported twice or out of turn fails as well as a
  // missing one.
  EXPECT_EQ(rec.codes,
            (std::vector<int>{ButtonEntered, ButtonPressed, ButtonReleased, ButtonLeft}));
  // Read after the leave, so this says nothing of the shape while the pointer was inside.
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
}

TEST(QCustomizePushButton, CheckedButtonKeepsThePressedFrameWhenLeft) {
  QCustomizePushButton button("tab", nullptr);
  // The checked frame, 2, differs from both the frame at rest (0) and the hover frame (1), so a
  // fall back to either shows in the checks below.
  button.setStrip(makeStrip(3, 20, 10), 0, 1, 2, 2, 0, 3);
  button.setCheckable(true);
  button.setButtonChecked(true);
  EXPECT_EQ(button.currentFrame(), 2);
  sendPlain(&button, QEvent::Enter);
  EXPECT_EQ(button.currentFrame(), 2);  // no hover frame while checked
  sendPlain(&button, QEvent::Leave);
  EXPECT_EQ(button.currentFrame(), 2);
}

TEST(QCustomizePushButton, DisabledButtonIsSilentOnEnterAndLeaveOnly) {
  ReachableButton button("off", nullptr);
  button.setStrip(makeStrip(3, 20, 10), 0, 1, 1, 1, 2, 3);
  Recorder rec;
  rec.attach(&button);
  // Disabling changes the frame at once, with no event needed: the fifth number of the strip, 2,
  // is the disabled frame.
  button.setButtonDisabled(true);
  EXPECT_EQ(button.currentFrame(), 2);
  sendPlain(&button, QEvent::Enter);
  sendPlain(&button, QEvent::Leave);
  // Qt does hand enter and leave to a disabled widget, so it is the button that has to keep silent
  // here.
  EXPECT_TRUE(rec.codes.empty());
  EXPECT_EQ(button.currentFrame(), 2);
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPoint(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  button.mousePressEvent(&press);
  button.mouseReleaseEvent(&release);
  // The mouse handlers do not look at whether the button is enabled: called directly, they report
  // as usual. Keeping a disabled button from reporting clicks is left to Qt's delivery.
  EXPECT_EQ(rec.codes, (std::vector<int>{ButtonPressed, ButtonReleased}));
  button.setButtonEnabled(true);
  EXPECT_EQ(button.currentFrame(), 0);
}

TEST(QCustomizePushButton, StripFileSizesTheButtonToOneFrame) {
  const auto dir = aro::test::make_temp_subdir("strip");
  const QString path = QString::fromStdString((dir / "four.png").string());
  ASSERT_TRUE(makeStrip(4, 24, 30).save(path, "PNG"));
  // The file is 96 x 30 pixels and the last number says 4 frames, so one frame is 96 / 4 = 24
  // wide, which becomes the button's width.
  QCustomizePushButton button("", nullptr, path, 7, {0, 1, 2, 3, 0, 4});
  EXPECT_EQ(button.size(), QSize(24, 30));
  EXPECT_EQ(button.pictureRect(), QRect(0, 0, 24, 30));
  EXPECT_EQ(button.userValue(), 7);
  button.setCurrentFrame(3);
  // Frame 3 starts at 3 x 24 = 72.
  EXPECT_EQ(button.stripSourceRect(), QRect(72, 0, 24, 30));
  // The third frame is what the button shows.
  button.setCurrentFrame(2);
  const QImage shown = button.grab().toImage();
  // Frame 2 is filled with 40 x 2 = 80. The button has no text, so no letter can cover the pixel
  // that is read.
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(80, 80, 80));
}

TEST(QCustomizePushButton, MissingPicturesDrawOnlyTheText) {
  QCustomizePushButton button("text", nullptr, "res/no/such.png", 0, {0, 1, 1, 1, 2, 3});
  button.setIconImage("res/no/icon.png");
  button.resize(60, 20);
  EXPECT_TRUE(button.strip().isNull());
  EXPECT_TRUE(button.stripSourceRect().isEmpty());
  // A widget with a size gives a picture whatever was drawn on it, so this asks that painting
  // without a strip or an icon runs through, not which pixels come out.
  EXPECT_FALSE(button.grab().isNull());
}

TEST(QCustomizePushButton, TextStartsRightOfTheIcon) {
  const auto dir = aro::test::make_temp_subdir("icon");
  const QString path = QString::fromStdString((dir / "icon.png").string());
  QPixmap icon(20, 16);
  icon.fill(Qt::red);
  ASSERT_TRUE(icon.save(path, "PNG"));
  QCustomizePushButton button("上传", nullptr);
  button.resize(120, 36);
  button.setIconImage(path);
  button.setIconLayout();
  // The left edge, 49, is 11 + 18 + the icon's width of 20, and the text gets the rest of the
  // button: 120 - 49 = 71. The height is 4 less than the button's 36. An icon of another width
  // moves both the edge and the width.
  EXPECT_EQ(button.textDrawRect(), QRect(49, 0, 120 - 11 - 18 - 20, 32));
  // A second icon does not replace the first.
  button.setIconImage("res/frame/misc/error_tip.png");
  EXPECT_EQ(button.iconImage().width(), 20);
}

TEST(QCustomizePushButton, TextColourFollowsTheFrame) {
  QCustomizePushButton button("x", nullptr);
  button.setStrip(makeStrip(5, 10, 10), 0, 1, 2, 3, 4, 5);
  button.setTextColor(Qt::black);
  button.setHoverTextColor(Qt::blue);
  button.setCheckedTextColor(Qt::green);
  button.setDisabledTextColor(Qt::gray);
  struct Case {
    int frame;
    QColor colour;
  };
  // Frames 1, 2 and 3 all take the hover colour, though the strip gives each its own number; only
  // frame 4, the disabled one, and frame 0 differ.
  for (const Case& c : {Case{0, Qt::black}, Case{1, Qt::blue}, Case{2, Qt::blue}, Case{3, Qt::blue},
                        Case{4, Qt::gray}}) {
    button.setCurrentFrame(c.frame);
    EXPECT_EQ(button.currentTextColor(), c.colour) << c.frame;
  }
  button.setButtonChecked(true);
  // None of the five frames gave green above, so this colour comes from the checked state and not
  // from the frame number.
  EXPECT_EQ(button.currentTextColor(), QColor(Qt::green));
  // Without a strip the text is grey and a disabled button lighter grey.
  QCustomizePushButton plain("y", nullptr);
  EXPECT_EQ(plain.currentTextColor(), QColor(102, 102, 102));
  plain.setButtonDisabled(true);
  EXPECT_EQ(plain.currentTextColor(), QColor(178, 178, 178));
}

TEST(QCustomizePushButton, MovesReportWhetherAButtonIsHeld) {
  QCustomizePushButton button("m", nullptr);
  button.setMouseTracking(true);  // moves without a button reach only a tracking widget
  Recorder rec;
  rec.attach(&button);
  mouse(&button, QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton);
  // Only the held buttons tell a drag from a move; the event's own button is none in both, and no
  // press has to come first.
  mouse(&button, QEvent::MouseMove, QPoint(3, 2), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(rec.codes, (std::vector<int>{ButtonMoved, ButtonDragged}));
}

TEST(QCustomizeLabel, ReportsHoverAndClickAndHighlights) {
  QCustomizeLabel label("link", nullptr, true, Qt::blue, Qt::gray);
  // The size decides what counts as a click: of the two releases below, x 10 lies inside the 50
  // pixels and x 80 does not.
  label.resize(50, 16);
  std::vector<bool> hovers;
  int clicks = 0;
  QObject::connect(&label, &QCustomizeLabel::hovered, [&](bool on) { hovers.push_back(on); });
  QObject::connect(&label, &QCustomizeLabel::clicked, [&](bool) { ++clicks; });
  EXPECT_EQ(label.currentTextColor(), QColor(Qt::gray));
  sendPlain(&label, QEvent::Enter);
  EXPECT_EQ(label.currentTextColor(), QColor(Qt::blue));
  mouse(&label, QEvent::MouseButtonRelease, QPoint(10, 8), Qt::LeftButton, Qt::NoButton);
  mouse(&label, QEvent::MouseButtonRelease, QPoint(80, 8), Qt::LeftButton,
        Qt::NoButton);  // outside
  sendPlain(&label, QEvent::Leave);
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
  // One click from two releases, and without any press: the label counts a release inside it and
  // does not ask where the button went down.
  EXPECT_EQ(clicks, 1);
  QCustomizeLabel plain("text", nullptr, false, Qt::blue, Qt::gray);
  // The third argument is false here, so the label keeps its normal colour even when it is told
  // outright that it is hovered.
  plain.setHovered(true);
  EXPECT_EQ(plain.currentTextColor(), QColor(Qt::gray));
}

TEST(CustomizeLabel, ReportsHoverAndClick) {
  CustomizeLabel label("a", nullptr);
  // As with the other label, a release inside this area is a click without a press before it.
  label.resize(40, 20);
  std::vector<bool> hovers;
  int clicks = 0;
  QObject::connect(&label, &CustomizeLabel::hovered, [&](bool on) { hovers.push_back(on); });
  QObject::connect(&label, &CustomizeLabel::clicked, [&](bool) { ++clicks; });
  sendPlain(&label, QEvent::Enter);
  mouse(&label, QEvent::MouseButtonRelease, QPoint(3, 3), Qt::LeftButton, Qt::NoButton);
  sendPlain(&label, QEvent::Leave);
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
  EXPECT_EQ(clicks, 1);
}

namespace {

// Collects the bar's two signals apart: plain operations with their number, and chosen marks. Both
// connections hold this object's address, so it must not move or go while the bar may still
// signal.
struct BarEvents {
  std::vector<std::pair<int, int>> plain;
  std::vector<ProgressMarkChoice> marks;
  void attach(QPlayProgressBar* bar) {
    QObject::connect(bar, &QPlayProgressBar::notifyParentWndOperation,
                     [this](progressBarOperation op, int v) { plain.emplace_back(op, v); });
    QObject::connect(bar, &QPlayProgressBar::notifyParentWndOperation2,
                     [this](progressBarOperation, void* data) {
                       // The choice is copied during the signal, so nothing here depends on the
                       // pointer afterwards. The cast must name the very type the bar sends, as
                       // void* hides a mismatch from the compiler.
                       marks.push_back(*static_cast<ProgressMarkChoice*>(data));
                     });
  }
};

}  // namespace

TEST(QPlayProgressBar, PositionSetsThePlayedWidthAndTheHandle) {
  QPlayProgressBar bar;
  bar.resize(200, 20);
  const int pw = 32;  // the skin's handle: two 16-pixel states
  struct Case {
    int pos;
    int stored;
    int played;
    int handleLeft;
  };
  // With 200 pixels for 100 steps, position 50 plays 100 pixels and the 16-pixel handle is centred
  // there, from 92. At 2 the centred handle would start at -4, so it starts at the played width,
  // 4, instead. Positions outside 0 to 100 are clamped before they are stored.
  for (const Case& c : {Case{50, 50, 100, 100 - pw / 4}, Case{2, 2, 4, 4}, Case{-5, 0, 0, 0},
                        Case{150, 100, 200, 200 - pw / 4}}) {
    SCOPED_TRACE(c.pos);
    bar.setPosition(c.pos);
    EXPECT_EQ(bar.position(), c.stored);
    EXPECT_EQ(bar.playedWidth(), c.played);
    EXPECT_EQ(bar.handleRect(), QRect(c.handleLeft, 0, pw / 2, 16));
  }
  bar.moveHandleToEnd();
  EXPECT_EQ(bar.playedWidth(), 200);
  // At the end the handle lies wholly inside the bar, from 184 to 199, where position 100 above
  // puts it at 192. The two corners are both part of the rectangle, so it is 16 wide.
  EXPECT_EQ(bar.handleRect(), QRect(QPoint(200 - pw / 2, 0), QPoint(199, 15)));
  // The duration is in microseconds: 3723 seconds are 1 hour, 2 minutes and 3 seconds.
  bar.setDuration(3723000000LL);
  EXPECT_EQ(bar.durationText(), "1:02:03");
}

TEST(QPlayProgressBar, ReleaseOnAMarkChoosesTheMarkElsewhereAPosition) {
  QPlayProgressBar bar;
  bar.resize(200, 20);
  bar.setDuration(10000000);
  bar.setMarks({0, 2500000, 5000000});  // x 0, 50, 100
  BarEvents events;
  events.attach(&bar);
  mouse(&bar, QEvent::MouseButtonRelease, QPoint(52, 8), Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(events.marks.size(), 1u);
  // The release at x 52 is near enough to the mark at 50, and the mark's own time is reported, not
  // the 2600000 that x 52 stands for.
  EXPECT_EQ(events.marks[0].position, 2500000);
  EXPECT_EQ(events.marks[0].kind, 1);
  EXPECT_TRUE(events.plain.empty());

  mouse(&bar, QEvent::MouseButtonRelease, QPoint(60, 8), Qt::LeftButton, Qt::NoButton);
  mouse(&bar, QEvent::MouseButtonRelease, QPoint(2, 8), Qt::LeftButton,
        Qt::NoButton);  // the mark at 0
  // Below a hidden handle's marks (y 5 .. H - 8): a position, not the mark.
  mouse(&bar, QEvent::MouseButtonRelease, QPoint(51, 13), Qt::LeftButton, Qt::NoButton);
  // Operation 3 carries the position as x x 100 / 200: 60 gives 30, 2 gives 1, and 51 gives 25.5,
  // cut to 25. The mark at 0 is not chosen even from 2 pixels away.
  EXPECT_EQ(events.plain, (std::vector<std::pair<int, int>>{{3, 30}, {3, 1}, {3, 25}}));
  EXPECT_EQ(events.marks.size(), 1u);
  EXPECT_EQ(bar.markCount(), 3);
}

TEST(QPlayProgressBar, StoppedBarIgnoresTheMouseButPressAndLeave) {
  QPlayProgressBar bar;
  bar.resize(200, 20);
  // No duration is set, which sets this bar apart from the ones in the tests around it that answer
  // moves and releases.
  BarEvents events;
  events.attach(&bar);
  mouse(&bar, QEvent::MouseMove, QPoint(50, 8), Qt::NoButton, Qt::LeftButton);
  mouse(&bar, QEvent::MouseButtonRelease, QPoint(50, 8), Qt::LeftButton, Qt::NoButton);
  mouse(&bar, QEvent::MouseButtonPress, QPoint(50, 8), Qt::LeftButton, Qt::LeftButton);
  sendPlain(&bar, QEvent::Leave);
  // The press reports 0 although x 50 would be position 25, and the leave reports -1, a value no
  // position has.
  EXPECT_EQ(events.plain, (std::vector<std::pair<int, int>>{{0, 0}, {1, -1}}));
}

TEST(QPlayProgressBar, MovesReportDragsAndHoverWithTheHandle) {
  QPlayProgressBar bar;
  bar.resize(200, 20);
  bar.setDuration(1000000);
  BarEvents events;
  events.attach(&bar);
  // A drag is reported with the handle hidden; only the hover moves below depend on it.
  mouse(&bar, QEvent::MouseMove, QPoint(100, 8), Qt::NoButton, Qt::LeftButton);
  mouse(&bar, QEvent::MouseMove, QPoint(20, 8), Qt::NoButton, Qt::NoButton);  // no handle: silent
  bar.setShowHandle(true);
  mouse(&bar, QEvent::MouseMove, QPoint(199, 8), Qt::NoButton, Qt::NoButton);  // the end
  mouse(&bar, QEvent::MouseMove, QPoint(0, 8), Qt::NoButton, Qt::NoButton);
  mouse(&bar, QEvent::MouseMove, QPoint(201, 8), Qt::NoButton, Qt::NoButton);  // outside
  // Operation 2 is the drag and 1 the hover. x 199 would scale to 99.5, yet 100 is expected: the
  // last pixel counts as the end, so the end can be reached with the pointer.
  EXPECT_EQ(events.plain, (std::vector<std::pair<int, int>>{{2, 50}, {1, 100}, {1, 0}}));
  // The move to 201 leaves no trace: it is not reported, and the last x stays that of the move
  // before.
  EXPECT_EQ(bar.lastMouseX(), 0);
}

TEST(QPlayProgressBar, NoWidthOrNoMaximumNeverDivides) {
  QPlayProgressBar bar;
  // Both scales are tried with a zero divisor: here the width, which turns x into a position, and
  // further down the maximum, which turns a position into a width. Painting is run in each state
  // too.
  bar.resize(0, 20);
  bar.setDuration(1000000);
  bar.setMarks({500000});
  bar.setPosition(40);
  EXPECT_EQ(bar.playedWidth(), 0);
  mouse(&bar, QEvent::MouseMove, QPoint(0, 5), Qt::NoButton, Qt::LeftButton);
  mouse(&bar, QEvent::MouseButtonRelease, QPoint(0, 5), Qt::LeftButton, Qt::NoButton);
  bar.grab();
  bar.resize(100, 20);
  bar.setMaximum(0);
  bar.setPosition(10);
  // With a maximum of 0 the clamp leaves 0 as the only position, so the 10 is not kept.
  EXPECT_EQ(bar.position(), 0);
  EXPECT_EQ(bar.playedWidth(), 0);
  bar.grab();
}

TEST(QPlayProgressBar, PaintsTrackPlayedPartAndMarks) {
  QPlayProgressBar bar;
  bar.resize(200, 20);
  const QImage stopped = bar.grab().toImage();
  EXPECT_EQ(stopped.pixelColor(100, 8), QColor(153, 153, 153));
  bar.setDuration(10000000);
  bar.setMarks({7500000});  // x 150
  bar.setPosition(50);      // played 100
  // The pixels read below are device pixels, so they match the widget's coordinates only at a
  // device pixel ratio of 1.
  const QImage running = bar.grab().toImage();
  EXPECT_EQ(running.pixelColor(50, 8), QColor(51, 180, 233));
  // x 120 lies past the played 100 and before the mark at 150, so the bare track shows, in the
  // same grey as on the stopped bar.
  EXPECT_EQ(running.pixelColor(120, 8), QColor(153, 153, 153));
  // The mark is more than one pixel wide: it starts at 150 and still covers 152.
  EXPECT_EQ(running.pixelColor(152, 8), QColor(Qt::white));
  bar.reset();
  EXPECT_EQ(bar.markCount(), 0);
  // After a reset the width is -1 and not 0, which keeps a bar with nothing playing apart from one
  // at position 0.
  EXPECT_EQ(bar.playedWidth(), -1);
  EXPECT_FALSE(bar.isRunning());
}
