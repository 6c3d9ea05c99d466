// The embellish strip: clips from the engine's add notices, thumbnails,
// cells' mouse reports, the marker, zoom, arrow keys and the relay of the
// panel's commands.

#include <gtest/gtest.h>

#include <climits>

#include <QScrollBar>

#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/virtual_key.h"
#include "tests/services/gui/embellish/embellish_fixture.h"

namespace {

using editing_test::pump_until;
using editing_test::settle;
using embellish_test::EmbellishTest;

// Feeds the embellish container with add notices, either written by hand or sent by the fake
// engine, and checks the strip that results. A notice fills up to three cells, opening, main and
// closing, whose lengths add up to one timeline. Clicks, marker drags and arrow keys are turned
// into positions on that timeline and leave as preview requests, while panel commands pass through
// the container to its listeners. The fixture's fake clock controls how often held keys may seek.
// Cells are 80 pixels per frame, the unit behind the expected widths and marker places.
class EmbellishStrip : public EmbellishTest {};

// An add notice with the main video (id 5, "/v/a.b.mp4") and, for a length
// above 0, the theme's opening and closing clips; each with a picture.
NoticeText threeClips(qint64 opening, qint64 main, qint64 closing) {
  NoticeText notice;
  std::wstring clips;
  // The address written into the notice is also the key its picture is stored under, which is how
  // a cell finds its thumbnail.
  auto add = [&](int id, const wchar_t* file, qint64 duration, qint64 address) {
    if (!clips.empty()) clips += L",";
    clips += L"{\"id\":" + std::to_wstring(id) + L",\"file_name\":\"" + file + L"\",\"duration\":" +
             std::to_wstring(duration) + L",\"thumbnail_addr\":" + std::to_wstring(address) + L"}";
    notice.pictures.insert(address, EmbellishTest::picture());
  };
  if (opening > 0) add(0, L"/t/open.mp4", opening, 11);
  add(5, L"/v/a.b.mp4", main, 12);
  // The ids decide the cell: 0 is the opening clip, the largest int the closing one, and other ids
  // belong to the main video.
  if (closing > 0) add(2147483647, L"/t/close.mp4", closing, 13);
  notice.text = L"{\"state\":1,\"clips\":[" + clips + L"]}";
  return notice;
}

TEST_F(EmbellishStrip, ThemeAndMainClipsFillThreeCellsAndReportTheRunningTotal) {
  embellish->noticeText(threeClips(2000000, 10000000, 3000000));
  EXPECT_FALSE(panel()->openingCell()->isHidden());
  EXPECT_FALSE(panel()->mainCell()->isHidden());
  EXPECT_FALSE(panel()->closingCell()->isHidden());
  EXPECT_EQ(panel()->openingCell()->clipId(), 0);
  EXPECT_EQ(panel()->mainCell()->clipId(), 5);
  EXPECT_EQ(panel()->closingCell()->clipId(), INT_MAX);
  // One total is reported per clip as it is added: 2 s, then 2 + 10 = 12 s, then 12 + 3 = 15 s.
  EXPECT_EQ(commandValues(GuiCmdTotalLength), (std::vector<qint64>{2000000, 12000000, 15000000}));
  EXPECT_EQ(embellish->totalLength(), 15000000);
  EXPECT_TRUE(embellish->hasVideo());
  EXPECT_EQ(embellish->videoFileName(), QStringLiteral("/v/a.b.mp4"));
  // The play range then covers the whole timeline and the preview plays.
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.back().start, 0);
  EXPECT_EQ(previews.back().end, 15000000);
  EXPECT_EQ(commandValues(GuiCmdPlay).back(), 0);
}

TEST_F(EmbellishStrip, ElementsWithoutNameOrWithNegativeIdWarnAndTheRestLoads) {
  NoticeText notice;
  notice.text =
      L"{\"clips\":[{\"id\":3,\"file_name\":\"\",\"duration\":5},{\"id\":-1,\"file_name\":"
      L"\"/x.mp4\"},{\"id\":7,\"file_name\":\"/v/b.mp4\",\"duration\":4000000}]}";
  embellish->noticeText(notice);
  // One prompt for each refused element, the one with the empty name and the one with id -1. They
  // do not stop the loop over the rest.
  EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("加载视频文件失败！"),
                                          QStringLiteral("加载视频文件失败！")}));
  EXPECT_EQ(panel()->mainCell()->clipId(), 7);
  // Refused elements add nothing to the length, so the 5 of the first one is not in the total.
  EXPECT_EQ(embellish->totalLength(), 4000000);
}

