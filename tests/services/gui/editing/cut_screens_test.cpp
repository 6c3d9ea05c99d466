// The cut screen and the cut-and-join screen against the fake engine: cut
// rules, deletes with the position carried along, arrow and click previews
// on an injected clock, drag-and-drop order, split and revoke, button
// states, zoom widths; the clip cells' thumbnail points, the time texts and
// the sound row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "common/json/json_document.h"
#include "services/gui/editing/cut/qclip_connect_panel.h"
#include "services/gui/editing/cut/qclip_connect_video_container.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/cut/qclip_video_container.h"
#include "services/gui/editing/cut/qclip_video_panel.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/save_params.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/skin_paths.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/widgets/virtual_key.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace {

using aro::test::Fake_Multimedia;
using editing_test::EditingTest;
using editing_test::pump_until;
using editing_test::settle;

constexpr qint64 kVideo = Fake_Multimedia::VIDEO_US;

qint64 jsonInt64(const std::wstring& text, const wchar_t* key) {
  bo::common::Json_Document doc;
  if (!doc.parse(text)) return -1;
  return bo::common::json_node_get_int64(key, doc);
}

class CutScreen : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    ASSERT_TRUE(switchTo(3));
    cut = static_cast<QClipVideoContainer*>(client->operationContainer()->container(3));
    recordCommands();
  }
  QClipVideoPanel* strip() { return cut->clipPanel(); }
  void addVideo(const QString& path) {
    cut->addPaths({path});
    settle();
  }
  // Splits at timeline position pos (through the play position and the
  // cut button's click).
  void splitAt(qint64 pos) {
    strip()->setPlayPosition(pos);
    strip()->clickClip();
    settle();
  }
  bool sent(int cmd) const {
    for (const auto& c : clientCommands)
      if (c.first == cmd) return true;
    return false;
  }
  qint64 lastValue(int cmd) const {
    for (auto it = clientCommands.rbegin(); it != clientCommands.rend(); ++it)
      if (it->first == cmd) return it->second;
    return -1;
  }
  QClipVideoContainer* cut = nullptr;
};

TEST_F(CutScreen, AddedVideoBecomesOneCellAskingForItsPictures) {
  addVideo(files("v", "mp4", 1).first());
  ASSERT_EQ(strip()->cellCount(), 1);
  QClipRenderWnd* cell = strip()->cells().first();
  EXPECT_EQ(cell->rangeStart(), 0);
  EXPECT_EQ(cell->rangeEnd(), kVideo);
  EXPECT_EQ(cut->totalLength(), kVideo);
  EXPECT_EQ(lastValue(GuiCmdTotalLength), kVideo);
  EXPECT_EQ(cut->videoFileName(), QStringLiteral("/media/v0.mp4"));
  EXPECT_EQ(strip()->videoName(), QStringLiteral("v0"));
  EXPECT_EQ(count("multimedia.get_video_thumbnail"), 1u);
  EXPECT_TRUE(cut->saveButton()->isEnabled());
  // The engine's picture for the cell lands on it (copied on the UI thread).
  engine.send_thumbnail_ready(cell->clipId(), 1, cell->targetValue());
  ASSERT_TRUE(pump_until([&] { return cell->image() != nullptr; }));
  EXPECT_TRUE(answers.seen().empty());
}

TEST_F(CutScreen, OnlyTheFirstOfSeveralVideosIsSentAndTheUserIsTold) {
  const QStringList videos = files("m", "mp4", 3);
  cut->addPaths(videos);
  settle();
  const auto adds = payloads("multimedia.add_clips");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_NE(adds[0].find(L"m0.mp4"), std::wstring::npos);
  EXPECT_EQ(adds[0].find(L"m1.mp4"), std::wstring::npos);
  ASSERT_EQ(strip()->cellCount(), 1);
  QClipRenderWnd* cell = strip()->cells().first();
  engine.send_thumbnail_ready(cell->clipId(), 1, cell->targetValue());
  ASSERT_TRUE(pump_until([&] { return !answers.seen().empty(); }));
  EXPECT_EQ(answers.texts().first(), QStringLiteral("只允许添加一个视频"));
}

TEST_F(CutScreen, UnparsableThumbnailNoticeIsIgnoredNotAReset) {
  addVideo(files("v", "mp4", 1).first());
  const std::size_t clears = count("multimedia.clear");
  cut->handleHostMessage(nullptr, nullptr, "gui.operationcontainer.clip_thumbnail_ready",
                         L"{not json");
  settle();
  EXPECT_EQ(strip()->cellCount(), 1);
  EXPECT_EQ(count("multimedia.clear"), clears);
  EXPECT_TRUE(answers.seen().empty());
}

