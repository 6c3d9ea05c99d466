// The play window and its live preview: preview requests, seeks, play and
// pause, the engine's play-state endings and encode notices, the layout, the
// letterbox maths, and frames pushed by the engine's picture thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "common/json/json_document.h"
#include "services/gui/editing/live_window.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/widgets/qplay_progress_bar.h"
#include "services/gui/widgets/qtime_show_window.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace {

using editing_test::EditingTest;
using editing_test::pump_until;
using editing_test::settle;

constexpr qint64 kSecond = 1'000'000;

struct Range {
  qint64 begin;
  qint64 end;
  bool operator==(const Range& o) const { return begin == o.begin && end == o.end; }
};

void PrintTo(const Range& r, std::ostream* os) { *os << "(" << r.begin << ", " << r.end << ")"; }

// Hands one picture to a receiver the way the engine does: the time as two
// words, low word first.
void push(CTransferLive* receiver, QImage& picture, qint64 pts) {
  const auto bits = static_cast<quint64>(pts);
  int time[2] = {static_cast<int>(static_cast<quint32>(bits)),
                 static_cast<int>(static_cast<quint32>(bits >> 32))};
  receiver->transferFrame(&picture, time);
}

QImage solid(QColor colour, int w = 64, int h = 36) {
  QImage picture(w, h, QImage::Format_ARGB32);
  picture.fill(colour);
  return picture;
}

// Counts the transfer events that reach a live window.
class Transfer_Counter : public QObject {
 public:
  int delivered = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QTransferEvent::eventType()) ++delivered;
    return false;
  }
};

class PlayWindow : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    QPlayWndContainer::setClearDelayMs(10);
    play = client->playWindow();
    QObject::connect(play, &QPlayWndContainer::notifyContainerOperation, play,
                     [this](GuiCmd cmd, void* data) {
                       emitted.push_back(cmd);
                       if (cmd == GuiCmdPosition && data)
                         reports.push_back(*static_cast<GuiPositionReport*>(data));
                     });
  }
  void TearDown() override {
    QPlayWndContainer::setClearDelayMs(0);
    EditingTest::TearDown();
  }
  // Shows a feature and lets a clear that the switch started run out.
  void show(int feature) {
    ASSERT_TRUE(switchTo(feature));
    ASSERT_TRUE(pump_until([&] { return !play->clearTimerRunning(); }));
    ASSERT_EQ(play->feature(), feature);
  }
  void setTotal(qint64 total) { play->executeCommand(GuiCmdTotalLength, &total); }
  Range live() const {
    return {play->liveWindow()->beginPosition(), play->liveWindow()->endPosition()};
  }
  // The range of the last "multimedia.play_start".
  Range lastStart() const {
    const auto starts = payloads("multimedia.play_start");
    if (starts.empty()) return {-99, -99};
    bo::common::Json_Document doc;
    if (!doc.parse(starts.back())) return {-98, -98};
    return {bo::common::json_node_get_int64(L"start_pos", doc),
            bo::common::json_node_get_int64(L"end_pos", doc)};
  }

  QPlayWndContainer* play = nullptr;
  std::vector<int> emitted;
  std::vector<GuiPositionReport> reports;
};

TEST_F(PlayWindow, PreviewRequestSetsTheLiveRangeByFeatureExactnessAndPlayState) {
  const qint64 total = 20 * kSecond;
  const qint64 s = 2 * kSecond;
  const qint64 e = 5 * kSecond;
  const struct {
    int feature;
    bool exact;
    bool playing;
    qint64 end;
    Range expected;
  } cases[] = {
      // Exact ranges are taken as they come, whatever the screen.
      {1, true, true, e, {s, e}},
      {3, true, false, e, {s, e}},
      {4, true, true, -1, {s, -1}},
      // Paused: the one picture at the start.
      {1, false, false, e, {s, s}},
      {3, false, false, e, {s, s}},
      {4, false, false, e, {s, s}},
      {5, false, false, e, {s, s}},
      // Playing: the cut screen plays to the request's end, the others to
      // the bar's total.
      {3, false, true, e, {s, e}},
      {3, false, true, -1, {s, -1}},
      {4, false, true, e, {s, total}},
      {1, false, true, e, {s, total}},
      {2, false, true, e, {s, total}},
      {5, false, true, e, {s, total}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "feature " << c.feature << " exact " << c.exact
                                    << " playing " << c.playing << " end " << c.end);
    show(c.feature);
    setTotal(total);
    play->playBar()->setPlaying(c.playing);
    const std::size_t starts = count("multimedia.play_start");
    GuiPreviewRange request{s, c.end, c.exact ? 1 : 0};
    play->executeCommand(GuiCmdPreview, &request);
    EXPECT_EQ(live(), c.expected);
    EXPECT_EQ(count("multimedia.play_start"), starts);  // nothing is sent
  }
}

