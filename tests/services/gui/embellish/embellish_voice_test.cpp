// Voice recording on the embellish screen: the start and stop requests, the
// record button's lock after a stop, deleting segments, the mask and the
// modal counter.

#include <gtest/gtest.h>

#include <QMainWindow>

#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/virtual_key.h"
#include "tests/services/gui/embellish/embellish_fixture.h"

namespace {

using editing_test::pump_until;
using editing_test::settle;
using embellish_test::EmbellishTest;

// Each test starts on a screen that already holds one clip and drives the record button's handler,
// the play position and the fake engine from there. Positions are in microseconds.
class EmbellishVoice : public EmbellishTest {
 protected:
  // The base set-up runs first because the notice is sent to the screen. The clip lasts 3000000000
  // µs, or 3000 s, so every position used in these tests falls inside it.
  void SetUp() override {
    EmbellishTest::SetUp();
    NoticeText notice;
    notice.text = L"{\"clips\":[{\"id\":5,\"file_name\":\"/v/a.mp4\",\"duration\":3000000000}]}";
    embellish->noticeText(notice);
  }
  QVoiceRecordWnd* control() { return panel()->recordControl(); }
  QSoundPanel* row() { return panel()->soundRow(); }
  // The position is set first, since a recording starts where the play position stands.
  // responseRecord is a toggle: called again during a recording, it stops it. A refused start is
  // not reported here, so the caller has to check isRecording.
  void recordFrom(qint64 position) {
    panel()->setPlayPosition(position, 1);
    embellish->responseRecord();
  }
  // Records through the screen from start to end; answers the engine's id.
  int record(qint64 start, qint64 end) {
    recordFrom(start);
    panel()->setPlayPosition(end, 1);
    embellish->responseRecord();
    // Ends the wait that follows a stop, so callers get a button that follows the position again.
    control()->checkBtnStatu();
    return control()->voiceId();
  }
  // A voice the engine does not know (its delete answers "error").
  void addUnknownVoice(int id, qint64 start, qint64 end) {
    // Writes to the row directly and bypasses the engine. The first recordVoice opens a segment at
    // the row's position; the second closes it at the new position, and only then does the segment
    // get its id.
    row()->setPosition(start);
    row()->recordVoice(true, 0);
    row()->setPosition(end);
    row()->recordVoice(false, id);
  }
  // Null means that no segment carries the id, which the delete test takes as the sign that it is
  // gone.
  voiceRecordwidget* voiceWithId(int id) {
    for (voiceRecordwidget* voice : row()->voices())
      if (voice->voiceId() == id) return voice;
    return nullptr;
  }
  // The point is local to the widget. sendEvent delivers before it returns, so the effects can be
  // checked at once; no release follows.
  static void press(QWidget* widget, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
};

TEST_F(EmbellishVoice, ARefusedStartWarnsAndChangesNothing) {
  engine.set_voice_start_code(-1);
  recordFrom(1000000);
  EXPECT_FALSE(control()->isRecording());
  EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("请连接录音设备或检查系统音量控制")});
  // The list must be empty, not end in 0: after a refused start no mask command goes out at all.
  EXPECT_TRUE(commandValues(GuiCmdRecordMask).empty());
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 0);
}

TEST_F(EmbellishVoice, TheStopCarriesTheWholeStartPosition) {
  // The second start is above 2147483647, the largest 32-bit signed value, so it would come back
  // changed if the position passed through an int on its way to the stop request. The first one
  // fits and would not show that.
  for (qint64 start : {qint64(12500000), qint64(2400000000)}) {
    recordFrom(start);
    ASSERT_TRUE(control()->isRecording());
    EXPECT_TRUE(embellish->isBusy());
    panel()->setPlayPosition(start + 2000000, 1);
    embellish->responseRecord();
    EXPECT_FALSE(control()->isRecording());
    ASSERT_FALSE(engine.voice_stops().empty());
    EXPECT_EQ(engine.voice_stops().back(), start);
    // The segment lies where the recording ran, with the engine's id.
    const voiceRecordwidget* last = row()->voices().back();
    EXPECT_EQ(last->start(), start);
    EXPECT_EQ(last->end(), start + 2000000);
    EXPECT_EQ(last->voiceId(), control()->voiceId());
    // Here the wait runs out while events are pumped, without a call to checkBtnStatu, so the
    // second pass begins with no stop pending.
    ASSERT_TRUE(pump_until([&] { return !control()->isStopPending(); }));
  }
  EXPECT_TRUE(engine.voice_stops().size() == 2);
}

