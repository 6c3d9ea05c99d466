// The crop layer over the preview: the box of a ratio fitted into the
// picture, dragging inside it, a chosen place kept across resizes, the crop
// commands of the size owner, sizes of zero, presses handed to the play
// window, and repainting only when something changed.

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include "services/gui/effectarea/crop_command.h"
#include "services/gui/effectarea/qcrop_layer.h"
#include "services/gui/effectarea/qcrop_layer_wrapper.h"

namespace {

// Counts the paints a widget receives.
class Paint_Counter : public QObject {
 public:
  // The filter sees the widget's events before the widget does; Qt drops it when this object is
  // destroyed.
  explicit Paint_Counter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  // Returning false passes the event on, so the widget still paints and counting changes nothing.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Sends the event straight to the widget, without the window system or a search for the widget
// under the pointer. As in real Qt events, a move names no button of its own and tells the held
// ones through buttons.
void send_mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// Presses the box, moves it by d in three steps (the drag is incremental)
// and lets go.
void drag(QWidget* box, QPoint d) {
  const QPoint start(10, 10);
  // Kept in global coordinates because the box moves under the pointer during the drag.
  const QPoint pressed = box->mapToGlobal(start);
  send_mouse(box, QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (int step = 1; step <= 3; ++step) {
    const QPoint to = pressed + d * step / 3;
    // The local position is worked out anew at each step, since the box has moved since the last
    // one. The third step lands exactly on pressed + d, so rounding in the first two leaves no
    // error.
    QMouseEvent move(QEvent::MouseMove, box->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box, &move);
  }
  send_mouse(box, QEvent::MouseButtonRelease, start, Qt::NoButton);
}

// The command's code travels in report.kind; a code that needs no sizes leaves the rest at 0.
CropCommand command(int code, int ratio = 0, int w = 0, int h = 0, int x = 0, int y = 0) {
  CropCommand c;
  c.report.kind = code;
  c.ratioMode = ratio;
  c.width = w;
  c.height = h;
  c.x = x;
  c.y = y;
  return c;
}

// Gives each test a hidden layer in a window of 800 x 600 and records the boxes it reports and the
// presses it hands on.
class CropLayer : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    fresh();
  }
  // A new layer (the last one stays with the window), hidden, recorded.
  void fresh() {
    // Layers belong to the window and are not deleted between cases. The lambdas below write to
    // the same lists for all of them, so a test should act on the current layer_ alone.
    layer_ = new QCropLayerWrapper(window_.get());
    layer_->hide();
    reported_.clear();
    QObject::connect(layer_, &QCropLayerWrapper::notifyPlayWndOperation,
                     [this](enumCropLayerWrapper op, void* data) {
                       ASSERT_EQ(op, CropLayerResult);
                       // The rectangle is copied at once, as the pointer is only relied on during
                       // the signal.
                       reported_.push_back(*static_cast<const QRect*>(data));
                     });
    QObject::connect(layer_, &QCropLayerWrapper::truemousePressEvent,
                     [this](QMouseEvent* e) { presses_.push_back(e->pos()); });
  }

  // Takes a copy because the slot wants a pointer to a command it may change; the copy lives until
  // the slot returns.
  void run(CropCommand c) { layer_->slot_ForwardingCommands(&c); }
  // A 640 x 480 picture at (0, 0) with the box of a ratio shown on it.
  void showBox(int ratio) {
    // The picture comes first, because the command fits the box into the picture it finds.
    layer_->setPictureSize(640, 480, 0, 0, 640, 480);
    run(command(CropShowForRatio, ratio, 640, 480));
  }
  QWidget* box() const { return layer_->cropBox(); }

  std::unique_ptr<QWidget> window_;
  QCropLayerWrapper* layer_ = nullptr;
  std::vector<QRect> reported_;
  std::vector<QPoint> presses_;
};

// Ratio 1 is 16 : 9, 2 is 4 : 3, 3 is 1 : 1, and 0 takes the ratio of the source.
struct Fit_Case {
  int ratio;
  int srcWidth;
  int srcHeight;
  QSize area;
  QRect box;
};

}  // namespace