TEST_F(CutScreen, CutRules) {
  const struct {
    qint64 length;
    qint64 at;
    qint64 expectedPos;  // -1: no split request
  } cases[] = {
      {kVideo, 4000000, 4000000},
      {kVideo, 50000, 100000},                    // kept 100000 µs from the start
      {kVideo, kVideo - 30000, kVideo - 100000},  // and from the end
      {200000, 150000, -1},                       // 200000 µs or less is never split
      {200001, 150000, 100001},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    cut->resetContent();
    settle();
    const QString file = QStringLiteral("/media/r%1.mp4").arg(n++);
    engine.set_duration(file.toStdString(), c.length);
    addVideo(file);
    ASSERT_EQ(strip()->cellCount(), 1);
    const std::size_t before = count("multimedia.split_clip");
    splitAt(c.at);
    if (c.expectedPos < 0) {
      EXPECT_EQ(count("multimedia.split_clip"), before);
      EXPECT_EQ(strip()->cellCount(), 1);
      continue;
    }
    ASSERT_EQ(count("multimedia.split_clip"), before + 1);
    EXPECT_EQ(jsonInt64(payloads("multimedia.split_clip").back(), L"pos"), c.expectedPos);
    ASSERT_EQ(strip()->cellCount(), 2);
    EXPECT_EQ(strip()->cells()[0]->rangeLength(), c.expectedPos);
    EXPECT_EQ(strip()->cells()[1]->rangeEnd(), c.length);
    EXPECT_EQ(strip()->cells()[0]->width(), 114);
  }
}

TEST_F(CutScreen, DeletingASegmentCarriesThePlayPositionAlong) {
  addVideo(files("v", "mp4", 1).first());
  splitAt(4000000);
  ASSERT_EQ(strip()->cellCount(), 2);
  QClipRenderWnd* first = strip()->cells()[0];
  const int firstId = first->clipId();
  strip()->setPlaying(false);
  strip()->setPlayPosition(7000000);
  previews.clear();
  strip()->deleteSegmentCell(first);
  settle();
  ASSERT_EQ(strip()->cellCount(), 1);
  EXPECT_EQ(lastValue(GuiCmdTotalLength), 6000000);
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews.front().start, 3000000);
  EXPECT_EQ(previews.front().end, 3000000);
  const auto dels = payloads("multimedia.del_clips");
  ASSERT_EQ(dels.size(), 1u);
  EXPECT_NE(dels[0].find(std::to_wstring(firstId)), std::wstring::npos);
  EXPECT_EQ(cut->totalLength(), 6000000);
  // The last segment empties the strip and resets the play window.
  clientCommands.clear();
  strip()->deleteSegmentCell(strip()->cells()[0]);
  settle();
  EXPECT_EQ(strip()->cellCount(), 0);
  EXPECT_EQ(strip()->playMarker(), nullptr);
  EXPECT_TRUE(sent(GuiCmdReset));
}

TEST_F(CutScreen, ArrowKeysPreviewAtMostTwicePerSecondOnTheInjectedClock) {
  addVideo(files("v", "mp4", 1).first());
  qint64 now = 1000;
  strip()->setClock([&] { return now; });
  strip()->setPlayPosition(0);
  previews.clear();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(strip()->keyOperation(vk::Right));
    now += 100;
  }
  // Five steps of 500000 µs, but only the first went out within 500 ms.
  EXPECT_EQ(strip()->playPosition(), 2500000);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].start, 500000);
  EXPECT_EQ(previews[0].end, kVideo);
  EXPECT_TRUE(strip()->keyOperation(vk::Right));
  EXPECT_EQ(previews.size(), 2u);
  // Never beyond the cell's end, never below 0.
  for (int i = 0; i < 40; ++i) strip()->keyOperation(vk::Right);
  EXPECT_EQ(strip()->playPosition(), kVideo);
  for (int i = 0; i < 40; ++i) strip()->keyOperation(vk::Left);
  EXPECT_EQ(strip()->playPosition(), 0);
  EXPECT_FALSE(strip()->keyOperation(vk::Up));
}

TEST_F(CutScreen, AClickWhilePlayingPausesAtOnceAndPreviewsAfterTheDelay) {
  addVideo(files("v", "mp4", 1).first());
  strip()->setDelayInterval(30);
  strip()->setPlaying(true);
  QClipRenderWnd* cell = strip()->cells().first();
  previews.clear();
  clientCommands.clear();
  RenderWndParam param;
  param.sender = cell;
  param.kind = KindPicture;
  param.x = cell->x() + 40;
  param.time = 3000000;
  strip()->onChildOperation(RenderReleased, param);
  EXPECT_TRUE(sent(GuiCmdPause));
  ASSERT_EQ(previews.size(), 1u);  // the still picture at the click
  EXPECT_EQ(previews[0].start, 3000000);
  EXPECT_EQ(previews[0].end, 3000000);
  EXPECT_TRUE(strip()->delayPending());
  ASSERT_TRUE(pump_until([&] { return previews.size() == 2; }));
  EXPECT_EQ(previews[1].start, 3000000);
  EXPECT_EQ(previews[1].end, -1);
  EXPECT_EQ(previews[1].exact, 0);
  EXPECT_EQ(lastValue(GuiCmdPlay), 2);
  EXPECT_TRUE(strip()->isCellChecked(cell));
}