TEST_F(EmbellishVoice, RecordingRaisesTheMaskAndTheModalCounterComesBack) {
  const int before = UiRegistry::instance().openDialogs();
  recordFrom(1000000);
  EXPECT_EQ(UiRegistry::instance().openDialogs(), before + 1);
  ASSERT_EQ(commandValues(GuiCmdRecordMask).size(), 1u);
  EXPECT_NE(commandValues(GuiCmdRecordMask).back(), 0);
  // The preview plays from the position while recording.
  EXPECT_EQ(previews.back().start, 1000000);
  EXPECT_EQ(previews.back().end, -1);

  // A stop the engine leaves unanswered keeps recording, says so, and does
  // not count the modal state twice.
  engine.set_voice_stop_silent(true);
  embellish->responseRecord();
  EXPECT_TRUE(control()->isRecording());
  EXPECT_EQ(UiRegistry::instance().openDialogs(), before + 1);
  // The successful start showed no message, so the single one seen belongs to the unanswered stop.
  EXPECT_EQ(answers.seen().size(), 1u);

  // The recording that survived the unanswered stop can still be ended: the next stop lowers the
  // counter by one, and the last mask command carries 0.
  engine.set_voice_stop_silent(false);
  panel()->setPlayPosition(1500000, 1);
  embellish->responseRecord();
  EXPECT_FALSE(control()->isRecording());
  EXPECT_EQ(UiRegistry::instance().openDialogs(), before);
  EXPECT_EQ(commandValues(GuiCmdRecordMask).back(), 0);
}

TEST_F(EmbellishVoice, TheMainWindowShowsTheMaskWhileRecording) {
  QWidget* window = embellish->window();
  recordFrom(1000000);
  settle();
  // The test's frame is no main frame, so the mask is made here as the main
  // frame makes it.
  QRecordMaskPanel own(window);
  own.resize(window->size());
  QResizeEvent event(own.size(), own.size());
  // The panel is never shown, and Qt holds back the resize event of a hidden widget, so it is sent
  // by hand to have the panel lay itself out.
  QApplication::sendEvent(&own, &event);
  EXPECT_EQ(own.stopButton()->objectName(), QStringLiteral("end_QRecordMaskPanel"));
  EXPECT_FALSE(own.stopButton()->isHidden());
  // Code 1 gives the plain arrow without the hint, code 2 the forbidden cursor with it. The hint
  // must be on before the mouse move below, which checks where it is drawn.
  own.response_mouseEvent(1);
  EXPECT_FALSE(own.hintShown());
  EXPECT_EQ(own.cursor().shape(), Qt::ArrowCursor);
  own.response_mouseEvent(2);
  EXPECT_TRUE(own.hintShown());
  EXPECT_EQ(own.cursor().shape(), Qt::ForbiddenCursor);
  // The busy text stays inside the mask at its right and bottom edges.
  QMouseEvent move(QEvent::MouseMove, QPointF(own.width() - 5, own.height() - 5), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&own, &move);
  // With the pointer 5 pixels from the corner, a 160 by 40 hint starting there would run outside,
  // so it is pushed back to end exactly at the mask's edges.
  EXPECT_EQ(own.hintRect(), QRect(own.width() - 160, own.height() - 40, 160, 40));
  // Its stop button stops the recording.
  own.response_end();
  EXPECT_FALSE(control()->isRecording());
}

