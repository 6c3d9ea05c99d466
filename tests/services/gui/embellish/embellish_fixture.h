#pragma once
// The embellish screen shown in the editing workspace, with the fake engine
// behind the host entry and a clock the test moves.

#include <QApplication>
#include <QMouseEvent>

#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/embellish/qembelish_video_container.h"
#include "services/gui/editing/embellish/qembelish_video_panel.h"
#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace embellish_test {

class EmbellishTest : public editing_test::EditingTest {
 public:
  static QImage picture(int w = 80) {
    QImage image(w, w, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
  }

 protected:
  void SetUp() override {
    EditingTest::SetUp();
    QEmbelishVideoPanel::setTickClock([this] { return now; });
    QVoiceRecordWnd::setStatusDelayMs(20);
    ASSERT_TRUE(switchTo(2));
    embellish = client->operationContainer()->embellishContainer();
    recordCommands();
  }
  void TearDown() override {
    EditingTest::TearDown();
    QEmbelishVideoPanel::setTickClock(nullptr);
    QVoiceRecordWnd::setStatusDelayMs(0);
  }
  QEmbelishVideoPanel* panel() { return embellish->embellishPanel(); }
  std::vector<qint64> commandValues(int cmd) const {
    std::vector<qint64> out;
    for (const auto& [c, v] : clientCommands)
      if (c == cmd) out.push_back(v);
    return out;
  }
  // Loads one 10 s video through the engine.
  void loadVideo() {
    embellish->addPaths(files("v", "mp4", 1));
    editing_test::settle();
  }
  QEmbelishVideoContainer* embellish = nullptr;
  qint64 now = 100000;
};

}  // namespace embellish_test
