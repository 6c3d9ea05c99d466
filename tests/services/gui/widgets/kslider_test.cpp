// The seek slider.

#include "services/gui/widgets/kslider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QStyleFactory>
#include <QWheelEvent>

namespace {

// Fusion with the groove pinned to x 0 .. 100 (101 pixels) and the handle
// to a 10-pixel box at the value's place, so positions are exact.
class PinnedGroove : public QProxyStyle {
 public:
  // The proxy takes ownership of the Fusion style made here, so the fixture has nothing to delete.
  PinnedGroove() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                       const QWidget* w) const override {
    // The groove starts at x 0 and is 101 pixels wide, the width the fixture gives the slider, so
    // a mouse x is also the offset into the groove.
    if (cc == CC_Slider && sc == SC_SliderGroove) return QRect(0, 0, 101, opt->rect.height());
    if (cc == CC_Slider && sc == SC_SliderHandle) {
      // The handle can travel 101 - 10 = 91 pixels. Value 0 puts it at x 0 to 9 and value 1000 at
      // x 91 to 100, so it never sticks out of the groove.
      const auto* slider = static_cast<const QStyleOptionSlider*>(opt);
      const int x =
          sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition, 91);
      return QRect(x, 0, 10, opt->rect.height());
    }
    return QProxyStyle::subControlRect(cc, opt, sc, w);
  }
};

// The button is the one that changed and held is the state after the event: a press includes its
// button, a release no longer does, and a move passes NoButton with the left button held. Delivery
// is synchronous, so a test can check the slider right after the call.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

void click(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
  mouse(w, QEvent::MouseButtonPress, pos, button, button);
  mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

class KSliderTest : public testing::Test {
 protected:
  void SetUp() override {
    slider = std::make_unique<KSlider>(nullptr, "seek");
    slider->setStyle(&style);
    slider->setRange(0, 1000);
    slider->resize(101, 20);
    slider->show();
    // Connected after the range is set, so the list starts empty and fills only from what a test
    // does.
    QObject::connect(slider.get(), &KSlider::signalChangedSeek,
                     [this](int v) { seeks.push_back(v); });
  }

  // Declared before the slider because setStyle does not take ownership: members are destroyed in
  // reverse order, so the style outlives the slider that uses it.
  PinnedGroove style;
  std::unique_ptr<KSlider> slider;
  std::vector<int> seeks;
};

}  // namespace

TEST_F(KSliderTest, ConstructedHorizontalTrackingWithItsName) {
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_TRUE(slider->testAttribute(Qt::WA_MouseTracking));
  EXPECT_EQ(slider->objectName(), "seek");
}

TEST_F(KSliderTest, ClickOnTheGrooveJumpsAndSeeksOnce) {
  struct Case {
    int x;
    int value;
  };
  // Each x lies beyond the handle, which covers 0 to 9 at value 0. The value is x * 1000 / 101 cut
  // to a whole number: 11 gives 108.9, so 108, and the groove's last pixel, 100, gives 990 and not
  // 1000.
  for (const Case& c : {Case{50, 495}, Case{100, 990}, Case{30, 297}, Case{11, 108}}) {
    SCOPED_TRACE(c.x);
    slider->setValue(0);
    seeks.clear();
    click(slider.get(), QPoint(c.x, 10));
    EXPECT_EQ(slider->value(), c.value);
    EXPECT_EQ(seeks, std::vector<int>{c.value});
  }
}

TEST_F(KSliderTest, ValueFromPositionStaysInRange) {
  EXPECT_EQ(slider->valueFromPosition(QPoint(50, 5)), 495);
  // Positions outside the groove are clamped: 400 * 1000 / 101 would be 3960, well beyond the
  // maximum.
  EXPECT_EQ(slider->valueFromPosition(QPoint(-20, 5)), 0);
  EXPECT_EQ(slider->valueFromPosition(QPoint(400, 5)), 1000);
  slider->setOrientation(Qt::Vertical);
  slider->resize(20, 200);
  EXPECT_EQ(slider->valueFromPosition(QPoint(5, 150)), 250);  // (200 - 150) x 1000 / 200
  EXPECT_EQ(slider->valueFromPosition(QPoint(5, 0)), 1000);
}

TEST_F(KSliderTest, DragOfTheHandleSeeksOnceAtRelease) {
  slider->setValue(0);
  const QPoint grab(5, 10);  // inside the handle
  mouse(slider.get(), QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  // The moves below are a drag only if the press took hold of the handle, so the test stops here
  // otherwise.
  ASSERT_TRUE(slider->isSliderDown());
  for (int x : {20, 40, 60})
    mouse(slider.get(), QEvent::MouseMove, QPoint(x, 10), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(seeks.empty());
  mouse(slider.get(), QEvent::MouseButtonRelease, QPoint(60, 10), Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0], slider->value());
  EXPECT_GT(seeks[0], 0);
}

TEST_F(KSliderTest, RightButtonDoesNotJump) {
  // Value 100 puts the handle at x 9 to 18, so the click at 80 lands on bare groove, where a left
  // click would jump.
  slider->setValue(100);
  click(slider.get(), QPoint(80, 10), Qt::RightButton);
  EXPECT_EQ(slider->value(), 100);
  EXPECT_TRUE(seeks.empty());
}

TEST_F(KSliderTest, WheelAndNavigationKeysChangeNothing) {
  slider->setValue(500);
  // An angle delta of 120 is one notch of an ordinary wheel.
  QWheelEvent wheel(QPointF(50, 10), slider->mapToGlobal(QPoint(50, 10)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(slider.get(), &wheel);
  EXPECT_TRUE(wheel.isAccepted());
  for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                  Qt::Key_Back, Qt::Key_Forward}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(slider.get(), &press);
    // A key event starts out accepted, so false here means that the slider ignored it explicitly.
    EXPECT_FALSE(press.isAccepted()) << key;  // handed on to the parent
  }
  EXPECT_EQ(slider->value(), 500);
  // Page keys still step, without a seek.
  QKeyEvent page(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
  QCoreApplication::sendEvent(slider.get(), &page);
  EXPECT_NE(slider->value(), 500);
  EXPECT_TRUE(seeks.empty());
}

TEST_F(KSliderTest, ReportsWhenThePointerLeaves) {
  int left = 0;
  QObject::connect(slider.get(), &KSlider::signal_time_mouseleave, [&] { ++left; });
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(slider.get(), &leave);
  EXPECT_EQ(left, 1);
}

TEST(KSliderGuards, GrooveOfNoWidthGivesTheMinimum) {
  class NoGroove : public QProxyStyle {
   public:
    NoGroove() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override {
      if (cc == CC_Slider && sc == SC_SliderGroove) return QRect();
      return QProxyStyle::subControlRect(cc, opt, sc, w);
    }
  } style;
  KSlider slider(nullptr, "empty");
  slider.setStyle(&style);
  // The minimum is 10 so that a correct answer differs from a plain 0. The groove first has no
  // width, then the upright slider has no height, and neither length could serve as a divisor.
  slider.setRange(10, 20);
  EXPECT_EQ(slider.valueFromPosition(QPoint(5, 5)), 10);
  slider.setOrientation(Qt::Vertical);
  slider.resize(0, 0);
  EXPECT_EQ(slider.valueFromPosition(QPoint(5, 5)), 10);
}
