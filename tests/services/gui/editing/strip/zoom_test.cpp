// The zoom slider above the strips.

#include "services/gui/editing/strip/qnarrow_zoom.h"

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Checks a zoom slider that turns the left edge of its handle into a fraction of the track and
// reports it by signal. The fixture lays the slider out in a shown host 156 wide, which leaves a
// track of 132. It connects only after the first events have run, so reports made during layout
// stay out of the list. Tests move the handle by code, by the buttons or by mouse events, then
// compare the handle's place with the collected fractions. The last test builds its own slider,
// too narrow to have a track.
class ZoomTest : public testing::Test {
 protected:
  void SetUp() override {
    host.resize(400, 100);
    zoom = new QNarrowZoom(&host);
    zoom->resize(156, 20);
    host.show();
    QCoreApplication::processEvents();
    QObject::connect(zoom, &QNarrowZoom::notifyNarrowZoom,
                     [this](double z) { reports.push_back(z); });
  }

  QWidget host;
  QNarrowZoom* zoom = nullptr;
  std::vector<double> reports;
};

}  // namespace

TEST_F(ZoomTest, TrackAndHiddenButtonsAfterResize) {
  EXPECT_EQ(zoom->trackLength(), 156 - 24);
  EXPECT_EQ(zoom->track()->geometry(), QRect(12, (20 - 5) / 2, 132, 5));
  EXPECT_FALSE(zoom->addButton()->isVisible());
  EXPECT_FALSE(zoom->subtractButton()->isVisible());
  EXPECT_EQ(zoom->addButton()->x(), 156 - 20);
  EXPECT_EQ(zoom->handle()->geometry(), QRect(30, 0, 24, 20));
  EXPECT_EQ(zoom->handle()->objectName(), "Progress_QNarrowZoom");
}

// The place asked for is held to 0..132 and then divided by 132, so 66 gives 0.5, while 500 stops
// at 132 and gives 1.0.
TEST_F(ZoomTest, DragClampsToTheTrackEnds) {
  struct Case {
    int x;
    int handleX;
    double zoom;
  };
  for (const Case& c :
       {Case{500, 132, 1.0}, Case{132, 132, 1.0}, Case{66, 66, 0.5}, Case{-40, 0, 0.0}}) {
    reports.clear();
    zoom->progressmove(c.x);
    EXPECT_EQ(zoom->handle()->x(), c.handleX) << c.x;
    EXPECT_EQ(reports, std::vector<double>{c.zoom}) << c.x;
  }
}

// A call reports even when the handle stays put: -7 is held to 0 and gives a second 0.0. 33 / 132
// is 0.25.
TEST_F(ZoomTest, SetZoomPositionReportsTheFraction) {
  zoom->setZoomPosition(0);
  zoom->setZoomPosition(-7);
  zoom->setZoomPosition(33);
  EXPECT_EQ(reports, (std::vector<double>{0.0, 0.0, 0.25}));
  EXPECT_EQ(zoom->handle()->pos(), QPoint(33, 0));
}

TEST_F(ZoomTest, ButtonsOnlyReportTheHandlesPlace) {
  zoom->setZoomPosition(66);
  reports.clear();
  zoom->addclick();
  zoom->subclick();
  EXPECT_EQ(reports, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(zoom->handle()->x(), 66);
}

TEST_F(ZoomTest, HandleDragFollowsTheMouse) {
  GQButton* handle = zoom->handle();
  // Taken before the drag, because the handle's own coordinates shift as soon as it moves. It
  // starts at x 30, so 40 to the right ends at 70.
  const QPoint start = handle->mapToGlobal(QPoint(5, 5));
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), start, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &press);
  QMouseEvent move(QEvent::MouseMove, QPoint(45, 5), start + QPoint(40, 0), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &move);
  EXPECT_EQ(handle->x(), 70);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_DOUBLE_EQ(reports[0], 70.0 / 132);
  // The pointer moves on with no button held, so this is no drag and adds no report.
  QMouseEvent hover(QEvent::MouseMove, QPoint(45, 5), start + QPoint(80, 0), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(handle, &hover);
  EXPECT_EQ(reports.size(), 1u);
}

// 10 - 24 is below zero, so there is no track to divide by; the fraction must stay 0.0 and the
// handle at 0.
TEST(QNarrowZoomGuards, SliderNarrowerThanItsHandleReportsZero) {
  QNarrowZoom zoom(nullptr);
  zoom.resize(10, 20);
  zoom.show();
  QCoreApplication::processEvents();
  std::vector<double> reports;
  QObject::connect(&zoom, &QNarrowZoom::notifyNarrowZoom, [&](double z) { reports.push_back(z); });
  zoom.setZoomPosition(5);
  zoom.progressmove(50);
  EXPECT_EQ(reports, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(zoom.handle()->x(), 0);
}