TEST_F(PlayWindow, SeekingPlaysOnePointWhilePausedAndToTheEndWhilePlaying) {
  const struct {
    int feature;
    bool playing;
    Range expected;
  } cases[] = {
      {4, false, {10 * kSecond, 10 * kSecond}},
      {4, true, {10 * kSecond, 20 * kSecond}},
      {1, true, {10 * kSecond, 20 * kSecond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "feature " << c.feature << " playing " << c.playing);
    show(c.feature);
    setTotal(20 * kSecond);
    play->playBar()->setPlaying(c.playing);
    auto* bar = play->playBar();
    bar->responseProgressBar(ProgressPressed, 500);
    bar->responseProgressBar(ProgressReleased, 500);
    EXPECT_EQ(live(), c.expected);
    EXPECT_EQ(lastStart(), c.expected);
    EXPECT_EQ(bar->isPlaying(), c.playing);
  }
}

TEST_F(PlayWindow, TheCutScreenSeeksInsideTheTrimmedClip) {
  show(3);
  GuiTrimRequest trim{7, 5 * kSecond, 15 * kSecond};
  play->executeCommand(GuiCmdTrim, &trim);
  EXPECT_EQ(play->playBar()->total(), 10 * kSecond);
  EXPECT_EQ(live(), (Range{0, 10 * kSecond}));
  ASSERT_FALSE(payloads("multimedia.set_clip_trim").empty());
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(payloads("multimedia.set_clip_trim").back()));
  EXPECT_EQ(bo::common::json_node_get_int(L"id", doc), 7);
  EXPECT_EQ(bo::common::json_node_get_int64(L"trim_in", doc), 5 * kSecond);
  // Paused at the middle of the bar: the source's 10 s.
  play->playBar()->setPlaying(false);
  play->playBar()->responseProgressBar(ProgressPressed, 500);
  play->playBar()->responseProgressBar(ProgressReleased, 500);
  EXPECT_EQ(live(), (Range{10 * kSecond, 10 * kSecond}));
  // Pictures are placed on the bar relative to the trim and reported
  // inside the range.
  LivePicture shown{12 * kSecond, 1};
  play->responseLiveWindow(LivePictureShown, &shown);
  EXPECT_EQ(play->playBar()->lastProgress(), 700);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().position, 12 * kSecond);
  EXPECT_EQ(reports.back().kind, 1);
}

TEST_F(PlayWindow, PicturesBeyondTheRangeAreReportedClampedToItsEnd) {
  show(4);
  setTotal(20 * kSecond);
  play->playBar()->setPlaying(true);
  const struct {
    qint64 pts;
    qint64 position;
    int kind;
  } cases[] = {{0, 0, 1}, {20 * kSecond, 20 * kSecond, 1}, {21 * kSecond, 20 * kSecond, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pts);
    emitted.clear();
    LivePicture shown{c.pts, 1};
    play->responseLiveWindow(LivePictureShown, &shown);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().position, c.position);
    EXPECT_EQ(reports.back().kind, c.kind);
    EXPECT_EQ(emitted, (std::vector<int>{GuiCmdPosition, GuiCmdPlay}));
    EXPECT_EQ(play->lastPosition(), c.pts);
  }
  // Without a range end only the position is kept.
  play->executeCommand(GuiCmdReset, nullptr);
  reports.clear();
  LivePicture shown{3 * kSecond, 1};
  play->responseLiveWindow(LivePictureShown, &shown);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(play->lastPosition(), 3 * kSecond);
}