TEST_F(CutScreen, SaveAsksForTheWholeVideo) {
  addVideo(files("trip", "mp4", 1).first());
  SaveVideoParam seen;
  bool got = false;
  QObject::connect(cut, &QContainer::notifyOperationContainer, cut, [&](GuiCmd cmd, void* data) {
    if (cmd != GuiCmdSave || !data) return;
    seen = *static_cast<SaveVideoParam*>(data);
    got = true;
  });
  cut->videoSave();
  ASSERT_TRUE(got);
  EXPECT_FALSE(seen.has_range);
  EXPECT_EQ(seen.source_kind, 3);
  EXPECT_EQ(seen.default_name, QStringLiteral("/media/trip0.mp4"));
  EXPECT_EQ(seen.start_pos, 0);
  EXPECT_EQ(seen.end_pos, -1);
}

TEST_F(CutScreen, TheScissorsStandAtTheMarkerWhileACutIsPossible) {
  addVideo(files("v", "mp4", 1).first());
  bool paused = false;
  strip()->setPlayPosition(4000000);
  strip()->onContainerCmd(GuiCmdPause, &paused);
  ASSERT_TRUE(cut->cutButton()->isVisibleTo(strip()));
  EXPECT_EQ(cut->cutButton()->x() + cut->cutButton()->width() / 2, strip()->markerX());
  // Playing hides them; so does a position too near the video's end.
  bool playing = true;
  strip()->onContainerCmd(GuiCmdPlay, &playing);
  EXPECT_FALSE(cut->cutButton()->isVisibleTo(strip()));
  strip()->setPlayPosition(kVideo - 50000);
  strip()->onContainerCmd(GuiCmdPause, &paused);
  EXPECT_FALSE(cut->cutButton()->isVisibleTo(strip()));
}

TEST_F(CutScreen, DraggingTheTimeTipInsideACellMapsProportionally) {
  addVideo(files("v", "mp4", 1).first());
  strip()->setPlaying(false);
  QClipRenderWnd* cell = strip()->cells().first();
  previews.clear();
  QOperationEventParam param;
  param.x = cell->x() + cell->width() / 4;
  strip()->responseIndexWndCmd(OperationRelease, param);
  ASSERT_FALSE(previews.empty());
  const qint64 expected = kVideo * (cell->width() / 4) / cell->width();
  EXPECT_NEAR(static_cast<double>(previews.back().start), static_cast<double>(expected), 1.0);
  EXPECT_EQ(previews.back().end, -1);
  EXPECT_EQ(strip()->playPosition(), previews.back().start);
  // Left of every cell: the first cell's start.
  param.x = 0;
  strip()->responseIndexWndCmd(OperationDrag, param);
  EXPECT_EQ(previews.back().start, 0);
}

// The time tip under the play marker stays whole inside the strip at the
// very start of the video, and is centred under the marker elsewhere.
TEST_F(CutScreen, TheTimeTipStaysInsideTheStrip) {
  addVideo(files("v", "mp4", 1).first());
  QVideoPlayIndextime* tip = strip()->timeTip();
  strip()->setPlayPosition(0);
  ASSERT_TRUE(tip->isVisibleTo(strip()));
  EXPECT_EQ(tip->x(), 0);
  strip()->setPlayPosition(kVideo / 4);
  EXPECT_EQ(tip->x() + tip->width() / 2, strip()->markerX());
}

// ----- cut-and-join -----

class CutJoin : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    ASSERT_TRUE(switchTo(5));
    join = static_cast<QClipConnectVideoContainer*>(client->operationContainer()->container(5));
    recordCommands();
    QObject::connect(join, &QContainer::notifyOperationContainer, join,
                     [this](GuiCmd cmd, void* data) {
                       if (cmd == GuiCmdSelectionState && data)
                         states.push_back(*static_cast<int*>(data));
                     });
  }
  QClipConnectPanel* strip() { return join->connectPanel(); }
  void add(const QStringList& paths) {
    join->addFiles(paths);
    settle();
  }
  // One clip, cut in two at 4 s.
  void addSplitInTwo() {
    add(files("a", "mp4", 1));
    strip()->setPlayPosition(4000000);
    join->response_split();
    settle();
  }
  std::vector<int> ids() {
    std::vector<int> out;
    for (QClipRenderWnd* c : strip()->cells()) out.push_back(c->clipId());
    return out;
  }
  QClipConnectVideoContainer* join = nullptr;
  std::vector<int> states;
};

