// The photo slide-show container: the 100-picture cap, failures and their
// prompts, deleting with the preview kept in place, durations, rotation and
// the theme cells.

#include <gtest/gtest.h>

#include <QSpinBox>
#include <QTest>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "services/gui/core/gui_multimedia_command.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qmv_duration_wnd.h"
#include "services/gui/editing/qphoto_loaded_wnd.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qmusic_panel.h"
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace {

using editing_test::EditingTest;
using editing_test::settle;

constexpr qint64 kPicture = aro::test::Fake_Multimedia::PICTURE_US;

class PhotoContainer : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    ASSERT_TRUE(switchTo(1));
    photo = client->operationContainer()->photoContainer();
    recordCommands();
  }
  QImagePanel* strip() { return photo->imagePanel(); }
  void add(const QStringList& paths) {
    photo->addFiles(paths);
    settle();
  }
  std::vector<int> sortIdsOfLastAdd() {
    std::vector<int> ids;
    bo::common::Json_Document doc;
    const auto adds = payloads("multimedia.add_clips");
    if (adds.empty() || !doc.parse(adds.back()) || !doc.select(L"clips")) return ids;
    do ids.push_back(doc.item_int(L"sort_id"));
    while (doc.next());
    return ids;
  }
  // The commands after the n-th recorded one.
  std::vector<std::pair<int, qint64>> commandsFrom(std::size_t n) {
    return {clientCommands.begin() + static_cast<std::ptrdiff_t>(n), clientCommands.end()};
  }
  QPhotoContainer* photo = nullptr;
};

TEST_F(PhotoContainer, TheStripHoldsAtMostAHundredPictures) {
  add(files("a", "png", 95));
  ASSERT_EQ(strip()->cellCount(), 95);
  answers.clear();
  add(files("b", "jpg", 10));
  EXPECT_EQ(strip()->cellCount(), 100);
  EXPECT_EQ(sortIdsOfLastAdd(), (std::vector<int>{96, 97, 98, 99, 100}));
  ASSERT_EQ(answers.texts().size(), 1);
  EXPECT_TRUE(answers.texts()[0].startsWith("一个MV最多允许使用100张照片哦！"));

  answers.clear();
  const std::size_t adds = count("multimedia.add_clips");
  add(files("c", "png", 1));
  EXPECT_EQ(count("multimedia.add_clips"), adds);  // refused at once
  ASSERT_EQ(answers.texts().size(), 1);
  EXPECT_TRUE(answers.texts()[0].startsWith("一个MV最多允许使用100张照片哦！"));
}

TEST_F(PhotoContainer, FailedFilesAreCountedAndReportedOnce) {
  const struct {
    QStringList extra;
    int added;
    QString prompt;  // empty: none
  } cases[] = {
      {{"/media/notes.txt"}, 2, "1个文件添加失败!\n请选择bmp、png、jpg格式图片"},
      // The engine fails it, and names its reason: each file is then named.
      {{"/media/missing.png"}, 2, "1个文件添加失败：\nmissing.png：不是视频或图片文件"},
      {{"/media/x.txt", "/media/missing.jpg"},
       2,
       "2个文件添加失败：\nx.txt：不是bmp、png、jpg格式的图片\nmissing.jpg：不是视频或图片文件"},
      {{}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.join(",").toStdString());
    answers.clear();
    add(files("ok", "png", 2) + c.extra);
    EXPECT_EQ(strip()->cellCount(), c.added);
    ASSERT_EQ(answers.texts().size(), c.prompt.isEmpty() ? 0 : 1);
    if (!c.prompt.isEmpty()) {
      EXPECT_EQ(answers.texts()[0], c.prompt);
    }
    photo->clearAll();
    settle();
  }
  answers.clear();
  add({"/media/only.txt"});  // nothing left: reported, nothing sent
  EXPECT_EQ(answers.texts(), QStringList{"1个文件添加失败!\n请选择bmp、png、jpg格式图片"});
}