TEST_F(PlayWindow, PlayStateEndingsDependOnTheFeature) {
  const qint64 total = 9 * kSecond;
  const struct {
    int feature;
    Range range;
    bool playing;
    bool finished;  // 21 emitted
  } cases[] = {
      {1, {0, total}, true, false},  // the slide-show loops
      {2, {0, 0}, false, false},    {5, {0, 0}, false, false},
      {3, {0, 0}, false, true},     {4, {0, 0}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    show(c.feature);
    setTotal(total);
    play->playBar()->setPlaying(true);
    emitted.clear();
    const std::size_t starts = count("multimedia.play_start");
    engine.end_play(0);
    settle();
    EXPECT_EQ(live(), c.range);
    EXPECT_EQ(lastStart(), c.range);
    EXPECT_EQ(count("multimedia.play_start"), starts + 1);
    EXPECT_EQ(play->playBar()->isPlaying(), c.playing);
    ASSERT_FALSE(emitted.empty());
    EXPECT_EQ(emitted.front(), GuiCmdPlayEnded);
    EXPECT_EQ(std::count(emitted.begin(), emitted.end(), GuiCmdPlaybackFinished),
              c.finished ? 1 : 0);
  }
  // State 1 stops the bar; state 2 is only told on; others are ignored.
  play->playBar()->setPlaying(true);
  emitted.clear();
  engine.end_play(1);
  engine.end_play(2);
  engine.end_play(7);
  settle();
  EXPECT_EQ(emitted, (std::vector<int>{GuiCmdPlayEnded, GuiCmdPlayStopped}));
  EXPECT_FALSE(play->playBar()->isPlaying());
}

// A preview the engine ends well before the end it was asked for met the
// end of what the material holds readable: the bar says where it stopped;
// one that ends at its end says nothing.
TEST_F(PlayWindow, APreviewEndingEarlySaysWhereTheReadableMaterialEnds) {
  const struct {
    qint64 last;  // the last picture shown
    bool told;
  } cases[] = {{3'500'000, true}, {11'960'000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    show(2);
    setTotal(12 * kSecond);
    play->playBar()->setPlaying(true);
    play->liveWindow()->setPlayRange(0, 12 * kSecond);
    QImage picture = solid(Qt::blue);
    push(play->frameReceiver(), picture, c.last);
    settle();
    engine.end_play(0);
    settle();
    QLabel* note = play->playBar()->readableEndNote();
    EXPECT_EQ(note->isVisible(), c.told);
    if (c.told) {
      EXPECT_TRUE(note->text().contains(QStringLiteral("00:03"))) << note->text().toStdString();
      EXPECT_TRUE(note->text().contains(QStringLiteral("无法读取")));
      EXPECT_LE(note->geometry().right(), play->playBar()->width());
      // A new work takes the note away.
      setTotal(5 * kSecond);
      EXPECT_FALSE(note->isVisible());
    }
  }
}

TEST_F(PlayWindow, PlayCommandModesAndTheInertBar) {
  show(4);
  setTotal(10 * kSecond);
  const struct {
    int mode;
    bool before;
    bool after;
  } cases[] = {{0, false, true}, {1, true, false}, {2, true, true}, {2, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " before " << c.before);
    play->playBar()->setPlaying(c.before);
    const std::size_t starts = count("multimedia.play_start");
    play->executeCommand(GuiCmdPlay, reinterpret_cast<void*>(static_cast<std::intptr_t>(c.mode)));
    EXPECT_EQ(play->playBar()->isPlaying(), c.after);
    EXPECT_EQ(play->playBar()->playButton()->isVisibleTo(play), !c.after);
    EXPECT_EQ(count("multimedia.play_start"), starts + 1);
  }

  // With a total of 0 the buttons and the progress bar do nothing, and
  // positions stay defined.
  setTotal(0);
  emitted.clear();
  const auto sent = engine.requests().size();
  auto* bar = play->playBar();
  bar->clickPlay();
  bar->clickPause();
  bar->responseProgressBar(ProgressReleased, 500);
  EXPECT_FALSE(play->togglePlay());
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(engine.requests().size(), sent);
  bar->setPosition(5 * kSecond);
  EXPECT_EQ(bar->lastProgress(), 0);
}

// The engine says when the preview's sound cannot be heard; the play bar
// then says so beside the times, and keeps saying it.
TEST_F(PlayWindow, APreviewNobodyCanHearIsShownOnThePlayBar) {
  show(1);
  settle();
  QLabel* note = play->playBar()->soundNote();
  EXPECT_FALSE(note->isVisible());
  std::thread engineThread([&] {
    play->handleHostMessage("gui.livewindow.sound_output", L"{not json");
    play->handleHostMessage("gui.livewindow.sound_output",
                            LR"({"audible":"0","why":"no sound device"})");
  });
  engineThread.join();
  settle();
  ASSERT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), QString::fromUtf8("没有声音设备，预览听不到声音"));
  EXPECT_GE(note->x(), play->playBar()->durationLabel()->geometry().right());
  EXPECT_LE(note->geometry().right(), play->playBar()->width());
  play->playBar()->reset();
  EXPECT_TRUE(note->isVisible());
}