TEST_F(CutJoin, AddedClipsStandInOrderAt114PxWithZoomZero) {
  add(files("a", "mp4", 2) + files("p", "png", 1));
  ASSERT_EQ(strip()->cellCount(), 3);
  // The clips take the places after the cells there were, numbered from 1.
  std::vector<int> places;
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(payloads("multimedia.add_clips").back()));
  ASSERT_TRUE(doc.select(L"clips"));
  do places.push_back(doc.item_int(L"sort_id"));
  while (doc.next());
  EXPECT_EQ(places, (std::vector<int>{1, 2, 3}));
  for (QClipRenderWnd* c : strip()->cells()) EXPECT_EQ(c->width(), 114);
  EXPECT_EQ(strip()->cells()[2]->rangeStart(), 2 * kVideo);
  EXPECT_EQ(join->totalLength(), 2 * kVideo + Fake_Multimedia::PICTURE_US);
  join->responseProgressMoveZoom(2.0);
  // 2 slots per second: 10 s → 20 slots of 80 px + 34.
  EXPECT_EQ(strip()->cells()[0]->width(), 20 * 80 + 34);
  EXPECT_EQ(strip()->cells()[2]->width(), 6 * 80 + 34);
}

// Files of another kind (sound only, text) cannot join the strip: they are
// left out and told, as the files the engine cannot open are, never dropped
// without a word. A sound file is the engine's to judge, alone or with
// others (a song with its album's picture plays as a video); sound alone
// is named for what it lacks, in a box that waits; files only of another
// kind get the screen's timed prompt.
TEST_F(CutJoin, ChosenFilesOfAnotherKindAreToldAsFailures) {
  const QString song = QStringLiteral("/media/song.m4a");
  const QString covered = QStringLiteral("/media/covered.mp3");
  const QString notes = QStringLiteral("/media/notes.txt");
  engine.set_refusal(song.toStdString(), 3);
  engine.set_duration(covered.toStdString(), 2'000'000);
  add(files("a", "mp4", 1) + QStringList{song, covered, notes});
  EXPECT_EQ(strip()->cellCount(), 2);
  ASSERT_TRUE(pump_until([&] { return !answers.seen().empty(); }));
  EXPECT_EQ(answers.seen().front().type, QStringLiteral("WarningWnd::QWarningWnd"));
  EXPECT_EQ(answers.texts().first(),
            QStringLiteral("2个文件添加失败：\nnotes.txt：不是支持的视频或图片格式\n"
                           "song.m4a：只有声音，没有画面"));

  answers.clear();
  const std::size_t adds = count("multimedia.add_clips");
  add({notes});
  EXPECT_EQ(count("multimedia.add_clips"), adds) << "nothing to send";
  ASSERT_TRUE(pump_until([&] { return !answers.seen().empty(); }));
  EXPECT_EQ(answers.seen().front().type, QStringLiteral("WarningWnd::QTimerWarningWnd"));
  EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("1个文件添加失败!")));
  EXPECT_EQ(strip()->cellCount(), 2);
}

// A damaged video the engine can read only part of is taken at the length
// that can be read, and the person is told how much of it that is.
TEST_F(CutJoin, ADamagedVideoIsTakenAtItsReadableLengthAndSaysSo) {
  const QString cut = QStringLiteral("/media/cut-short.mp4");
  engine.set_duration(cut.toStdString(), 3'500'000);
  engine.set_damaged(cut.toStdString(), 12'000'000);
  add({cut});
  ASSERT_EQ(strip()->cellCount(), 1);
  EXPECT_EQ(join->totalLength(), 3'500'000);
  ASSERT_TRUE(pump_until([&] { return !answers.seen().empty(); }));
  EXPECT_EQ(answers.seen().front().type, QStringLiteral("WarningWnd::QWarningWnd"));
  EXPECT_EQ(answers.texts().first(), QStringLiteral("1个文件已损坏，只添加了可以读取的部分：\n"
                                                    "cut-short.mp4：只能用到00:03（应有00:12）"));
}

TEST_F(CutJoin, TheMusicNameBecomesTheSoundRowsTrackAndAnEmptyNameRemovesIt) {
  add(files("a", "mp4", 1));
  QString name = QStringLiteral("歌.mp3");
  join->onContainerCmd(GuiCmdMusicChanged, &name);
  ASSERT_EQ(strip()->soundRow()->tracks().size(), 1);
  EXPECT_EQ(strip()->soundRow()->trackName(strip()->soundRow()->tracks().first()), name);
  QString none;
  join->onContainerCmd(GuiCmdMusicChanged, &none);
  EXPECT_TRUE(strip()->soundRow()->tracks().isEmpty());
}

TEST_F(CutJoin, AnAddWithoutClipsKeepsTheStartPage) {
  engine.set_duration("/media/none.mp4", 0);
  NoticeText empty;
  empty.text = L"{\"state\":1,\"clips\":[]}";
  join->noticeText(empty);
  settle();
  EXPECT_EQ(strip()->cellCount(), 0);
}