// Files refused for a reason of their own name it, each in its line, in a
// box that waits for the person; files only of another kind keep the
// screen's timed prompt with their count.
TEST_F(PhotoContainer, RefusedFilesNameTheirReasonInABoxThatStays) {
  engine.set_refusal("/media/dot.png", 4);   // too small
  engine.set_refusal("/media/huge.jpg", 5);  // too large
  engine.set_refusal("/media/fake.png", 1);  // not a media file
  engine.set_refusal("/media/cut.png", 2);   // damaged
  const struct {
    QStringList files;
    QString type;
    QString text;
  } cases[] = {
      {{"/media/dot.png"},
       "WarningWnd::QWarningWnd",
       "1个文件添加失败：\ndot.png：图片太小，无法使用"},
      {{"/media/huge.jpg", "/media/fake.png", "/media/cut.png"},
       "WarningWnd::QWarningWnd",
       "3个文件添加失败：\nhuge.jpg：图片太大，无法打开\nfake.png：不是视频或图片文件\n"
       "cut.png：文件已损坏，无法读取"},
      // A sound file is named by what it lacks, beside a file of another kind.
      {{"/media/song.mp3", "/media/notes.txt"},
       "WarningWnd::QWarningWnd",
       "2个文件添加失败：\nsong.mp3：只有声音，没有画面\nnotes.txt：不是bmp、png、jpg格式的图片"},
      {{"/media/notes.txt"},
       "WarningWnd::QTimerWarningWnd",
       "1个文件添加失败!\n请选择bmp、png、jpg格式图片"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.join(",").toStdString());
    answers.clear();
    add(files("ok", "png", 1) + c.files);
    EXPECT_EQ(strip()->cellCount(), 1);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].type, c.type);
    EXPECT_EQ(answers.seen()[0].text, c.text);
    photo->clearAll();
    settle();
  }
}

// A picture of which only a part can be read is added, and the person is
// told which, in a box that waits, under the damaged files' heading.
TEST_F(PhotoContainer, APictureReadOnlyInPartIsAddedAndNamed) {
  engine.set_duration("/media/half.jpg", 4000000);
  engine.set_damaged("/media/half.jpg", 0);
  answers.clear();
  add(files("ok", "png", 1) + QStringList{"/media/half.jpg"});
  EXPECT_EQ(strip()->cellCount(), 2);
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].type, "WarningWnd::QWarningWnd");
  EXPECT_EQ(answers.seen()[0].text,
            "1个文件已损坏，只添加了可以读取的部分：\nhalf.jpg：图片缺了一部分");
}

TEST_F(PhotoContainer, AddedPicturesBecomeCellsWithCopiedThumbnailsAndPlay) {
  add(files("a", "png", 3));
  ASSERT_EQ(strip()->cellCount(), 3);
  for (QImageWnd* cell : strip()->cells()) {
    auto* photoCell = qobject_cast<QPhotoLoadedWnd*>(cell);
    ASSERT_NE(photoCell, nullptr);
    EXPECT_TRUE(photoCell->hasPicture());
    EXPECT_EQ(photoCell->thumbnailAddress(), 0);  // never the engine's memory
    EXPECT_EQ(photo->clipIdOf(cell), photoCell->clipId());
  }
  // The engine got every picture back.
  EXPECT_TRUE(editing_test::pump_until([&] { return engine.thumbnails_out() == 0; }));
  EXPECT_EQ(photo->totalLength(), 3 * kPicture);
  EXPECT_EQ(client->playWindow()->playBar()->total(), 3 * kPicture);
  EXPECT_TRUE(client->playWindow()->playBar()->isPlaying());
  EXPECT_GE(count("multimedia.play_start"), 1u);
}

