/*
 * Checks the player window: how its control bar turns playback reports into slider, label and
 * button states, and how error codes become text. Some tests call the methods ending in OnUi
 * directly on the test's own thread. Others make the core's callbacks from a second thread, and
 * those take effect only once the test's event loop handles them, so such a test joins the thread
 * and then pumps events before it expects a change. The last test builds the interactive edit page
 * and looks up its main parts.
 */
#include "services/gui/legacy/player_wnd.h"

#include "services/gui/legacy/interactive_edit_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "tests/support/test_env.h"

TEST(PlayerScreen, ErrorTextKeys) {
  struct Case {
    uint32_t code;
    const char* key;
    const char* text;
  };
  // Rows with 0xFF in the top byte split into a main number in the low 16 bits and a sub-number in
  // bits 16 to 23: 0xFF0103E8 gives 0x03E8 = 1000 and 1, so "1000-1". A sub-number of 0xFF drops
  // the suffix, as in "2901". The other rows put the whole signed value behind 2905, so 0x80000000
  // shows a separator and then a minus sign.
  const Case cases[] = {
      {0xFF05FFFFu, "65535-5", "65535-5"},
      {0xFFFF1234u, "4660", "4660"},
      {7, "2905-7", "2905-7"},
      {1, "2905-1", "播放进程异常关闭"},
      {0xFFFF0B55u, "2901", "视频不存在"},
      {0xFF0103E8u, "1000-1", "文件正在转码"},
      {0xFF060FA0u, "4000-6", "该视频已加密，输入密码"},
      {0xFFFFFFFFu, "65535", "65535"},
      {0x80000000u, "2905--2147483648", "2905--2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlayerScreen::errorKey(static_cast<int32_t>(c.code)), c.key) << c.code;
    // A key without a message of its own is shown as the text itself.
    EXPECT_EQ(PlayerScreen::errorText(static_cast<int32_t>(c.code)), QString::fromUtf8(c.text))
        << c.code;
  }
}

TEST(PlayerCtrlBar, TimeTextsAndVolumeLevels) {
  // Fractions of a second are cut, not rounded: 3599.9 ends as 59:59.
  EXPECT_EQ(PlayerCtrlBar::timeText(61, 3599.9), "01:01 / 59:59");
  EXPECT_EQ(PlayerCtrlBar::timeText(3661, 3601), "01:01:01 / 01:00:01");
  EXPECT_EQ(PlayerCtrlBar::timeText(5, 3600), "00:05 / 00:00");
  // 0.9 cuts to zero whole seconds, and without a duration the text is empty.
  EXPECT_EQ(PlayerCtrlBar::timeText(0, 0.9), "");
  EXPECT_EQ(PlayerCtrlBar::volumeLevel(0), 0);
  EXPECT_EQ(PlayerCtrlBar::volumeLevel(-3), 0);
  EXPECT_EQ(PlayerCtrlBar::volumeLevel(1), 1);
  EXPECT_EQ(PlayerCtrlBar::volumeLevel(50), 1);
  EXPECT_EQ(PlayerCtrlBar::volumeLevel(51), 2);
  // A total of zero must give width 0 instead of a division by zero.
  EXPECT_EQ(KPlayTimeSlider::bufferedWidth(200, 5, 0), 0);
  EXPECT_EQ(KPlayTimeSlider::bufferedWidth(200, 1, 4), 50);
  // 200 times 2^40 does not fit in 32 bits, so the counts and their product need 64.
  EXPECT_EQ(KPlayTimeSlider::bufferedWidth(200, int64_t{1} << 40, int64_t{1} << 41), 100);
}

TEST(PlayerCtrlBar, PositionsRightAfterASeekLeaveTheSlider) {
  PlayerWnd wnd;
  PlayerCtrlBar* bar = wnd.ctrlBar();
  EXPECT_FALSE(bar->wrapper()->isBound());
  bar->openedOnUi(100.0);
  EXPECT_EQ(bar->timeSlider()->maximum(), 100);
  bar->positionOnUi(10.2);
  EXPECT_EQ(bar->timeSlider()->value(), 10);
  EXPECT_EQ(bar->timeLabel()->text(), "00:10 / 01:40");
  // The core reports playing; the user seeks from second 10 to 50.
  bar->wrapper()->onStateChanged(1);
  // A seek stores the position it left, here 10, and not its target. While that is pending,
  // reports close to it count as late ones from before the seek.
  emit bar->timeSlider()->signalChangedSeek(50);
  EXPECT_EQ(bar->pendingSeek(), 10.0);
  // The signal was emitted by hand, so the handle is moved by hand too, as a drag would have done.
  bar->timeSlider()->setValue(50);
  for (double x : {10.5, 11.5}) {
    bar->positionOnUi(x);
    EXPECT_EQ(bar->timeSlider()->value(), 50) << x;
    EXPECT_EQ(bar->pendingSeek(), 10.0) << x;
  }
  // A report away from second 10 ends the wait. The stored position goes back to -1, meaning no
  // seek is pending, and reports move the slider again.
  bar->positionOnUi(50.0);
  EXPECT_EQ(bar->pendingSeek(), -1.0);
  EXPECT_EQ(bar->timeSlider()->value(), 50);
  bar->positionOnUi(51.0);
  EXPECT_EQ(bar->timeSlider()->value(), 51);
  // A play request resets the display.
  bar->on_play_request({"", "", "other", "", "x"});
  EXPECT_EQ(bar->duration(), 0.0);
  EXPECT_EQ(bar->timeSlider()->maximum(), 0);
  EXPECT_EQ(bar->timeLabel()->text(), "");
  bar->on_play_request({"", "", "localfile"});  // too short: ignored
}

TEST(PlayerCtrlBar, CallbacksFromAnotherThreadReachTheWidgetsQueued) {
  PlayerWnd wnd;
  PlayerCtrlBar* bar = wnd.ctrlBar();
  std::vector<unsigned char> media(2048, 0);
  const double duration = 3601.0;
  // onOpened takes the duration as a double at byte 1024 of the block it is given.
  std::memcpy(media.data() + 1024, &duration, sizeof(duration));
  std::thread core([&] {
    bar->onOpened(media.data());
    bar->onStateChanged(1);
    bar->onPosition(12.0);
    bar->onVolume(30);
    // These counts die with the lambda, while the event is handled later, so onEvent has to copy
    // them before it returns.
    const bo::svc::lmplayer::ILMCore::EventCounts counts{3, 4};
    bar->onEvent(0, &counts);
  });
  core.join();
  // Nothing changed on the core's thread.
  EXPECT_EQ(bar->duration(), 0.0);
  // The event was posted last, and Qt delivers calls queued from one thread to one object in
  // order. Once the total reads 4, the earlier four calls have been handled as well.
  ASSERT_TRUE(aro::test::wait_for([&] {
    QApplication::processEvents();
    return bar->timeSlider()->bufferedTotal() == 4;
  }));
  EXPECT_EQ(bar->duration(), 3601.0);
  EXPECT_EQ(bar->timeSlider()->maximum(), 3601);
  EXPECT_TRUE(bar->playButton()->property("playing").toBool());
  EXPECT_TRUE(bar->fullScreenButton()->isEnabled());
  EXPECT_EQ(bar->position(), 12);
  // With a total of an hour or more, the position gets an hours field too, even at 12 seconds.
  EXPECT_EQ(bar->timeLabel()->text(), "00:00:12 / 01:00:01");
  EXPECT_EQ(bar->volumeSlider()->value(), 30);
  EXPECT_EQ(bar->volumeButton()->property("level").toInt(), 1);
  EXPECT_EQ(bar->timeSlider()->bufferedDone(), 3);
  bar->stateChangedOnUi(0);
  EXPECT_FALSE(bar->fullScreenButton()->isEnabled());
  EXPECT_EQ(bar->timeLabel()->text(), "");
}

namespace {

// Counts the queued calls delivered to one object (by address only: the
// object may be gone).
class Call_Counter : public QObject {
 public:
  explicit Call_Counter(const QObject* target) : target_(target) {
    // A filter on the application object sees the events of objects in its thread, so the target
    // needs no filter of its own and may be destroyed first.
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~Call_Counter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int delivered = 0;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (receiver == target_ && event->type() == QEvent::MetaCall) ++delivered;
    // False lets the event go on to its receiver, so counting does not change delivery.
    return false;
  }

 private:
  const QObject* target_;
};

}  // namespace

TEST(PlayerCtrlBar, CallbacksQueuedBeforeTheBarGoesDoNothing) {
  // A live bar takes a position the core sends from its thread.
  PlayerWnd live;
  Call_Counter live_calls(live.ctrlBar());
  std::thread([&] { live.ctrlBar()->onPosition(5.0); }).join();
  // This half is the control: it proves that the counter does see such a call, which gives the
  // zero below its meaning.
  ASSERT_TRUE(aro::test::wait_for([&] {
    QApplication::processEvents();
    return live_calls.delivered == 1;
  }));
  EXPECT_EQ(live.ctrlBar()->position(), 5);

  // The same call queued for a bar that goes before it is handled reaches
  // nothing (the sanitizer build would see a use of the freed bar).
  auto wnd = std::make_unique<PlayerWnd>();
  Call_Counter gone_calls(wnd->ctrlBar());
  std::thread([&] { wnd->ctrlBar()->onPosition(5.0); }).join();
  // Qt drops events still posted to a QObject when that object is destroyed, so this must come
  // before the events are processed.
  wnd.reset();
  QApplication::processEvents();
  EXPECT_EQ(gone_calls.delivered, 0);
  EXPECT_EQ(live_calls.delivered, 1);
}

TEST(PlayerCtrlBar, VolumeSliderAndMute) {
  PlayerWnd wnd;
  PlayerCtrlBar* bar = wnd.ctrlBar();
  EXPECT_EQ(bar->volumeButton()->property("level").toInt(), 2);
  bar->volumeSlider()->setValue(40);
  EXPECT_EQ(bar->volumeButton()->property("level").toInt(), 1);
  EXPECT_EQ(bar->volumeSlider()->toolTip(), "40%");
  bar->volumeButton()->click();
  EXPECT_EQ(bar->volumeSlider()->value(), 0);
  EXPECT_EQ(bar->volumeButton()->property("level").toInt(), 0);
  EXPECT_TRUE(bar->fullScreenButton()->property("full").toBool());
}

TEST(InteractiveEditPanel, BuildsItsLayoutAroundAPlayer) {
  QInteractiveEditPanel page;
  EXPECT_NE(page.findChild<QWidget*>("videoPlayPanel"), nullptr);
  EXPECT_NE(page.player(), nullptr);
  EXPECT_EQ(page.typeGroup()->id(page.findChild<QPushButton*>("btnAward")), 3);
  EXPECT_NE(
      page.findChild<QWidget*>("interactiveOperationContainer")->findChild<QInteractiveText*>(),
      nullptr);
  EXPECT_NE(page.bottomArea()->scrollArea(), nullptr);
}