// The engine plays (and saves) the segments in the strip's order after any
// mix of cuts, deletions, additions and moves: a clip added after the
// middle segment of a cut clip was deleted lands at the end in both.
TEST_F(CutJoin, TheEngineKeepsTheStripsOrderThroughCutsDeletionsAddsAndMoves) {
  auto cut = [this](qint64 at) {
    strip()->setPlayPosition(at);
    join->response_split();
    settle();
  };
  add(files("a", "mp4", 1));
  cut(kVideo * 3 / 10);
  cut(kVideo * 6 / 10);
  ASSERT_EQ(strip()->cellCount(), 3);
  strip()->deleteSegmentCell(strip()->cells()[1]);
  settle();
  add(files("b", "mp4", 1));
  ASSERT_EQ(strip()->cellCount(), 3);
  EXPECT_EQ(engineOrder(), ids());
  // The strip's times are the engine's: each segment starts where the one
  // before it ends.
  EXPECT_EQ(strip()->cells()[2]->rangeStart(), strip()->cells()[1]->rangeEnd());
  strip()->moveCell(strip()->cells()[2], true, strip()->cells()[0]);
  EXPECT_EQ(engineOrder(), ids());
  strip()->deleteSegmentCell(strip()->cells()[1]);
  settle();
  add(files("c", "mp4", 1) + files("p", "png", 1));
  cut(strip()->cellTimelineStart(strip()->cells()[2]) + kVideo / 2);
  ASSERT_EQ(strip()->cellCount(), 5);
  EXPECT_EQ(engineOrder(), ids());
}

// The transitions tab says what each boundary gets: the engine's pick for
// each added clip, and the halves' after a cut.
TEST_F(CutJoin, TheTransitionsTabSaysWhatEachBoundaryGets) {
  engine.set_transitions({4});
  add(files("a", "mp4", 1) + files("p", "png", 1));
  auto* tab = qobject_cast<QTransitionsPanelWrapper*>(
      client->playWindow()->effectPanels()->container()->owner(EffectTransitions));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->boundaryText(), "各处转场：1 转场4、2 转场4");
  strip()->setPlayPosition(kVideo / 2);
  join->response_split();
  settle();
  ASSERT_EQ(strip()->cellCount(), 3);
  EXPECT_EQ(tab->boundaryText(), "各处转场：1 转场4、2 转场4、3 转场4");
}

TEST_F(CutJoin, DragAndDropSendsTheNewOrderAndAppliesTheEnginesTimes) {
  add(files("a", "mp4", 1) + files("p", "png", 1) + files("b", "mp4", 1));
  const std::vector<int> before = ids();
  const std::size_t sortsBefore = payloads("multimedia.sort_clips").size();
  // Drop the first cell after the last one.
  strip()->moveCell(strip()->cells()[0], false, strip()->cells()[2]);
  const std::vector<int> after = ids();
  EXPECT_EQ(after, (std::vector<int>{before[1], before[2], before[0]}));
  const auto sorts = payloads("multimedia.sort_clips");
  ASSERT_EQ(sorts.size(), sortsBefore + 1);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(sorts.back()));
  ASSERT_TRUE(doc.select(L"clips"));
  std::vector<std::pair<int, int>> sent;
  do sent.emplace_back(doc.item_int(L"sort_id"), doc.item_int(L"id"));
  while (doc.next());
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, after[0]}, {2, after[1]}, {3, after[2]}}));
  // The engine's new timeline: the picture first.
  EXPECT_EQ(strip()->cells()[0]->rangeStart(), 0);
  EXPECT_EQ(strip()->cells()[0]->rangeEnd(), Fake_Multimedia::PICTURE_US);
  EXPECT_EQ(strip()->cells()[2]->rangeStart(), Fake_Multimedia::PICTURE_US + kVideo);
  // Dropping a cell on itself sends nothing.
  strip()->moveCell(strip()->cells()[1], true, strip()->cells()[1]);
  EXPECT_EQ(payloads("multimedia.sort_clips").size(), sortsBefore + 1);
}

TEST_F(CutJoin, SplitThenRevokeRestoresTheCell) {
  add(files("a", "mp4", 1));
  const int original = strip()->cells()[0]->clipId();
  EXPECT_FALSE(join->revokeButton()->isEnabled());
  strip()->setPlayPosition(4000000);
  join->response_split();
  settle();
  ASSERT_EQ(strip()->cellCount(), 2);
  EXPECT_TRUE(strip()->hasSplitPair());
  EXPECT_TRUE(join->revokeButton()->isEnabled());
  join->response_revoke_split();
  settle();
  ASSERT_EQ(strip()->cellCount(), 1);
  EXPECT_EQ(strip()->cells()[0]->clipId(), original);
  EXPECT_EQ(strip()->cells()[0]->rangeStart(), 0);
  EXPECT_EQ(strip()->cells()[0]->rangeEnd(), kVideo);
  EXPECT_FALSE(join->revokeButton()->isEnabled());
  EXPECT_EQ(count("multimedia.revoke_split"), 1u);
  // Without a split pair there is nothing to revoke.
  join->response_revoke_split();
  EXPECT_EQ(count("multimedia.revoke_split"), 1u);
  // Any sort forgets the pair again.
  strip()->setPlayPosition(4000000);
  join->response_split();
  settle();
  EXPECT_TRUE(join->revokeButton()->isEnabled());
  strip()->sortClips();
  EXPECT_FALSE(join->revokeButton()->isEnabled());
}