TEST_F(PhotoContainer, DeletingKeepsThePreviewWhereItWas) {
  const struct {
    qint64 playPosition;
    qint64 expected;
  } cases[] = {
      {kPicture * 5 / 2, kPicture * 3 / 2},  // after the removed picture: moves back
      {kPicture / 2, kPicture / 2},          // before it: stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playPosition);
    add(files("d", "png", 3));
    GuiPositionReport report{c.playPosition, 1};
    photo->onContainerCmd(GuiCmdPosition, &report);
    const std::size_t from = clientCommands.size();
    QImageWnd* middle = strip()->cells()[1];
    const int id = photo->clipIdOf(middle);
    strip()->deleteCell(middle);
    settle();
    EXPECT_EQ(strip()->cellCount(), 2);
    EXPECT_EQ(photo->cellOf(id), nullptr);
    ASSERT_FALSE(payloads("multimedia.del_clips").empty());
    EXPECT_NE(payloads("multimedia.del_clips").back().find(std::to_wstring(id)),
              std::wstring::npos);
    const auto cmds = commandsFrom(from);
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].first, GuiCmdTotalLength);
    EXPECT_EQ(cmds[0].second, 2 * kPicture);
    EXPECT_EQ(cmds[1], std::make_pair(int(GuiCmdPreview), c.expected));
    EXPECT_EQ(previews.back().end, 2 * kPicture);
    EXPECT_EQ(previews.back().exact, 0);
    EXPECT_EQ(cmds[2], std::make_pair(int(GuiCmdPlay), qint64(2)));
    // The bar plays, so the preview runs from there to the end.
    EXPECT_EQ(client->playWindow()->liveWindow()->beginPosition(), c.expected);
    EXPECT_EQ(client->playWindow()->liveWindow()->endPosition(), 2 * kPicture);
    photo->clearAll();
    settle();
  }
}

// The engine plays (and saves) the pictures in the strip's order after any
// mix of deletions, additions and moves: a picture added after a deletion
// in the middle lands at the end in both. After every edit each clip has
// the place its cell has on the strip, so that the places the next add
// gives its clips (after those of the cells there are) are free: a
// deletion in the middle, or an add whose middle file fails, would
// otherwise leave a gap that a later clip's place lands in.
TEST_F(PhotoContainer, TheEngineKeepsTheStripsOrderThroughDeletionsAddsAndMoves) {
  // (clip, place) as the strip shows them, places counted from 1.
  auto stripPlaces = [this] {
    std::vector<std::pair<int, int>> places;
    for (QImageWnd* cell : strip()->cells())
      places.emplace_back(photo->clipIdOf(cell), static_cast<int>(places.size()) + 1);
    return places;
  };
  auto stripOrder = [&] {
    std::vector<int> ids;
    for (const auto& place : stripPlaces()) ids.push_back(place.first);
    return ids;
  };
  auto enginePlaces = [this] {
    std::vector<std::pair<int, int>> places;
    for (const auto& clip : engine.clips()) places.emplace_back(clip.id, clip.sort_id);
    return places;
  };
  auto move = [this](int from, int onto) {
    QImageWnd* dragged = strip()->cells()[from];
    const QPoint drop = strip()->cells()[onto]->geometry().center();
    const QPoint start = dragged->geometry().center();
    strip()->responseChildEvent(OperationPress, {dragged, start.x(), start.y(), 1, nullptr});
    strip()->responseChildEvent(OperationDrag, {dragged, drop.x(), drop.y(), 1, nullptr});
    strip()->responseChildEvent(OperationRelease, {dragged, drop.x(), drop.y(), 1, nullptr});
    settle();
  };
  auto deleteCell = [this](int index) {
    strip()->deleteCell(strip()->cells()[index]);
    settle();
  };
  add(files("p", "png", 3));
  EXPECT_EQ(enginePlaces(), stripPlaces());
  deleteCell(1);
  EXPECT_EQ(enginePlaces(), stripPlaces());
  // The engine fails the middle file of this add.
  add(files("q", "png", 1) + QStringList{"/media/missing.png"} + files("r", "png", 1));
  ASSERT_EQ(strip()->cellCount(), 4);
  EXPECT_EQ(enginePlaces(), stripPlaces());
  EXPECT_EQ(engineOrder(), stripOrder());
  move(3, 0);
  EXPECT_EQ(enginePlaces(), stripPlaces());
  deleteCell(0);
  EXPECT_EQ(enginePlaces(), stripPlaces());
  add(files("s", "png", 2));
  ASSERT_EQ(strip()->cellCount(), 5);
  EXPECT_EQ(enginePlaces(), stripPlaces());
  EXPECT_EQ(engineOrder(), stripOrder());
}