TEST_F(EmbellishStrip, UnreadableNoticeLoadsNothingButStillPlaysTheRange) {
  NoticeText notice;
  notice.text = L"not json";
  embellish->noticeText(notice);
  EXPECT_FALSE(embellish->hasVideo());
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.back().end, 0);
}

TEST_F(EmbellishStrip, AVideoFromTheEngineFillsTheMainCellAndEveryPictureGoesBack) {
  loadVideo();
  EXPECT_EQ(count("multimedia.add_clips"), 1u);
  ASSERT_TRUE(embellish->hasVideo());
  ASSERT_NE(panel()->mainCell()->image(), nullptr);
  EXPECT_EQ(embellish->totalLength(), aro::test::Fake_Multimedia::VIDEO_US);
  // Thumbnails are on loan from the engine. The count of those not yet returned must fall to 0,
  // and the check after it rules out returning an address the engine did not give out.
  EXPECT_TRUE(pump_until([&] { return engine.thumbnails_out() == 0; }));
  EXPECT_EQ(engine.unknown_releases(), 0u);
}

TEST_F(EmbellishStrip, TwoOfferedFilesSendOnlyTheFirstAndWarn) {
  embellish->addPaths(files("v", "mp4", 2));
  settle();
  const auto adds = payloads("multimedia.add_clips");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_NE(adds[0].find(L"v0.mp4"), std::wstring::npos);
  EXPECT_EQ(adds[0].find(L"v1.mp4"), std::wstring::npos);
  EXPECT_TRUE(answers.texts().contains(QStringLiteral("只允许添加一个视频")));
  // The warning about the second file must not keep the first file's thumbnails from going back.
  EXPECT_TRUE(pump_until([&] { return engine.thumbnails_out() == 0; }));
}

TEST_F(EmbellishStrip, AnUnreadableThumbnailNoticePromptsAndClearsTheScreen) {
  loadVideo();
  ASSERT_TRUE(embellish->hasVideo());
  // The count is taken first because loading may itself send clear requests; only the difference
  // is compared.
  const std::size_t clears = count("multimedia.clear");
  // The handler is called directly with broken text, as the fake engine's own notices are well
  // formed.
  embellish->handleHostMessage(nullptr, nullptr, "gui.operationcontainer.clip_thumbnail_ready",
                               L"{broken");
  settle();
  EXPECT_TRUE(answers.texts().contains(
      QStringLiteral("非常抱歉:(\n某些视频文件可能尚不支持或存在错误，将从素材区移除")));
  EXPECT_FALSE(embellish->hasVideo());
  EXPECT_EQ(count("multimedia.clear"), clears + 1);
  // A readable notice without a picture changes nothing.
  embellish->handleHostMessage(nullptr, nullptr, "gui.operationcontainer.clip_thumbnail_ready",
                               L"{\"clip_id\":1,\"thumbnail_addr\":0}");
  settle();
  EXPECT_EQ(count("multimedia.clear"), clears + 1);
  EXPECT_TRUE(pump_until([&] { return engine.thumbnails_out() == 0; }));
  EXPECT_EQ(engine.unknown_releases(), 0u);
}

TEST_F(EmbellishStrip, SaveNamesTheVideoWithoutFolderAndLastExtension) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  SaveVideoParam seen;
  QObject::connect(embellish, &QContainer::notifyOperationContainer, embellish,
                   [&](GuiCmd cmd, void* data) {
                     // Copies the parameters while the signal is being delivered, since the
                     // pointer need not stay valid after it.
                     if (cmd == GuiCmdSave) seen = *static_cast<SaveVideoParam*>(data);
                   });
  embellish->saveVideo();
  // Only the last extension is removed, so /v/a.b.mp4 gives a.b and not a.
  EXPECT_EQ(seen.default_name, QStringLiteral("a.b"));
  EXPECT_EQ(seen.source_kind, 2);
}