// A click on the bar shows the time of that point right above the pointer,
// and the bar's last column is the work's end.
TEST_F(PlayWindow, TheTimeTipOfASeekStandsOverThePointer) {
  show(4);
  play->resize(1200, 480);
  setTotal(3 * kSecond);
  play->playBar()->setPlaying(false);
  settle();
  QPlayProgressBar* bar = play->playBar()->progressBar();
  ASSERT_GT(bar->width(), 300);
  const struct {
    int x;
    const char* text;
  } cases[] = {
      {bar->width() - 1, "00:03"}, {bar->width() / 2, "00:01"}, {bar->width() / 6, "00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(c.x, 8));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(c.x, 8));
    QTimeShowWindow* tip = play->timeTip();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), QString::fromLatin1(c.text));
    const int pointer = bar->mapTo(play, QPoint(c.x, 0)).x();
    const int middle = tip->x() + tip->width() / 2;
    // Near the right edge the tip stays inside the window.
    const int rightmost = play->liveWindow()->geometry().right() + 20 - tip->width();
    if (tip->x() > 0 && tip->x() < rightmost) {
      EXPECT_LE(std::abs(middle - pointer), 2);
    }
    EXPECT_TRUE(pointer >= tip->x() && pointer < tip->x() + tip->width())
        << "tip " << tip->x() << ".." << tip->x() + tip->width() - 1 << ", pointer " << pointer;
  }
}

TEST_F(PlayWindow, LayoutOfTheLiveWindowBarAndEffectPanels) {
  show(1);
  play->resize(1200, 480);
  settle();
  EXPECT_EQ(play->liveWindow()->geometry(), QRect(0, 0, 798, 449));
  EXPECT_EQ(play->playBar()->geometry(), QRect(0, 443, 798, 41));
  EXPECT_EQ(play->effectPanels()->geometry(), QRect(798, 0, 402, 480));
  // The engine is told the surface's size.
  bo::common::Json_Document doc;
  ASSERT_FALSE(payloads("multimedia.set_play_win_size").empty());
  ASSERT_TRUE(doc.parse(payloads("multimedia.set_play_win_size").back()));
  EXPECT_EQ(bo::common::json_node_get_int(L"win_w", doc), 798);
  EXPECT_EQ(bo::common::json_node_get_int(L"win_h", doc), 449);
}

TEST_F(PlayWindow, AResetClearsThePictureAgainAfterTheDelay) {
  show(4);
  setTotal(10 * kSecond);
  QImage red = solid(Qt::red);
  push(play->frameReceiver(), red, kSecond);
  settle();
  ASSERT_TRUE(play->liveWindow()->hasPicture());
  QPlayWndContainer::setClearDelayMs(100);
  play->executeCommand(GuiCmdReset, nullptr);
  EXPECT_FALSE(play->liveWindow()->hasPicture());
  EXPECT_TRUE(play->clearTimerRunning());
  EXPECT_EQ(play->playBar()->total(), 0);
  // A picture still on its way arrives in between; the delayed clear
  // removes it.
  push(play->frameReceiver(), red, 2 * kSecond);
  settle();
  EXPECT_TRUE(play->liveWindow()->hasPicture());
  ASSERT_TRUE(pump_until([&] { return !play->clearTimerRunning(); }));
  EXPECT_FALSE(play->liveWindow()->hasPicture());
  EXPECT_EQ(live(), (Range{0, 0}));
  EXPECT_EQ(play->lastPosition(), 0);
}