TEST_F(PhotoContainer, DeletingTheLastPictureClearsTheEngineAndThePlayWindow) {
  add(files("l", "png", 1));
  const std::size_t from = clientCommands.size();
  const std::size_t clears = count("multimedia.clear");
  strip()->deleteCell(strip()->cells()[0]);
  settle();
  EXPECT_EQ(count("multimedia.clear"), clears + 1);
  EXPECT_EQ(count("multimedia.del_clips"), 1u);
  const auto cmds = commandsFrom(from);
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], std::make_pair(int(GuiCmdCleared), qint64(1)));
  EXPECT_EQ(cmds[1].first, GuiCmdReset);
  EXPECT_FALSE(photo->holdsMaterial());
  EXPECT_EQ(photo->totalLength(), 0);
  EXPECT_EQ(client->playWindow()->playBar()->total(), 0);
  EXPECT_TRUE(client->startPage()->isVisible());
}

// 再做一个 after a save empties the strip: the play position it showed goes
// with the pictures, not left standing over an empty strip.
TEST_F(PhotoContainer, AnEmptiedStripShowsNoPlayPosition) {
  add(files("m", "png", 3));
  strip()->setPlayPosition(kPicture + kPicture / 2);
  auto* marker = strip()->findChild<QWidget*>(QStringLiteral("playIndex_panel"));
  ASSERT_NE(marker, nullptr);
  ASSERT_TRUE(marker->isVisibleTo(strip()));
  ASSERT_TRUE(strip()->timeTip()->isVisibleTo(strip()));
  photo->resetContent();
  settle();
  EXPECT_EQ(strip()->cellCount(), 0);
  EXPECT_FALSE(marker->isVisibleTo(strip()));
  EXPECT_FALSE(strip()->timeTip()->isVisibleTo(strip()));
}

TEST_F(PhotoContainer, DurationDialogTimesTheChosenPictures) {
  add(files("t", "png", 3));
  const struct {
    bool all;
    std::vector<qint64> durations;
    const wchar_t* allText;
  } cases[] = {
      {false, {kPicture, 5000000, kPicture}, L"\"all\": \"0\""},
      {true, {5000000, 5000000, 5000000}, L"\"all\": \"1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.all);
    for (QImageWnd* cell : strip()->cells()) cell->setDuration(kPicture);
    strip()->clearSelection();
    strip()->setSelected(strip()->cells()[1], true);
    answers.push([&c](QDialog* d) {
      auto* dialog = static_cast<QMvDurationWnd*>(d);
      EXPECT_EQ(dialog->spinBox()->value(), 3);  // the chosen picture's seconds
      dialog->spinBox()->setValue(5);
      dialog->checkBox()->setChecked(c.all);
      dialog->response_ok();
      return dialog->result();
    });
    const std::size_t from = clientCommands.size();
    photo->contextOperation(2);
    std::vector<qint64> durations;
    for (QImageWnd* cell : strip()->cells()) durations.push_back(cell->duration());
    EXPECT_EQ(durations, c.durations);
    const auto sent = payloads("multimedia.set_images_duration");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find(L"\"duration\": \"5000000\""), std::wstring::npos);
    EXPECT_NE(sent.back().find(c.allText), std::wstring::npos);
    qint64 total = 0;
    for (qint64 d : c.durations) total += d;
    bool told = false;
    for (const auto& [cmd, value] : commandsFrom(from))
      told = told || (cmd == GuiCmdTotalLength && value == total);
    EXPECT_TRUE(told);
  }
}

TEST_F(PhotoContainer, DurationDialogStartsAtFourSecondsAndCancelKeepsTheDefault) {
  QMvDurationWnd::setApplyToAllDefault(true);
  DurationRecord record;
  {
    QMvDurationWnd dialog(nullptr, &record);
    EXPECT_EQ(dialog.spinBox()->value(), 4);
    EXPECT_EQ(dialog.spinBox()->maximum(), 99);
    EXPECT_TRUE(dialog.checkBox()->isChecked());
    dialog.checkBox()->setChecked(false);
    EXPECT_FALSE(QMvDurationWnd::applyToAllDefault());
    dialog.response_cancel();
  }
  EXPECT_TRUE(QMvDurationWnd::applyToAllDefault());
  EXPECT_EQ(record.duration, 0);
}