TEST_F(EmbellishStrip, ResetAfterAnAgreedJumpKeepsTheEngineProject) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  // Jump state 20 stands for a jump already agreed to. The reset then leaves the engine alone;
  // with state 0 the same call sends one clear.
  embellish->setJumpState(20);
  const std::size_t clears = count("multimedia.clear");
  embellish->resetContent();
  EXPECT_EQ(count("multimedia.clear"), clears);
  embellish->setJumpState(0);
  embellish->resetContent();
  EXPECT_EQ(count("multimedia.clear"), clears + 1);
}

TEST_F(EmbellishStrip, ChangeTabWithoutTargetAsksAndDoesNothing) {
  int changes = 0;
  QObject::connect(embellish, &QContainer::notifyChange, embellish, [&](int) { ++changes; });
  embellish->setJumpSource(0);
  // Queues the reply the prompt will get. Without a jump source there is nowhere to go, so no
  // change is reported even after the question is answered.
  answers.push(1);
  embellish->changeTab();
  EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("是否进行跳转？")});
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(embellish->jumpState(), 0);
}

// ----- cells -----

struct ReleaseCase {
  Qt::MouseButton button;
  Qt::KeyboardModifiers modifiers;
  int operation;
};

TEST_F(EmbellishStrip, CellReleasesReportOperationAndPosition) {
  const ReleaseCase cases[] = {
      {Qt::LeftButton, Qt::NoModifier, RenderReleased},
      {Qt::LeftButton, Qt::ControlModifier, RenderCtrlReleased},
      {Qt::RightButton, Qt::NoModifier, RenderOtherReleased},
  };
  for (const ReleaseCase& c : cases) {
    QWidget parent;
    QEmbelishWnd cell(&parent);
    cell.setImage(new QImage(picture(80)));
    cell.setDuration(10000000);
    cell.resize(200, 80);
    int operation = -1;
    RenderWndParam param;
    QObject::connect(&cell, &QRenderWnd::notifyContainerPanel,
                     [&](RenderWndOperation op, RenderWndParam p) {
                       operation = op;
                       param = p;
                     });
    // x = 100 is the middle of a 200 pixel cell, so the reported time is half of 10 s, 5000000.
    // The time is not checked for the right button.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 10), c.button, Qt::NoButton,
                        c.modifiers);
    QApplication::sendEvent(&cell, &release);
    EXPECT_EQ(operation, c.operation);
    EXPECT_EQ(param.sender, &cell);
    if (c.operation != RenderOtherReleased) {
      EXPECT_EQ(param.time, 5000000);
    }
  }
}

TEST_F(EmbellishStrip, CellsDrawOnePlaceholderPer80PixelsAfterTheFirst) {
  setSkinRoot(ARO_TEST_SKIN_ROOT);
  struct Restore {
    ~Restore() { setSkinRoot(QString()); }
  } restore;
  const QImage following(skinFile("skin/mv/nopicture.png"));
  ASSERT_FALSE(following.isNull());
  const QRgb sample = following.pixel(following.width() / 2, following.height() / 2);
  // The count below recognises a placeholder by this colour, so it must differ from a white
  // background.
  ASSERT_NE(sample, QColor(Qt::white).rgb());
  const struct {
    int width;
    int placeholders;
  } cases[] = {{80, 0}, {400, 4}, {401, 4}};
  for (const auto& c : cases) {
    QEmbelishWnd cell(nullptr);
    cell.resize(c.width, 80);
    QImage out(c.width, 80, QImage::Format_RGB32);
    cell.render(&out);
    int drawn = 0;
    // Samples the middle of each 80 pixel tile from the second on: 120, 200, 280 and 360 for a
    // width of 400. The extra pixel at 401 adds no tile middle, so the count stays at 4.
    for (int x = 120; x < c.width; x += 80)
      if (out.pixel(x, 40) == sample) ++drawn;
    EXPECT_EQ(drawn, c.placeholders) << c.width;
    // No picture, no duration label: its corner stays as drawn beneath.
    EXPECT_NE(QColor(out.pixel(c.width - 20, 72)), QColor(0, 0, 0)) << c.width;
  }
}

TEST_F(EmbellishStrip, CellDeleteOfTheMainCellResetsTheScreen) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  ASSERT_TRUE(embellish->hasVideo());
  panel()->mainCell()->slot_deleteClick();
  EXPECT_FALSE(embellish->hasVideo());
  EXPECT_FALSE(commandValues(GuiCmdReset).empty());
}

// ----- marker -----