TEST_F(EmbellishVoice, AfterAStopTheButtonWaitsThenFollowsThePosition) {
  recordFrom(1000000);
  panel()->setPlayPosition(3000000, 1);
  embellish->responseRecord();
  ASSERT_TRUE(control()->isStopPending());
  // Whether the button is enabled during the wait is left open; the test only requires that the
  // state stays the same for 2 s, inside the segment from 1 s to 3 s, and for 8 s, outside it.
  QCustomizePushButton* button = control()->recordButton();
  // Positions inside or outside a segment change nothing while it waits.
  const bool enabled = button->isEnabled();
  panel()->setPlayPosition(2000000, 1);
  EXPECT_EQ(button->isEnabled(), enabled);
  panel()->setPlayPosition(8000000, 1);
  EXPECT_EQ(button->isEnabled(), enabled);
  panel()->setPlayPosition(2000000, 1);
  // Ending the wait applies the current position at once. It was put back to 2 s, inside the
  // segment, so the button is disabled without another move.
  control()->checkBtnStatu();
  EXPECT_FALSE(control()->isStopPending());
  EXPECT_FALSE(button->isEnabled());
  panel()->setPlayPosition(8000000, 1);
  EXPECT_TRUE(button->isEnabled());
}

TEST_F(EmbellishVoice, ARefusedDeleteKeepsTheSegmentAndWarns) {
  const int id = record(1000000, 2000000);
  ASSERT_EQ(panel()->voiceCount(), 1);
  addUnknownVoice(id + 100, 5000000, 6000000);
  // Selecting a second voice keeps the first selected, so the one delete below covers both.
  for (voiceRecordwidget* voice : row()->voices()) row()->selectVoice(voice);
  embellish->contextOperation(5);
  // One refusal does not hold up the other deletion: the recorded voice is gone from the row and
  // the engine, the unknown one stays, and the clip is untouched.
  ASSERT_EQ(row()->voices().size(), 1);
  EXPECT_EQ(row()->voices().front()->voiceId(), id + 100);
  EXPECT_TRUE(answers.texts().contains(QStringLiteral("删除录音失败，请稍后再试")));
  EXPECT_TRUE(embellish->hasVideo());
  EXPECT_EQ(engine.voices().count(id), 0u);
}

TEST_F(EmbellishVoice, AVoicesOwnDeleteButtonDeletesItUnlessTheEngineKeepsIt) {
  const int id = record(1000000, 2000000);
  addUnknownVoice(id + 100, 5000000, 6000000);
  const struct {
    int id;
    bool gone;
    int warnings;
  } cases[] = {{id + 100, false, 1}, {id, true, 1}};
  for (const auto& c : cases) {
    voiceRecordwidget* voice = voiceWithId(c.id);
    ASSERT_NE(voice, nullptr) << c.id;
    voice->deleteButton()->click();
    settle();
    EXPECT_EQ(voiceWithId(c.id) == nullptr, c.gone) << c.id;
    EXPECT_EQ(answers.texts().count(QStringLiteral("删除录音失败，请稍后再试")), c.warnings)
        << c.id;
  }
  EXPECT_EQ(engine.voices().count(id), 0u);
  EXPECT_EQ(panel()->voiceCount(), 1);
}

TEST_F(EmbellishVoice, VoiceCellsLieOnTheStripsTimeAxis) {
  // 3000 s at 0.01 frames a second: 30 frames of 80 pixels.
  panel()->applyScale(0.01);
  ASSERT_EQ(panel()->mainCell()->width(), 2400);
  record(1000000000, 1500000000);
  ASSERT_EQ(row()->voices().size(), 1);
  voiceRecordwidget* voice = row()->voices().front();
  // The strip is 2400 pixels for 3000 s, so 1000 s lies at 800 and a length of 500 s is 400 wide.
  // The height of 22 is centred in 33, which gives y = 5. Doubling the scale doubles x and width
  // only.
  EXPECT_EQ(voice->geometry(), QRect(800, (33 - 22) / 2, 400, 22));
  panel()->applyScale(0.02);
  EXPECT_EQ(voice->geometry(), QRect(1600, (33 - 22) / 2, 800, 22));

  // A press on the voice selects it and seeks to the time under the press.
  previews.clear();
  press(voice, QPoint(100, 5));
  EXPECT_EQ(row()->selectedVoices(), QList<voiceRecordwidget*>{voice});
  ASSERT_FALSE(previews.empty());
  // The voice starts at 1600, so x = 100 inside it is 1700 on a strip of 4800 pixels: 1062500000
  // µs. The product before the division needs 64 bits.
  EXPECT_EQ(previews.back().start, qint64(1700) * 3000000000 / 4800);
}