TEST_F(PhotoContainer, RotationTurnsPicturesOnlyWhenTheEngineConfirms) {
  add(files("r", "png", 2));
  auto* cell = qobject_cast<QPhotoLoadedWnd*>(strip()->cells()[0]);
  cell->setPicture(QImage(10, 20, QImage::Format_RGB32));
  strip()->setSelected(cell, true);
  photo->contextOperation(0);
  ASSERT_FALSE(payloads("multimedia.rotate_clips").empty());
  EXPECT_NE(payloads("multimedia.rotate_clips").back().find(L"\"rotate\": \"-1\""),
            std::wstring::npos);
  EXPECT_EQ(cell->picture()->size(), QSize(20, 10));

  // The engine refuses: the picture stays as it is.
  host.answer("service-find.mev-json", [this](const aro::test::Recorded_Message& m) {
    if (m.target != "multimedia.rotate_clips")
      return engine.handle(m.target, m.payload, reinterpret_cast<Memory_Buffer*>(m.p2));
    const std::wstring error = L"error";
    reinterpret_cast<Memory_Buffer*>(m.p2)->append(error.c_str(), 6 * sizeof(wchar_t));
    return 0;
  });
  photo->contextOperation(1);
  EXPECT_EQ(cell->picture()->size(), QSize(20, 10));
  engine.attach(host);
}

TEST_F(PhotoContainer, ThemeCellsStayFirstAndLast) {
  add(files("m", "png", 2));
  // The play window hands the theme's clips on as add notices (GuiCmd 25).
  for (
      const wchar_t* text :
      {LR"({"state":"1","clips":[{"id":"0","file_name":"/t/pre.mp4","sort_id":"0","fade_id":"-1","duration":"2000000","thumbnail_addr":"0"}]})",
       LR"({"state":"1","clips":[{"id":"2147483647","file_name":"/t/post.mp4","sort_id":"9","fade_id":"-1","duration":"2000000","thumbnail_addr":"0"}]})"}) {
    NoticeText notice;
    notice.text = text;
    client->operationContainer()->relayPlayWindowCmd(GuiCmdThemeClip, &notice);
  }
  settle();
  add(files("n", "png", 1));
  ASSERT_EQ(strip()->cellCount(), 5);
  EXPECT_TRUE(strip()->cells().first()->isPreVideo());
  EXPECT_TRUE(strip()->cells().last()->isPostVideo());
  EXPECT_EQ(strip()->cells()[1]->x(), 114 + 12 - 34);
  // The sort leaves the theme cells out but counts their places.
  strip()->deleteCell(strip()->cells()[2]);
  settle();
  qint64 lengths[2] = {0, 0};
  photo->onContainerCmd(GuiCmdThemeLengths, lengths);
  settle();
  EXPECT_EQ(strip()->cellCount(), 2);
  for (QImageWnd* cell : strip()->cells()) EXPECT_FALSE(cell->isThemeCell());
}

// A transition chosen in the effect area goes to the photo after the marked
// gap; while no gap is marked it goes nowhere.
TEST_F(PhotoContainer, ATransitionChosenInTheEffectAreaGoesToTheMarkedGap) {
  add(files("t", "png", 3));
  GuiMultimediaCommand mode("multimedia.set_mode");  // the engine takes fades in this mode only
  bo::common::json_put_wstring(mode.payload, L"mode", L"1");
  ASSERT_TRUE(mode.sendAndConfirm());
  QEffectPanelContainerWrapper* effects = client->playWindow()->effectPanels();
  emit effects->notifyTransitionChosen(7);
  EXPECT_EQ(count("multimedia.set_image_fade"), 0u);
  auto* cell = qobject_cast<QPhotoLoadedWnd*>(strip()->cells()[1]);
  ASSERT_NE(cell, nullptr);
  strip()->responseChildEvent(OperationPress,
                              QOperationEventParam{cell, 5, 5, KindTransition, nullptr});
  ASSERT_EQ(strip()->transitionMarkedCell(), cell);
  emit effects->notifyTransitionChosen(7);
  const auto sent = payloads("multimedia.set_image_fade");
  ASSERT_EQ(sent.size(), 1u);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(sent[0]));
  EXPECT_EQ(doc.get_string(L"clip_id"), std::to_wstring(cell->clipId()));
  EXPECT_EQ(doc.get_string(L"fade_id"), L"7");
  EXPECT_EQ(cell->fadeId(), 7);
  for (const auto& clip : engine.clips())
    EXPECT_EQ(clip.fade_id, clip.id == cell->clipId() ? 7 : -1) << "clip " << clip.id;
}