TEST_F(EmbellishStrip, MarkerFollowsThePositionWithAndWithoutThemeClips) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  panel()->applyScale(1.0);  // 10 frames: 800 px
  ASSERT_EQ(panel()->mainCell()->width(), 800);
  panel()->setPlayPosition(5000000, 1);
  // The strip begins after a margin of 10 pixels, and 5 s of 10 s is half of the cell's 800.
  EXPECT_EQ(panel()->markerX(), 10 + 400);
  // Dragging the marker to the middle of the main cell seeks to its middle.
  panel()->responseIndexWndCmd(OperationDrag, QOperationEventParam{nullptr, 10 + 400, 0});
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.back().start, 5000000);

  embellish->noticeText(threeClips(2000000, 10000000, 3000000));
  panel()->applyScale(1.0);  // 160 + 800 + 240
  panel()->setPlayPosition(1000000, 1);
  // Each cell has its own stretch of the strip: 1 s is half of the 2 s opening clip, thus 80 of
  // its 160 pixels.
  EXPECT_EQ(panel()->markerX(), 10 + 80);
  panel()->setPlayPosition(7000000, 1);
  EXPECT_EQ(panel()->markerX(), 10 + 160 + 400);
  panel()->setPlayPosition(13500000, 1);
  // 13.5 s is 1.5 s into the closing clip, half of its 240 pixels, after the 160 and 800 of the
  // cells before it.
  EXPECT_EQ(panel()->markerX(), 10 + 160 + 800 + 120);
  // positionAtX is the reverse of the marker's placing: 400 pixels into the main cell is 2 s + 5
  // s.
  EXPECT_EQ(panel()->positionAtX(10 + 160 + 400), 7000000);
  // A point inside the left margin counts as the start and does not give a negative time.
  EXPECT_EQ(panel()->positionAtX(3), 0);
}

// The time under the marker stays whole inside the strip at the very
// start of the video, and is centred under the marker elsewhere.
TEST_F(EmbellishStrip, TheTimeUnderTheMarkerStaysInsideTheStrip) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  panel()->applyScale(1.0);
  panel()->setPlayPosition(0, 1);
  ASSERT_TRUE(panel()->timeTip()->isVisibleTo(panel()));
  // Centred under a marker at x = 10, a tip wider than 20 pixels would begin left of the strip, so
  // here it is moved in.
  EXPECT_GE(panel()->timeTip()->x(), 0);
  panel()->setPlayPosition(5000000, 1);
  EXPECT_EQ(panel()->timeTip()->x() + panel()->timeTip()->width() / 2, panel()->markerX());
}

TEST_F(EmbellishStrip, WithoutDurationTheMarkerWaitsAtTheStart) {
  panel()->resize(600, 175);
  panel()->setPlayPosition(3000000, 1);
  // With no clip loaded the total length is 0 and cannot serve as a divisor; the resize must leave
  // the marker at the margin.
  QResizeEvent event(panel()->size(), panel()->size());
  QApplication::sendEvent(panel(), &event);
  EXPECT_EQ(panel()->markerX(), 10);
}

TEST_F(EmbellishStrip, ZoomGivesAtLeastOneFramePerCell) {
  NoticeText notice;
  notice.text = L"{\"clips\":[{\"id\":4,\"file_name\":\"/v/c.mp4\",\"duration\":2500000}]}";
  embellish->noticeText(notice);
  const struct {
    double scale;
    int width;
  } cases[] = {{0.3, 80}, {1.0, 160}, {2.5, 400}};
  // The widths match 2 whole seconds times the scale, in frames of 80 pixels: 2 * 2.5 = 5 frames
  // is 400, while 2 * 0.3 falls below one frame and is raised to 80.
  for (const auto& c : cases) {
    panel()->applyScale(c.scale);
    EXPECT_EQ(panel()->mainCell()->width(), c.width) << c.scale;
  }
}