TEST_F(PlayWindow, ADelayedClearLeavesThePicturesOfANewPlayback) {
  show(4);
  setTotal(10 * kSecond);
  QPlayWndContainer::setClearDelayMs(100);
  play->executeCommand(GuiCmdReset, nullptr);
  ASSERT_TRUE(play->clearTimerRunning());
  // The new work starts playing and shows its first picture before the
  // timer comes round (a busy UI thread runs it late).
  setTotal(4 * kSecond);
  play->togglePlay();
  if (!play->playBar()->isPlaying()) play->togglePlay();
  QImage blue = solid(Qt::blue);
  push(play->frameReceiver(), blue, kSecond);
  settle();
  ASSERT_TRUE(play->liveWindow()->hasPicture());
  ASSERT_TRUE(pump_until([&] { return !play->clearTimerRunning(); }));
  EXPECT_TRUE(play->liveWindow()->hasPicture());
  EXPECT_EQ(live(), (Range{kSecond, 4 * kSecond}));
}

TEST_F(PlayWindow, TheReceiverIsRegisteredWithTheEngineAndForgottenFirst) {
  EXPECT_EQ(engine.live_window(),
            static_cast<int64_t>(reinterpret_cast<std::intptr_t>(play->frameReceiver())));
  frame.reset();
  client = nullptr;
  EXPECT_EQ(engine.live_window(), 0);
}

// ----- the live window -----

TEST(LiveWindowTarget, PicturesAreLetterboxedWithEvenSides) {
  const struct {
    QSize picture;
    int dpmX;
    int dpmY;
    QRect area;
    QRect expected;
  } cases[] = {
      {{1920, 1080}, 3780, 3780, {0, 0, 640, 400}, {0, 20, 640, 360}},
      {{1920, 1080}, 3780, 3780, {10, 20, 640, 400}, {10, 40, 640, 360}},
      {{1080, 1920}, 3780, 3780, {0, 0, 640, 400}, {208, 0, 224, 400}},  // 225 wide → 224
      {{4, 3}, 3780, 3780, {0, 0, 300, 100}, {84, 0, 132, 100}},         // 133 wide → 132
      {{100, 100}, -5, 10, {0, 0, 300, 200}, {50, 0, 200, 200}},         // no sense: square
      {{100, 100}, 7560, 3780, {0, 0, 400, 100}, {100, 0, 200, 100}},    // wide pixels
      {{1, 1000}, 3780, 3780, {0, 0, 10, 10}, {4, 0, 1, 10}},            // never below 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.picture.width() << "x" << c.picture.height() << " dpm " << c.dpmX << "/"
                 << c.dpmY << " in " << c.area.width() << "x" << c.area.height());
    QImage picture(c.picture, QImage::Format_ARGB32);
    picture.setDotsPerMeterX(c.dpmX);
    picture.setDotsPerMeterY(c.dpmY);
    EXPECT_EQ(CLiveWindow::targetRect(picture, c.area), c.expected);
  }
}