// The transitions tab says what each boundary gets: the engine's pick for
// every added picture, the transition chosen for the marked boundary, and
// none after it is taken away.
TEST_F(PhotoContainer, TheTransitionsTabSaysWhatEachBoundaryGets) {
  engine.set_transitions({5});
  add(files("b", "png", 3));
  GuiMultimediaCommand mode("multimedia.set_mode");  // the engine takes fades in this mode only
  bo::common::json_put_wstring(mode.payload, L"mode", L"1");
  ASSERT_TRUE(mode.sendAndConfirm());
  QEffectPanelContainerWrapper* effects = client->playWindow()->effectPanels();
  auto* tab =
      qobject_cast<QTransitionsPanelWrapper*>(effects->container()->owner(EffectTransitions));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->boundaryText(), "各处转场：1 转场5、2 转场5、3 转场5");
  auto* cell = strip()->cells()[1];
  strip()->responseChildEvent(OperationPress,
                              QOperationEventParam{cell, 5, 5, KindTransition, nullptr});
  EXPECT_EQ(tab->boundaryText(), "所选第2处转场：转场5");
  emit effects->notifyTransitionChosen(7);
  EXPECT_EQ(tab->boundaryText(), "所选第2处转场：转场7");
  photo->contextOperation(5);  // the delete button with the boundary marked
  EXPECT_EQ(tab->boundaryText(), "各处转场：1 转场5、2 无转场、3 转场5");
}

// Local music chosen in the music panel shows as the strip's sound track;
// its own delete button, or the delete button of the screen while it is
// selected, takes the music away again.
TEST_F(PhotoContainer, ChosenMusicShowsInTheSoundRowUntilItIsDeleted) {
  add(files("m", "png", 3));
  QMusicPanel* music = client->playWindow()->effectPanels()->musicPanel();
  ASSERT_NE(music, nullptr);
  QSoundPanel* row = strip()->soundRow();
  auto chooseSong = [&] {
    setFileChooser([](const FileDialogRequest&) {
      return FileChoice{true, {QStringLiteral("/media/歌.mp3")}, QStringLiteral("/media")};
    });
    music->localButton()->click();
    setFileChooser(nullptr);
    settle();
  };
  const struct {
    const char* how;
    std::function<void(QbaseSoundtrackWnd*)> remove;
  } ways[] = {
      {"its delete button", [](QbaseSoundtrackWnd* track) { track->deleteButton()->click(); }},
      {"the screen's delete button",
       [&](QbaseSoundtrackWnd* track) {
         QTest::mouseClick(track, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
         ASSERT_TRUE(row->hasSelectedTrack());
         photo->contextOperation(5);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    chooseSong();
    ASSERT_EQ(row->tracks().size(), 1);
    QbaseSoundtrackWnd* track = row->tracks().first();
    EXPECT_EQ(track->trackName(), QStringLiteral("歌.mp3"));
    EXPECT_TRUE(row->isVisibleTo(strip()));
    EXPECT_EQ(row->width(), 3 * 114);
    EXPECT_EQ(track->width(), row->width());

    const std::size_t sent = count("multimedia.set_effects");
    way.remove(track);
    settle();
    EXPECT_TRUE(row->tracks().isEmpty());
    ASSERT_EQ(count("multimedia.set_effects"), sent + 1);
    bo::common::Json_Document request;
    const std::wstring last = payloads("multimedia.set_effects").back();
    ASSERT_TRUE(request.parse(last));
    EXPECT_EQ(request.get_string(L"effect_name"), L"music");
    EXPECT_EQ(request.get_string(L"file_path"), L"");
  }
}

}  // namespace