TEST(CropBox, FitsItsRatioCentredIntoTheArea) {
  // The box takes the full width or the full height, whichever fits, and is centred along the
  // other. 16 : 9 in 640 x 480 is 640 x 360 with (480 - 360) / 2 = 60 above; 4 : 3 in 640 x 360 is
  // 480 x 360 with (640 - 480) / 2 = 80 at the left.
  const std::vector<Fit_Case> cases = {
      {1, 640, 480, {640, 480}, {0, 60, 640, 360}},
      {2, 640, 360, {640, 360}, {80, 0, 480, 360}},
      {3, 640, 360, {640, 360}, {140, 0, 360, 360}},
      {0, 1920, 1080, {640, 480}, {0, 60, 640, 360}},
      // A source width of 0 counts as 1: 1 : 2 standing.
      {0, 0, 2, {640, 480}, {200, 0, 240, 480}},
      {0, 0, 0, {640, 480}, {80, 0, 480, 480}},
  };
  for (const Fit_Case& c : cases) {
    QWidget parent;
    auto* box = new QCropLayer(&parent);
    // Ratio and source size are given before the area, so that both are known when the area
    // arrives.
    emit box->signal_setProportion(c.ratio);
    emit box->signal_setSrcXY(c.srcWidth, c.srcHeight);
    emit box->signal_SetRect(QRect(QPoint(0, 0), c.area));
    EXPECT_EQ(box->box(), c.box) << "ratio " << c.ratio << " source " << c.srcWidth << "x"
                                 << c.srcHeight;
    EXPECT_EQ(box->geometry(), c.box);
  }
}

TEST_F(CropLayer, LiesOverTheLetterboxedPictureAndTheBandsFollowTheBox) {
  // 1920 x 1080 shrinks by 3 to 640 x 360, leaving 120 of the 480 rows free: 60 above the picture,
  // so its top is 20 + 60 = 80.
  layer_->setPictureSize(1920, 1080, 10, 20, 640, 480);
  EXPECT_EQ(layer_->pictureRect(), QRect(10, 80, 640, 360));
  EXPECT_EQ(layer_->geometry(), QRect(10, 80, 640, 360));
  run(command(CropShowForRatio, 2, 1920, 1080));
  EXPECT_FALSE(layer_->isHidden());
  EXPECT_TRUE(box()->isVisibleTo(layer_));
  EXPECT_FALSE(layer_->finished());
  // The hole is in the layer's own coordinates, so the layer's offset of (10, 80) does not appear
  // in it.
  EXPECT_EQ(layer_->hole(), QRect(80, 0, 480, 360));

  // No source size: nothing moves.
  QCropLayerWrapper fresh(window_.get());
  fresh.setPictureSize(0, 0, 0, 0, 640, 480);
  EXPECT_EQ(fresh.pictureRect(), QRect());
}

TEST_F(CropLayer, DraggingStopsAtThePicturesEdges) {
  // The box can move 640 - 480 = 160 sideways and not at all up or down. A drag beyond that stops
  // at 0 or 160, and the vertical part of (30, 50) is dropped.
  struct Case {
    int dx;
    int dy;
    QPoint at;
  };
  // 1 : 1 in 640 x 480: 480 x 480 at (80, 0).
  const std::vector<Case> cases = {
      {-200, 0, {0, 0}}, {500, 0, {160, 0}}, {30, 50, {110, 0}}, {-30, -50, {50, 0}}};
  for (const Case& c : cases) {
    // Showing the ratio again centres the box, so no case starts where the last drag ended.
    showBox(3);
    ASSERT_EQ(box()->pos(), QPoint(80, 0));
    drag(box(), {c.dx, c.dy});
    EXPECT_EQ(box()->pos(), c.at) << c.dx;
    EXPECT_EQ(layer_->hole(), QRect(c.at, QSize(480, 480))) << c.dx;
  }
  // 16 : 9 moves up and down only.
  showBox(1);
  // The box starts at y = 60 and has 480 - 360 = 120 rows to move in, so -100 stops at 0 and +400
  // at 120.
  drag(box(), {0, -100});
  EXPECT_EQ(box()->pos(), QPoint(0, 0));
  drag(box(), {0, 400});
  EXPECT_EQ(box()->pos(), QPoint(0, 120));
}

TEST_F(CropLayer, AChosenPlaceIsScaledWithThePicture) {
  showBox(3);
  drag(box(), {-40, 0});
  ASSERT_EQ(box()->pos(), QPoint(40, 0));
  // Half the picture halves both place and size: x goes from 40 to 20 and the side from 480 to
  // 240. The full size must bring back 40 and not the centred 80.
  layer_->fitToPicture(0, 0, 320, 240);
  EXPECT_EQ(layer_->pictureRect(), QRect(0, 0, 320, 240));
  EXPECT_EQ(box()->geometry(), QRect(20, 0, 240, 240));
  EXPECT_EQ(layer_->hole(), QRect(20, 0, 240, 240));
  layer_->fitToPicture(0, 0, 640, 480);
  EXPECT_EQ(box()->pos(), QPoint(40, 0));
  // A new ratio forgets the place: centred again.
  run(command(CropShowForRatio, 3, 640, 480));
  EXPECT_EQ(box()->pos(), QPoint(80, 0));
}