TEST_F(CutJoin, ButtonStatesFollowTheSelection) {
  add(files("a", "mp4", 2));
  states.clear();
  strip()->setCellChecked(strip()->cells()[0], true);
  strip()->onSelectionChanged();
  strip()->setCellChecked(strip()->cells()[1], true);
  strip()->onSelectionChanged();
  strip()->uncheckAll();
  strip()->onSelectionChanged();
  EXPECT_EQ(states, (std::vector<int>{0, 3, -1}));
  strip()->cells()[1]->setClipId(2147483647);
  strip()->setCellChecked(strip()->cells()[1], true);
  EXPECT_EQ(strip()->buttonState(), 2);
  const struct {
    int state;
    bool rotate, remove, saveMenu;
  } table[] = {{0, true, true, true},
               {3, true, true, true},
               {1, false, true, false},
               {2, true, true, false},
               {-1, false, false, false}};
  for (const auto& t : table) {
    join->applyButtonState(t.state);
    EXPECT_EQ(join->rotateLeftButton()->isEnabled(), t.rotate) << t.state;
    EXPECT_EQ(join->deleteButton()->isEnabled(), t.remove) << t.state;
    EXPECT_EQ(join->saveMenuButton()->isEnabled(), t.saveMenu) << t.state;
  }
}

// The number of pixels of a widget's own painting that are not transparent.
int paintedPixels(QWidget* w) {
  QImage picture(w->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  w->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  int painted = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) painted += qAlpha(picture.pixel(x, y)) > 0;
  return painted;
}

// A segment's delete button sits in its top-right corner, stays visible
// while the pointer is on it, and its click deletes that segment.
TEST_F(CutJoin, ASegmentsDeleteButtonShowsUnderThePointerAndDeletesIt) {
  setSkinRoot(ARO_TEST_SKIN_ROOT);
  struct Restore {
    ~Restore() { setSkinRoot(QString()); }
  } restore;
  addSplitInTwo();
  ASSERT_EQ(strip()->cellCount(), 2);
  QClipRenderWnd* cell = strip()->cells()[1];
  const int id = cell->clipId();
  QPushButton* button = cell->deleteButton();
  EXPECT_FALSE(button->isVisible());

  QTest::mouseMove(cell, QPoint(cell->width() / 2, cell->height() / 2));
  settle();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->geometry(), QRect(cell->width() - 22, 2, 20, 20));
  const QPoint onButton = button->geometry().center();
  QTest::mouseMove(cell, onButton);
  settle();
  ASSERT_TRUE(button->isVisible()) << "the button went when the pointer reached it";
  EXPECT_TRUE(button->underMouse());
  EXPECT_GT(paintedPixels(button), 20 * 20 / 4) << "the hovered button draws nothing";

  QTest::mouseClick(button, Qt::LeftButton);
  settle();
  ASSERT_EQ(strip()->cellCount(), 1);
  EXPECT_NE(strip()->cells()[0]->clipId(), id);
  ASSERT_FALSE(payloads("multimedia.del_clips").empty());
  EXPECT_NE(payloads("multimedia.del_clips").back().find(std::to_wstring(id)), std::wstring::npos);
  EXPECT_EQ(join->totalLength(), 4000000);
  // Half of the split is gone: nothing is left to revoke.
  EXPECT_FALSE(join->revokeButton()->isEnabled());
}