TEST_F(PlayWindow, PlayRangeKeepsPositionsAndClampsTheBegin) {
  CLiveWindow* w = play->liveWindow();
  const struct {
    Range before;
    Range set;
    Range expected;
  } cases[] = {
      {{5, 9}, {-2, -2}, {5, 9}}, {{9, -1}, {-2, 5}, {5, 5}}, {{0, -1}, {7, -2}, {7, -1}},
      {{3, 8}, {-2, 1}, {1, 1}},  {{3, 8}, {4, 0}, {4, 0}},   {{3, 8}, {-2, -1}, {3, -1}},
      {{3, 8}, {12, -2}, {8, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.set.begin << "," << c.set.end);
    w->setPlayRange(c.before.begin, c.before.end);
    w->setPlayRange(c.set.begin, c.set.end);
    EXPECT_EQ(live(), c.expected);
  }
  // A run whose end lies before its begin is not sent; an open end always is.
  w->setPlayRange(4, -1);
  std::size_t starts = count("multimedia.play_start");
  w->startPlayVideo(0);
  EXPECT_EQ(count("multimedia.play_start"), starts + 1);
  EXPECT_EQ(lastStart(), (Range{4, -1}));
}

TEST_F(PlayWindow, FramesFromTheEngineThreadKeepOnlyTheNewestWhileTheUiThreadIsBusy) {
  CLiveWindow* w = play->liveWindow();
  Transfer_Counter counter;
  w->installEventFilter(&counter);
  std::vector<qint64> shown;
  QObject::connect(w, &CLiveWindow::notifyPlayContainer, w, [&](LiveWindowEvent e, void* data) {
    if (e == LivePictureShown) shown.push_back(static_cast<LivePicture*>(data)->pts);
  });
  // The UI thread does nothing while the engine presents 50 pictures; the
  // engine's own buffer is rewritten after every call.
  std::thread engineThread([&] {
    QImage buffer(64, 36, QImage::Format_ARGB32);
    for (int i = 0; i < 50; ++i) {
      buffer.fill(QColor(i * 5, 0, 255 - i * 5));
      push(play->frameReceiver(), buffer, (i + 1) * 40'000 + (qint64{1} << 33));
      buffer.fill(Qt::white);
      EXPECT_LE(w->pendingEvents(), 1);
    }
  });
  engineThread.join();
  EXPECT_EQ(w->pendingEvents(), 1);
  settle();
  EXPECT_EQ(counter.delivered, 1);
  EXPECT_EQ(w->pendingEvents(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], 50 * 40'000 + (qint64{1} << 33));  // the high word survives
  EXPECT_EQ(w->beginPosition(), shown[0]);
  EXPECT_EQ(w->currentPicture().pixelColor(3, 3), QColor(245, 0, 10));

  // While the UI thread keeps up, pictures follow one another and none is
  // shown twice.
  shown.clear();
  counter.delivered = 0;
  std::atomic<bool> done{false};
  std::thread steady([&] {
    QImage buffer = solid(Qt::green);
    for (int i = 0; i < 200; ++i) push(play->frameReceiver(), buffer, i);
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load() && w->pendingEvents() == 0; }));
  steady.join();
  settle();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 199);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
  // An event may find the slot empty: the one before took its picture
  // after clearing the posted mark (so that no picture offered meanwhile
  // waits without an event). Never more events than pictures offered.
  EXPECT_GE(counter.delivered, static_cast<int>(shown.size()));
  EXPECT_LE(counter.delivered, 200);
  w->removeEventFilter(&counter);
}

TEST_F(PlayWindow, TheSurfaceShowsThePictureOnGrey) {
  CLiveWindow* w = play->liveWindow();
  w->resize(320, 200);
  settle();
  QImage empty = w->grab().toImage();
  EXPECT_EQ(empty.pixelColor(160, 100), QColor(59, 59, 59));
  QImage red = solid(Qt::red, 160, 90);
  push(play->frameReceiver(), red, 0);
  settle();
  QImage painted = w->grab().toImage();
  // 320 x 180 at the middle: grey bands of 10 rows above and below.
  EXPECT_EQ(painted.pixelColor(160, 100), QColor(Qt::red));
  EXPECT_EQ(painted.pixelColor(160, 3), QColor(59, 59, 59));
  EXPECT_EQ(painted.pixelColor(160, 196), QColor(59, 59, 59));
  // A picture's fourth byte is no transparency: a transition's almost black
  // start (every byte 1) shows black, as in the saved work, not the grey.
  QImage start(160, 90, QImage::Format_ARGB32);
  start.fill(QColor(1, 1, 1, 1));
  push(play->frameReceiver(), start, 40000);
  settle();
  EXPECT_EQ(w->currentPicture().pixelColor(3, 3), QColor(1, 1, 1));
  EXPECT_EQ(w->grab().toImage().pixelColor(160, 100), QColor(1, 1, 1));
  w->clearFrame();
  EXPECT_EQ(w->grab().toImage().pixelColor(160, 100), QColor(59, 59, 59));
}

// The engine's pictures have longer lines than a plain QImage of the same
// size (room for the scaler's block writes); only the visible bytes of each
// line are taken.
TEST_F(PlayWindow, PicturesWithLongerLinesAreCopiedLineByLine) {
  CLiveWindow* w = play->liveWindow();
  constexpr int width = 214, height = 120, line_bytes = 214 * 4 + 96;
  std::vector<uchar> bytes(static_cast<std::size_t>(line_bytes) * (height + 1), 0);
  QImage padded(bytes.data(), width, height, line_bytes, QImage::Format_ARGB32);
  padded.fill(QColor(Qt::blue));
  for (int frame = 0; frame < 3; ++frame) {
    push(play->frameReceiver(), padded, frame * 40'000);
    settle();
  }
  const QImage& shown = w->currentPicture();
  ASSERT_EQ(shown.size(), QSize(width, height));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(shown.pixelColor(width - 1, height - 1), QColor(Qt::blue));
}

}  // namespace