TEST_F(CropLayer, CommandsShowStoreLockClearAndRestoreTheBox) {
  // What must hold after the commands: whether the layer and the box are shown, whether the choice
  // is locked, the hole in the bands and every box reported.
  struct State {
    bool shown;
    bool boxShown;
    bool finished;
    QRect hole;
    std::vector<QRect> reported;
  };
  struct Case {
    const char* name;
    std::vector<CropCommand> commands;
    State after;
  };
  const QRect centred(0, 60, 640, 360);
  // Each case starts from a 16 : 9 box being edited. Only storing reports a box, so lock, clear
  // and restore add nothing to the list. Restoring takes its place from the command: 400 x 400
  // gives 1 : 1, hence 480 x 480 at x = 50.
  const std::vector<Case> cases = {
      {"10 after 13 edits again",
       {command(CropStore), command(CropEditAgain)},
       {true, true, false, centred, {centred}}},
      {"12 hides", {command(CropHide)}, {false, true, false, centred, {}}},
      {"13 reports and locks", {command(CropStore)}, {true, false, true, centred, {centred}}},
      {"14 locks silently",
       {command(CropStore), command(CropEditAgain), command(CropLock)},
       {true, false, true, centred, {centred}}},
      {"14 without a confirmed box hides", {command(CropLock)}, {false, false, true, QRect(), {}}},
      {"15 empties and hides",
       {command(CropStore), command(CropClear)},
       {false, false, true, centred, {centred}}},
      {"16 restores at (x, y)",
       {command(CropShowStored, 3, 640, 480, 100, 0)},
       {true, false, true, QRect(100, 0, 480, 480), {}}},
      {"16 with the source ratio",
       {command(CropShowStored, 0, 400, 400, 50, 0)},
       {true, false, true, QRect(50, 0, 480, 480), {}}},
      {"other codes do nothing", {command(9), command(17)}, {true, true, false, centred, {}}},
  };
  // isVisible() on the layer needs a window that is shown.
  window_->show();
  for (const Case& c : cases) {
    // A new layer for each case, since a stored box would otherwise carry over and change what
    // locking and clearing do.
    fresh();
    showBox(1);
    for (CropCommand cmd : c.commands) layer_->slot_ForwardingCommands(&cmd);
    EXPECT_EQ(layer_->isVisible(), c.after.shown) << c.name;
    // Asked relative to the layer, because a hidden layer would make its box count as invisible
    // whatever its own state is.
    EXPECT_EQ(box()->isVisibleTo(layer_), c.after.boxShown) << c.name;
    EXPECT_EQ(layer_->finished(), c.after.finished) << c.name;
    EXPECT_EQ(layer_->hole(), c.after.hole) << c.name;
    EXPECT_EQ(reported_, c.after.reported) << c.name;
  }
}

TEST_F(CropLayer, AConfirmedBoxFollowsThePictureSizeAndAClearedOneStaysPut) {
  showBox(3);
  drag(box(), {-40, 0});
  run(command(CropStore));
  ASSERT_EQ(reported_, std::vector<QRect>{QRect(40, 0, 480, 480)});
  EXPECT_EQ(layer_->storedBox(), QRect(40, 0, 480, 480));
  // The frame is stored along with the box; without it the box could not be scaled to a picture of
  // another size later.
  EXPECT_EQ(layer_->storedFrame(), QRect(0, 0, 640, 480));
  layer_->fitToPicture(0, 0, 320, 240);
  run(command(CropLock));
  // The stored box is scaled from its frame of 640 x 480 to 320 x 240: (40, 0, 480, 480) becomes
  // (20, 0, 240, 240).
  EXPECT_EQ(layer_->hole(), QRect(20, 0, 240, 240));
  EXPECT_FALSE(layer_->isHidden());
  run(command(CropEditAgain));
  EXPECT_TRUE(box()->isVisibleTo(layer_));
  EXPECT_EQ(box()->geometry(), QRect(20, 0, 240, 240));
  // Emptied: editing again leaves the box where the fitting put it.
  run(command(CropClear));
  EXPECT_TRUE(layer_->isHidden());
  // The box still scales with the picture after clearing: 20 * 2 = 40 and 240 * 2 = 480.
  layer_->fitToPicture(0, 0, 640, 480);
  run(command(CropEditAgain));
  EXPECT_EQ(box()->geometry(), QRect(40, 0, 480, 480));
}