// The Delete key deletes the checked segments as the screen's delete button
// does; typed into a text field it stays the field's.
TEST_F(CutJoin, TheDeleteKeyDeletesTheCheckedSegments) {
  addSplitInTwo();
  ASSERT_EQ(strip()->cellCount(), 2);
  // A click on the segment's picture checks it.
  QClipRenderWnd* first = strip()->cells()[0];
  const int kept = strip()->cells()[1]->clipId();
  QTest::mouseClick(first->thumbnailPart(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
  settle();
  ASSERT_TRUE(strip()->isCellChecked(first));
  ASSERT_TRUE(join->deleteButton()->isEnabled());

  QLineEdit field(frame.get());
  field.show();
  QApplication::setActiveWindow(frame.get());
  field.setFocus();
  settle();
  ASSERT_EQ(QApplication::focusWidget(), &field);
  EXPECT_FALSE(client->keyPressed(vk::Delete));
  EXPECT_EQ(strip()->cellCount(), 2);
  field.hide();
  frame->setFocus();

  EXPECT_TRUE(client->keyPressed(vk::Delete));
  settle();
  ASSERT_EQ(strip()->cellCount(), 1);
  EXPECT_EQ(strip()->cells()[0]->clipId(), kept);
  EXPECT_EQ(join->totalLength(), kVideo - 4000000);
  // Nothing checked any more: the key has nothing to delete.
  EXPECT_FALSE(client->keyPressed(vk::Delete));
  EXPECT_EQ(strip()->cellCount(), 1);
}

// Zooming keeps the play marker where it stood in the visible strip.
TEST_F(CutJoin, ZoomKeepsTheMarkersPlaceOnScreen) {
  add(files("a", "mp4", 3));
  QScrollBar* bar = join->scrollArea()->horizontalScrollBar();
  join->responseProgressMoveZoom(2.0);
  settle();
  ASSERT_GT(strip()->width(), join->scrollArea()->width());
  // The marker a third into the second clip, scrolled into the view.
  strip()->setPlayPosition(kVideo + kVideo / 3);
  bar->setValue(strip()->markerX() - 300);
  settle();
  const struct { double zoom; } steps[] = {{4.0}, {1.0}, {3.0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.zoom);
    const int onScreen = strip()->markerX() - bar->value();
    join->responseProgressMoveZoom(step.zoom);
    settle();
    EXPECT_NEAR(strip()->markerX() - bar->value(), onScreen, 1);
    EXPECT_GE(strip()->markerX() - bar->value(), 0);
    EXPECT_LT(strip()->markerX() - bar->value(), join->scrollArea()->viewport()->width());
  }
}

// The scissors stand at the marker, where a cut would be made; zooming
// moves the marker within the cell and the scissors with it.
TEST_F(CutJoin, ZoomCarriesTheScissorsWithTheMarker) {
  add(files("a", "mp4", 1));
  strip()->setPlayPosition(kVideo / 2);
  strip()->updateCutState(true);
  ASSERT_TRUE(join->cutButton()->isVisible());
  for (const double zoom : {1.0, 0.5, 0.0}) {
    SCOPED_TRACE(zoom);
    const int before = strip()->markerX();
    join->responseProgressMoveZoom(zoom);
    settle();
    if (zoom == 1.0) {
      EXPECT_GT(strip()->markerX(), before + 100);
    }
    EXPECT_NEAR(join->cutButton()->geometry().center().x(), strip()->markerX(), 1);
  }
}

TEST_F(CutJoin, CheckedSegmentsAreSavedOnePerFileInStripOrder) {
  add(files("a", "mp4", 1));
  strip()->setPlayPosition(4000000);
  join->response_split();
  settle();
  ASSERT_EQ(strip()->cellCount(), 2);
  std::vector<std::pair<qint64, qint64>> ranges;
  int segmentCount = 0;
  QObject::connect(join, &QContainer::notifyOperationContainer, join, [&](GuiCmd cmd, void* data) {
    if (cmd != GuiCmdSaveClips || !data) return;
    auto* p = static_cast<SaveClipsParam*>(data);
    segmentCount = p->segment_count;
    for (SaveClipInfo* s : p->segments) ranges.emplace_back(s->start_pos, s->end_pos);
  });
  join->videoSavedown();  // nothing checked: nothing sent
  EXPECT_EQ(segmentCount, 0);
  strip()->setCellChecked(strip()->cells()[1], true);
  strip()->setCellChecked(strip()->cells()[0], true);
  join->videoSavedown();
  EXPECT_EQ(segmentCount, 2);
  EXPECT_EQ(ranges, (std::vector<std::pair<qint64, qint64>>{{0, 4000000}, {4000000, kVideo}}));
}

// Each segment sent to the save is named after its own file: the parts of
// a cut file after that file, also when another file was added after it,
// and the cell of a cut undone.
TEST_F(CutJoin, EachSavedSegmentCarriesItsOwnFile) {
  QStringList named;
  QObject::connect(join, &QContainer::notifyOperationContainer, join, [&](GuiCmd cmd, void* data) {
    if (cmd != GuiCmdSaveClips || !data) return;
    for (SaveClipInfo* s : static_cast<SaveClipsParam*>(data)->segments) named << s->file_name;
  });
  auto saveAll = [&] {
    named.clear();
    for (QClipRenderWnd* cell : strip()->cells()) strip()->setCellChecked(cell, true);
    join->videoSavedown();
    return named;
  };
  const QString first = files("a", "mkv", 1).first();
  add({first});
  strip()->setPlayPosition(4000000);
  join->response_split();
  settle();
  strip()->revokeSplit();
  settle();
  ASSERT_EQ(strip()->cellCount(), 1);
  EXPECT_EQ(saveAll(), QStringList{first});

  strip()->setPlayPosition(4000000);
  join->response_split();
  settle();
  const QString second = files("b", "mts", 1).first();
  add({second});
  ASSERT_EQ(strip()->cellCount(), 3);
  EXPECT_EQ(saveAll(), (QStringList{first, first, second}));
}

// ----- cells, texts, sound row -----

TEST_F(CutScreen, ThumbnailPointsAreTheMiddlesOfEqualStepsAndAreReused) {
  QClipRenderWnd cell(strip());
  cell.setClipId(7);
  cell.setRange(1000000, 3000000);
  cell.setThumbnailCount(4);
  cell.requestThumbnails();
  EXPECT_EQ(cell.thumbnailPoints(), (QList<qint64>{1250000, 1750000, 2250000, 2750000}));
  cell.setRange(0, 8000000);
  cell.requestThumbnails();
  const auto asks = payloads("multimedia.get_video_thumbnail");
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0], asks[1]);
  EXPECT_NE(asks[0].find(L"1250000"), std::wstring::npos);
}