TEST_F(EmbellishStrip, ArrowKeysStepHalfASecondAndSeekAtMostEvery501Ms) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  panel()->setPlayPosition(200000, 1);
  previews.clear();
  // The step is 500000, so going left from 200000 would end below zero and stops at 0. The return
  // value tells whether a seek was sent with the key.
  EXPECT_TRUE(embellish->keyOperation(vk::Left));
  EXPECT_EQ(panel()->playPosition(), 0);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews.back().start, 0);
  // Held down: the position moves with every key, the seek waits.
  now += 100;
  EXPECT_FALSE(embellish->keyOperation(vk::Right));
  now += 100;
  EXPECT_FALSE(embellish->keyOperation(vk::Right));
  EXPECT_EQ(panel()->playPosition(), 1000000);
  EXPECT_EQ(previews.size(), 1u);
  // This makes 100 + 100 + 301 = 501 ms since the last seek, just enough for the next one. It goes
  // to 1500000, the sum of all three steps, so the waiting keys are not lost.
  now += 301;
  EXPECT_TRUE(embellish->keyOperation(vk::Right));
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews.back().start, 1500000);
  EXPECT_EQ(previews.back().end, 10000000);
}

// ----- selection, delete, relay -----

TEST_F(EmbellishStrip, PanelCommandsReachTheContainerAndItsListeners) {
  embellish->noticeText(threeClips(0, 10000000, 0));
  std::vector<int> relayed;
  QObject::connect(embellish, &QContainer::notifyOperationContainer, embellish,
                   [&](GuiCmd cmd, void*) { relayed.push_back(cmd); });
  // 37: the tool buttons follow the selection.
  int selection = 0;
  embellish->responseRenderPanelOperation(GuiCmdSelectionState, &selection);
  EXPECT_TRUE(embellish->rotateLeftButton()->isEnabled());
  EXPECT_TRUE(embellish->deleteButton()->isEnabled());
  // Selection 1 allows deleting but not rotating, 0 allows both, and -1 means nothing is selected.
  selection = 1;
  embellish->responseRenderPanelOperation(GuiCmdSelectionState, &selection);
  EXPECT_FALSE(embellish->rotateLeftButton()->isEnabled());
  EXPECT_TRUE(embellish->deleteButton()->isEnabled());
  selection = -1;
  embellish->responseRenderPanelOperation(GuiCmdSelectionState, &selection);
  EXPECT_FALSE(embellish->deleteButton()->isEnabled());
  // Another command passes unchanged and leaves the container as it was.
  relayed.clear();
  embellish->responseRenderPanelOperation(GuiCmdPause, nullptr);
  EXPECT_EQ(relayed, std::vector<int>{GuiCmdPause});
  EXPECT_TRUE(embellish->hasVideo());
  // 22 empties the screen, then goes on as well.
  relayed.clear();
  embellish->responseRenderPanelOperation(GuiCmdReset, nullptr);
  EXPECT_FALSE(embellish->hasVideo());
  // Only the last command is compared, so others relayed while the screen empties do not matter,
  // as long as the reset itself is passed on at the end.
  ASSERT_FALSE(relayed.empty());
  EXPECT_EQ(relayed.back(), GuiCmdReset);
}

TEST_F(EmbellishStrip, ClickingCellsMarksThemAndSeeksOnTheTimeline) {
  embellish->noticeText(threeClips(2000000, 10000000, 3000000));
  RenderWndParam param;
  param.sender = panel()->closingCell();
  // The time is counted from the start of the clicked cell. The closing clip begins at 12 s, so
  // the seek goes to 13000000.
  param.time = 1000000;
  param.rangeEnd = 3000000;
  panel()->responseRenderWndCmd(RenderReleased, param);
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.back().start, 13000000);
  EXPECT_TRUE(panel()->closingCell()->isMarked());
  param.sender = panel()->mainCell();
  param.time = 0;
  panel()->responseRenderWndCmd(RenderReleased, param);
  EXPECT_EQ(previews.back().start, 2000000);
  EXPECT_TRUE(panel()->mainCell()->isMarked());
  // At most one cell carries the mark: marking the main cell takes it off the closing one.
  EXPECT_FALSE(panel()->closingCell()->isMarked());
  // Rotating sends the marked cell's clip and plays from its start.
  embellish->contextOperation(0);
  const auto rotations = payloads("multimedia.rotate_clips");
  ASSERT_EQ(rotations.size(), 1u);
  EXPECT_NE(rotations[0].find(L"\"5\""), std::wstring::npos);
  EXPECT_EQ(previews.back().start, 2000000);
  // Here the range's end is -1, not the total length that loading and the arrow keys send.
  EXPECT_EQ(previews.back().end, -1);
}

}  // namespace