TEST_F(CropLayer, ZeroSizesDoNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    CropCommand cmd;
  };
  // The lambdas capture the fixture and read layer_ when they run, so they act on the layer that
  // fresh() has just made.
  const std::vector<Case> cases = {
      {"13 before any picture", [] {}, command(CropStore)},
      {"13 on a picture without width",
       [this] {
         layer_->slot_SetRect(QRect(0, 0, 0, 300));
         run(command(CropShowForRatio, 1, 640, 480));
       },
       command(CropStore)},
      {"15 before any picture", [] {}, command(CropClear)},
      {"16 source ratio of width 0", [] {}, command(CropShowStored, 0, 0, 480, 10, 10)},
      {"16 source ratio of height 0", [] {}, command(CropShowStored, 0, 640, 0, 10, 10)},
  };
  for (const Case& c : cases) {
    fresh();
    c.prepare();
    // Taken after the preparation, so that only the effect of the command itself is compared.
    const QRect stored = layer_->storedBox();
    const bool hidden = layer_->isHidden();
    run(c.cmd);
    EXPECT_TRUE(reported_.empty()) << c.name;
    EXPECT_EQ(layer_->storedBox().topLeft(), stored.topLeft()) << c.name;
    EXPECT_EQ(layer_->isHidden(), hidden) << c.name;
    // Locking afterwards scales nothing from an empty frame.
    run(command(CropLock));
    EXPECT_TRUE(layer_->finished()) << c.name;
  }
}

TEST_F(CropLayer, PressesOnTheBoxGoToThePlayWindow) {
  showBox(3);
  run(command(CropStore));  // the box hidden: the layer gets every press
  // The hole is 480 x 480 at (80, 0), so its last column is 559; a press at 560 still counts as on
  // the box and one at 561 does not. The left edge has no such extra pixel, so 79 is outside.
  const std::vector<std::pair<QPoint, bool>> cases = {
      {{200, 200}, true},  {{80, 0}, true},    {{560, 480}, true},  // one pixel right and below
      {{561, 100}, false}, {{79, 100}, false}, {{10, 10}, false},
  };
  for (const auto& [at, forwarded] : cases) {
    presses_.clear();
    QTest::mousePress(layer_, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(layer_, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(presses_.size(), forwarded ? 1u : 0u) << at.x() << "," << at.y();
  }
  // Pointer over the box, then leaving the layer.
  std::vector<bool> inside;
  // The signal comes on a change only: the first move is outside and says nothing, the second
  // enters, the third stays inside, and leaving the layer counts as going out.
  QObject::connect(layer_, &QCropLayerWrapper::mouseEvent, [&](bool in) { inside.push_back(in); });
  send_mouse(layer_, QEvent::MouseMove, {10, 10}, Qt::NoButton);
  send_mouse(layer_, QEvent::MouseMove, {200, 200}, Qt::NoButton);
  send_mouse(layer_, QEvent::MouseMove, {210, 200}, Qt::NoButton);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(layer_, &leave);
  EXPECT_EQ(inside, (std::vector<bool>{true, false}));
}

TEST_F(CropLayer, RepaintsOnlyWhenSomethingChanged) {
  // The preview under the layer, a sibling as in the play window.
  auto* preview = new QWidget(window_.get());
  preview->setGeometry(0, 0, 640, 480);
  // The preview was made after the layer and would otherwise lie on top of it.
  layer_->raise();
  window_->show();
  // A window that is not exposed gets no paint events, and the counts below would mean nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  Paint_Counter counter(layer_);
  showBox(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));

  // Idle: a bounded number of paints over a stretch with nothing changing.
  QTest::qWait(50);
  // Paints still due from showing the box have had their time by now and are not counted as idle
  // ones.
  counter.paints = 0;
  QTest::qWait(400);
  EXPECT_LE(counter.paints, 1);

  // Many moves between two turns of the loop: the bands are painted again,
  // a few times at most.
  counter.paints = 0;
  // The drags go 3 up and 3 down in turn and cancel out, so the next one, by 20, makes sure that
  // something has really changed. With three moves to a drag this is over 120 moves without a turn
  // of the event loop.
  for (int i = 0; i < 40; ++i) drag(box(), {0, i % 2 ? 3 : -3});
  drag(box(), {0, 20});
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
  // Three repaint intervals give delayed paints time to arrive before they are counted.
  QTest::qWait(3 * QCropLayerWrapper::kRepaintIntervalMs);
  EXPECT_LE(counter.paints, 6);

  // A new picture painted below repaints the layer with it, without the
  // layer asking.
  QTest::qWait(50);
  counter.paints = 0;
  // Only the sibling below is updated. The layer is painted again because it lies over the preview
  // and lets it show through.
  preview->update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
}