TEST(TimeTexts, Table) {
  EXPECT_EQ(formatDurationSeconds(0), "00:00");
  EXPECT_EQ(formatDurationSeconds(-5), "00:00");
  EXPECT_EQ(formatDurationSeconds(61), "01:01");
  EXPECT_EQ(formatDurationSeconds(3599), "59:59");
  EXPECT_EQ(formatDurationSeconds(3600), "1:00:00");
  EXPECT_EQ(formatDurationSeconds(36061), "10:01:01");
  EXPECT_EQ(formatDurationMicroseconds(4999999), "00:04");
  EXPECT_EQ(formatPositionMilliseconds(0), "00:00");
  EXPECT_EQ(formatPositionMicroseconds(1000000), "00:00:01:000");
  EXPECT_EQ(formatPositionMicroseconds(3723004000), "01:02:03:004");
}

TEST_F(CutScreen, SoundRowVoicesAndSelection) {
  QSoundPanel* row = strip()->soundRow();
  ASSERT_NE(row, nullptr);
  row->setPosition(1000000);
  row->recordVoice(true, 0);
  row->recordVoice(false, 5);  // the position never moved: no voice
  EXPECT_TRUE(row->voices().isEmpty());
  EXPECT_EQ(row->recordingVoice(), nullptr);
  EXPECT_EQ(row->recordStart(), -1);
  row->recordVoice(true, 0);
  row->setPosition(2000000);
  row->recordVoice(false, 6);
  ASSERT_EQ(row->voices().size(), 1);
  EXPECT_TRUE(row->isVoiceAtPosition(1000000));
  EXPECT_TRUE(row->isVoiceAtPosition(2000000));
  EXPECT_FALSE(row->isVoiceAtPosition(2000001));
  EXPECT_EQ(row->nextVoiceStart(999999), 1000000);
  EXPECT_EQ(row->nextVoiceStart(1000000), -1);
  voiceRecordwidget* voice = row->voices().first();
  row->responseOperation(OperationPress, {voice, 0, 0, KindVoice, voice});
  EXPECT_EQ(row->selectedVoices().size(), 1);
  row->responseOperation(OperationCtrlPress, {voice, 0, 0, KindVoice, voice});
  EXPECT_EQ(row->selectedVoices().size(), 1);
  auto* track = new QbaseSoundtrackWnd;
  track->setTrackName(QStringLiteral("歌"));
  row->attachSoundtrackWnd(track);
  row->responseOperation(OperationPress, {track, 0, 0, KindSoundTrack, track});
  EXPECT_TRUE(row->hasSelectedTrack());
  EXPECT_EQ(row->trackName(track), QStringLiteral("歌"));
  row->responseOperation(OperationPress, {track, 0, 0, KindSoundTrack, track});
  EXPECT_FALSE(row->hasSelectedTrack());
  row->deleteSelectedVoices();
  EXPECT_TRUE(row->voices().isEmpty());
  const auto deletes = payloads("multimedia.delete_voice");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_NE(deletes[0].find(L"6"), std::wstring::npos);
  row->deleteSelectedVoices();  // empty selection: nothing sent
  EXPECT_EQ(payloads("multimedia.delete_voice").size(), 1u);
}

TEST_F(CutScreen, SoundRowPullsTheLastVoicesEndToThePosition) {
  const struct {
    qint64 start, end, position, pulled;
  } cases[] = {
      {1000000, 2000000, 2100000, 2099900},  // just after the end
      {1000000, 2000000, 1900000, 1899900},  // just before it
      {1000000, 2000000, 2300000, 2000000},  // 300000 away: left alone
      {1000000, 1100000, 950000, 1000000},   // never before the start
  };
  QSoundPanel* row = strip()->soundRow();
  row->setTimeAxis(10000000, 0, 0, 1000, 0, 0);
  for (const auto& c : cases) {
    row->clearAll();
    row->setPosition(c.start);
    row->recordVoice(true, 0);
    row->setPosition(c.end);
    row->recordVoice(false, 1);
    row->setPosition(c.position);
    row->snapLastVoiceEnd();
    ASSERT_EQ(row->voices().size(), 1);
    const voiceRecordwidget* voice = row->voices().front();
    EXPECT_EQ(voice->end(), c.pulled) << c.position;
    // The cell follows its new end on the axis (10 µs a pixel).
    EXPECT_EQ(voice->width(), (c.pulled - c.start) / 10000) << c.position;
  }
}

}  // namespace