TEST_F(EmbellishVoice, APlayStopWhileTheStopWaitsPullsTheLastEndToThePosition) {
  record(1000000, 5000000);
  // This second segment runs from 6 s to 8 s and its stop is left pending, because the pull at the
  // end of the test is checked in that state.
  recordFrom(6000000);
  panel()->setPlayPosition(8000000, 1);
  embellish->responseRecord();
  ASSERT_TRUE(control()->isStopPending());
  // A key step from 8.4 s lands 0.1 s before the end.
  panel()->setPlayPosition(8400000, 1);
  ASSERT_TRUE(panel()->stepByKey(vk::Left));
  embellish->onContainerCmd(GuiCmdPlayStopped, nullptr);
  // The key moves the position from 8400000 to 7900000, and the end is set 100 µs before that, at
  // 7899900. The finished first segment keeps its end at 5 s.
  EXPECT_EQ(row()->voices().back()->end(), 7900000 - 100);
  EXPECT_EQ(row()->voices().front()->end(), 5000000);
}

TEST_F(EmbellishVoice, TheMusicTrackIsSelectedByAPressAndGoesWithItsDeleteButton) {
  QString name = QStringLiteral("song.mp3");
  embellish->onContainerCmd(GuiCmdMusicChanged, &name);
  ASSERT_EQ(row()->tracks().size(), 1);
  QbaseSoundtrackWnd* track = row()->tracks().front();
  EXPECT_EQ(track->trackName(), name);
  // Unlike a voice, a music track has no time range of its own here; it covers the whole row.
  EXPECT_EQ(track->geometry(), row()->rect());
  press(track, QPoint(5, 5));
  EXPECT_TRUE(row()->hasSelectedTrack());
  // The tool row's delete takes the selected music off.
  embellish->contextOperation(5);
  EXPECT_TRUE(row()->tracks().isEmpty());

  // The track's own delete button, with nothing selected.
  embellish->onContainerCmd(GuiCmdMusicChanged, &name);
  ASSERT_EQ(row()->tracks().size(), 1);
  row()->tracks().front()->deleteButton()->click();
  settle();
  EXPECT_TRUE(row()->tracks().isEmpty());
  QString none;
  // The name travels by address, so the string must live through the call. The same command with a
  // default-constructed QString takes the track off again.
  embellish->onContainerCmd(GuiCmdMusicChanged, &name);
  embellish->onContainerCmd(GuiCmdMusicChanged, &none);
  EXPECT_TRUE(row()->tracks().isEmpty());
}

TEST_F(EmbellishVoice, DeletingTheSegmentUnderThePositionFreesTheRecordButton) {
  recordFrom(1000000);
  panel()->setPlayPosition(4000000, 1);
  embellish->responseRecord();
  // Without this the button would still be waiting after the stop and would ignore the move to 2
  // s, which lies inside the segment from 1 s to 4 s.
  control()->checkBtnStatu();
  panel()->setPlayPosition(2000000, 1);
  ASSERT_FALSE(control()->recordButton()->isEnabled());
  // Ties the floating delete button to this voice's id before its release is handled.
  panel()->showDeleteVoiceButton(control()->voiceId(), 50);
  panel()->responseBtnClicked(ButtonReleased, panel()->deleteVoiceButton());
  EXPECT_EQ(panel()->voiceCount(), 0);
  // The position has not moved since the button was disabled, so the deletion itself has to check
  // the button again.
  EXPECT_TRUE(control()->recordButton()->isEnabled());
  EXPECT_TRUE(panel()->deleteVoiceButton()->isHidden());
}

TEST_F(EmbellishVoice, ClosingTheScreenWhileRecordingStopsTheCaptureAndBalancesTheCounter) {
  recordFrom(1000000);
  ASSERT_TRUE(engine.capturing());
  // Destroys the frame together with the screen, so only the engine and the registry may be used
  // after it. The destruction must stop the capture and give back the modal count that the start
  // took.
  frame.reset();
  EXPECT_FALSE(engine.capturing());
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 0);
}

}  // namespace
