// Effect tiles, the resource panel's selection, paging and deletion, and the
// per-type panels.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include "services/gui/widgets/qcustomize_label.h"

#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/effectarea/effect_panels.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/widgets/bounded_picture.h"
#include "services/gui/widgets/picture_load.h"
#include "tests/services/gui/effectarea/effectarea_fixture.h"
#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/support/memory_peak.h"
#include "tests/support/test_env.h"

namespace {

// Opens a tile whose logo is 30000 x 30000 and ends the process with 0
// when the window went on answering (an event posted before the tile was
// made is handled within a generous bound) and the peak memory grew by at
// most 200 MiB.
[[noreturn]] void open_a_huge_logo() {
  const std::string path = (aro::test::make_temp_subdir("huge") / "logo.png").string();
  aro::test::write_blank_png(path, 30000, 30000);
  // Taken after the file is written, so the writer's own memory belongs to the baseline. Decoded
  // at four bytes a pixel the logo would need about 3.4 GiB, far beyond the 200 MiB allowed.
  const long before = aro::test::peak_memory_kib();
  std::atomic<bool> answered{false};
  QObject receiver;
  // The timer fires only when this thread gets back to its event loop. A tile that decoded the
  // logo in its constructor would hold it up, and the flag would stay false.
  QTimer::singleShot(0, &receiver, [&answered] { answered = true; });
  // The wait is timed on a second thread because the window's own thread may be the one that is
  // stuck. After ten seconds it ends the whole process with code 2.
  std::thread watchdog([&answered] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "the window did not answer\n");
        ::_exit(2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  {
    QWidget window;
    QEffectResourceWnd tile(&window, QString::fromStdString(path), 0, TileBorder, nullptr);
    window.show();
    while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // The loop above ends only once the flag is set, so the watchdog is on its way out. Destroying a
  // thread that was not joined would terminate the process.
  watchdog.join();
  const long added = aro::test::peak_memory_kib() - before;
  // Both figures are in KiB, so 200 * 1024 is 200 MiB. Exit code 3 tells this failure from the
  // watchdog's 2.
  if (added > 200 * 1024) {
    std::fprintf(stderr, "the peak memory grew by %ld KiB\n", added);
    ::_exit(3);
  }
  ::_exit(0);
}

// The file path is built from the uuid, so b1 gives /effects/border/c1/b1.png, the very text the
// payload test expects. The caller owns the record and hands it to keep().
std::unique_ptr<BorderInfo> border(const std::wstring& uuid) {
  auto b = std::make_unique<BorderInfo>();
  b->uuid = uuid;
  b->name = uuid;
  b->category_id = L"c1";
  b->file.path = L"/effects/border/c1/" + uuid + L".png";
  b->downloaded = true;
  return b;
}

// The fade id is separate from the uuid, so two records can share one, as the test of a shared
// fade does.
std::unique_ptr<TransitionInfo> transition(const std::wstring& uuid, int fade) {
  auto t = std::make_unique<TransitionInfo>();
  t->uuid = uuid;
  t->fade_id = fade;
  t->category_id = L"t1";
  t->downloaded = true;
  return t;
}

}  // namespace

using Tiles = EffectArea_Test;

TEST(HugeLogoDeathTest, ShowsAPlaceholderWhileTheWindowAnswersAndTheMemoryStaysLow) {
  // This style runs the test binary afresh for the child instead of carrying on from a fork, which
  // matters because the child starts threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_a_huge_logo(), testing::ExitedWithCode(0), "");
}

// An icon whose directory says 16x16 but holds a 12000x12000 PNG: the
// tile's logo is decoded off the window's thread and refused by the PNG's
// size, a placeholder showing.
TEST(TileLogo, ALyingIconShowsAPlaceholderDecodedOffTheWindowsThread) {
  const auto path = aro::test::make_temp_subdir("lying") / "logo.png";
  aro::test::write_file(path, aro::test::icon_holding(aro::test::blank_png(12000, 12000), 16));
  std::mutex lock;
  std::thread::id decoded_on;
  // The hook runs on whichever thread decodes, so the id is written and later read under the lock.
  setPictureDecodeHook([&](const QString&) {
    std::lock_guard<std::mutex> guard(lock);
    decoded_on = std::this_thread::get_id();
  });
  {
    QWidget window;
    QEffectResourceWnd tile(&window, QString::fromStdString(path.string()), 0, TileBorder, nullptr);
    // The spy is attached after the tile is made and still catches the signal, because the result
    // arrives through the event loop. A logo loaded inside the constructor would be missed and the
    // wait would run out.
    QSignalSpy loaded(&tile, &QResourceWndBase::logoLoaded);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_EQ(tile.logo().toImage(), boundedPicturePlaceholder(QSize(80, 80)).toImage());
  }
  setPictureDecodeHook(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  // An id still at its default means that the hook never ran. Without this check the next one
  // would pass even if nothing had been decoded.
  EXPECT_NE(decoded_on, std::thread::id());
  EXPECT_NE(decoded_on, std::this_thread::get_id()) << "decoded on the window's thread";
}

TEST_F(Tiles, BorderAndFilterReleasesSendTheirMaterialOrMinusOne) {
  install_center();
  BorderInfo* b = keep(border(L"b1"));
  auto filter = std::make_unique<FilterInfo>();
  filter->uuid = L"f1";
  filter->filter_str = L"hue=s=0";
  filter->file.path = L"/effects/color/f1.png";
  FilterInfo* f = keep(std::move(filter));
  // Each kind of tile is tried with a record and without one. Lacking a record it sends the uuid
  // -1 and leaves out file_name and filter_str altogether.
  struct Case {
    QResourceWndBase* tile;
    std::wstring expected;
  } cases[] = {
      {new QEffectBorder(window_.get(), QString(), 300, b),
       LR"({"global":"1","effect_name":"border","uuid":"b1","file_name":"/effects/border/c1/b1.png"})"},
      {new QEffectBorder(window_.get(), QString(), 300, nullptr),
       LR"({"global":"1","effect_name":"border","uuid":"-1"})"},
      {new QEffectFilterWnd(window_.get(), QString(), 100, f),
       LR"({"global":"1","effect_name":"color","uuid":"f1","filter_str":"hue=s=0","file_name":"/effects/color/f1.png"})"},
      {new QEffectFilterWnd(window_.get(), QString(), 100, nullptr),
       LR"({"global":"1","effect_name":"color","uuid":"-1"})"},
  };
  for (const Case& c : cases) {
    // Requests and reports pile up across the cases, so both are emptied for the counts of one
    // below to concern this tile alone.
    host_->clear();
    reports_.clear();
    QObject::connect(c.tile, &QResourceWndBase::notifyEffectPanelOperation,
                     [this](QResourceWndBase*, void* r) { record(0, r); });
    release(c.tile);
    const auto sent = requests("multimedia.set_effects");
    ASSERT_EQ(sent.size(), 1u);
    // Parsed values are compared, not texts, so the order of the keys does not matter.
    EXPECT_EQ(json_of(sent[0]), json_of(c.expected));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].operation, TileLeftRelease);
    EXPECT_TRUE(reports_[0].selects);
  }
}

TEST_F(Tiles, RightReleaseReportsNineAndSendsNothing) {
  install_center();
  BorderInfo* b = keep(border(L"b1"));
  QResourceWndBase* tiles[] = {new QEffectBorder(window_.get(), QString(), 300, b),
                               new QEffectFilterWnd(window_.get(), QString(), 100, nullptr),
                               new QEffectTransitonsWnd(window_.get(), QString(), 100, nullptr)};
  for (QResourceWndBase* tile : tiles) {
    reports_.clear();
    QObject::connect(tile, &QResourceWndBase::notifyEffectPanelOperation,
                     [this](QResourceWndBase*, void* r) { record(0, r); });
    press(tile, Qt::RightButton);
    release(tile, Qt::RightButton);
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[0].operation, TileOtherPress);
    EXPECT_EQ(reports_[1].operation, TileOtherRelease);
  }
  // Checked after the loop, so it covers the press and the release of all three tiles together.
  EXPECT_TRUE(requests("multimedia.set_effects").empty());
  EXPECT_TRUE(requests("multimedia.set_image_fade").empty());
}

TEST_F(Tiles, OverlayTilesNeverSelectAndSubtitlesShowTheirText) {
  OverlayInfo o;
  o.uuid = "s1";
  o.text = QStringLiteral("你好");
  o.limit = 0;
  auto* subtitle = new QEffectSubtitleWnd(window_.get(), o, TileSubtitle, nullptr);
  // Built from the same overlay as the subtitle tile, differing only in its kind, so the missing
  // tooltip below comes from the kind and not from a missing text.
  auto* animation = new QEffectSubtitleWnd(window_.get(), o, TileAnimation, nullptr);
  QObject::connect(subtitle, &QResourceWndBase::notifyEffectPanelOperation,
                   [this](QResourceWndBase*, void* r) { record(0, r); });
  release(subtitle);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_FALSE(reports_[0].selects);
  EXPECT_EQ(reports_[0].kind, TileSubtitle);
  EXPECT_EQ(subtitle->toolTip(), QStringLiteral("你好"));
  EXPECT_TRUE(animation->toolTip().isEmpty());
  EXPECT_EQ(subtitle->effectUuid(), QStringLiteral("s1"));
}

// A subtitle record has no name: its text is written under its picture,
// as every other tile's name is.
TEST_F(Tiles, SubtitleTilesHaveWordsUnderTheirPictures) {
  SubtitleInfo record;
  record.uuid = L"s2";
  record.text = L"生日快乐";
  OverlayInfo o;
  o.uuid = "s2";
  o.text = QStringLiteral("生日快乐");
  QEffectSubtitleWnd tile(window_.get(), o, TileSubtitle, &record);
  tile.resize(84, 106);
  EXPECT_EQ(tile.caption(), QStringLiteral("生日快乐"));
  // Drawn below the picture's box.
  QImage shot(tile.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. White ground makes sure that the dark ones counted below
  // were drawn by the tile.
  shot.fill(Qt::white);
  tile.render(&shot);
  // Rows 90 to 104 form the caption's band. At a width of 84 that is 1260 pixels, of which more
  // than 20 must be darker than grey 200.
  int inked = 0;
  for (int y = 90; y < 105; ++y)
    for (int x = 0; x < shot.width(); ++x) inked += qGray(shot.pixel(x, y)) < 200;
  EXPECT_GT(inked, 20);
}

using Panels = EffectArea_Test;

TEST_F(Panels, ThirteenTilesSelectTileAtTwelveTurnsThePage) {
  install_center();
  std::vector<EffectInfo*> list;
  for (int i = 0; i < 13; ++i) list.push_back(keep(border(L"b" + std::to_wstring(i))));
  QBorderPanel panel(window_.get(), L"c1");
  panel.resize(400, 300);
  panel.setResources(&list);
  // A page holds 12 tiles, so indexes 0 to 11 lie on page 0, and 12 and 13 on page 1.
  ASSERT_EQ(panel.tileCount(), 14);  // the none tile first
  panel.selectTileAt(13);
  EXPECT_EQ(panel.page(), 1);
  EXPECT_TRUE(panel.tileAt(13)->isSelectedMark());
  EXPECT_FALSE(panel.tileAt(0)->isSelectedMark());
  panel.selectTileAt(14);  // past the end: the old mark goes, none comes
  for (QResourceWndBase* t : panel.tiles()) EXPECT_FALSE(t->isSelectedMark());
  // The next-page arrow stops on the last page.
  for (int i = 0; i < 3; ++i) panel.responseBtnClicked(ButtonReleased, panel.nextButton());
  EXPECT_EQ(panel.page(), 1);
  // The edit counts pages from 1 while page() counts from 0. With two pages "3" is out of range
  // and changes nothing; "1" below leads to page 0.
  panel.pageEdit()->setText("3");
  panel.responseBtnClicked(ButtonReleased, panel.confirmButton());
  EXPECT_EQ(panel.page(), 1);
  panel.pageEdit()->setText("1");
  panel.responseBtnClicked(ButtonReleased, panel.confirmButton());
  EXPECT_EQ(panel.page(), 0);
}

TEST_F(Panels, ThemePanelShowsNoneTileAndDownloadedRecordsOnly) {
  install_center();
  auto theme = [this](const std::wstring& uuid, bool downloaded) {
    auto t = std::make_unique<ThemeInfo>();
    t->uuid = uuid;
    t->downloaded = downloaded;
    return static_cast<EffectInfo*>(keep(std::move(t)));
  };
  std::vector<EffectInfo*> list{theme(L"t1", true), theme(L"t2", false), theme(L"t3", true)};
  QThemePanel panel(window_.get(), L"c1");
  panel.setResources(&list);
  // The none tile, t1 and t3 make three. t2 is not downloaded and gets no tile, which is why t3
  // stands at index 2.
  ASSERT_EQ(panel.tileCount(), 3);
  EXPECT_EQ(panel.tileAt(0)->kind(), TileNoTheme);
  EXPECT_EQ(panel.tileAt(0)->effectRecord(), nullptr);
  EXPECT_TRUE(panel.tileAt(0)->isSelectedMark());
  EXPECT_EQ(panel.tileAt(2)->effectUuidText(), L"t3");
  std::vector<EffectInfo*> none;
  QThemePanel empty(window_.get(), L"c2");
  empty.setResources(&none);
  // A list without records brings no none tile either.
  EXPECT_EQ(empty.tileCount(), 0);
}

TEST_F(Panels, LeftClickReportsBeforeTheMarkMoves) {
  install_center();
  std::vector<EffectInfo*> list{keep(border(L"b1"))};
  QBorderPanel panel(window_.get(), L"c1");
  panel.setResources(&list);
  // Starts as true so that the test also fails when no report comes at all. Only a report made
  // while the tile is still unmarked sets it to false.
  bool markedAtReport = true;
  QObject::connect(
      &panel, &QResourcePanel::notifyPanelWrapperOperation,
      [&](ResourceWndEvent, void*) { markedAtReport = panel.tileAt(1)->isSelectedMark(); });
  release(panel.tileAt(1));
  EXPECT_FALSE(markedAtReport);
  EXPECT_TRUE(panel.tileAt(1)->isSelectedMark());
  EXPECT_FALSE(panel.tileAt(0)->isSelectedMark());
}

// Deletion asks the engine first; only a readable "not in use" lets it go.
TEST_F(Panels, DeleteIsRefusedUnlessTheEngineSaysTheMaterialIsFree) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("c1", "C1", items("b", 2))}));
  DataCenterMgr& dc = install_center();
  ASSERT_TRUE(dc.loadType(EffectBorder));
  // Only a ret that is present and 0 frees the material. Text that is not JSON and an object
  // without ret must both count as a refusal, not as a zero.
  struct Case {
    std::wstring answer;
    bool removed;
  } cases[] = {{LR"({"ret":1})", false},
               {L"error", false},
               {L"", false},
               {LR"({"other":0})", false},
               {LR"({"ret":0})", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.answer));
    EffectInfo* record = dc.findByUuid(L"b0");
    ASSERT_NE(record, nullptr);
    std::filesystem::create_directories(
        std::filesystem::path(static_cast<BorderInfo*>(record)->file.path).parent_path());
    // A real file is put at the record's path, so the checks below can tell whether the deletion
    // reached the disk. The unnamed stream closes at the end of the statement.
    std::ofstream(std::filesystem::path(static_cast<BorderInfo*>(record)->file.path)) << "x";
    record->downloaded = true;
    std::vector<EffectInfo*> list{record};
    QBorderPanel panel(window_.get(), L"c1");
    panel.setResources(&list);
    warnings_.clear();
    host_->clear();
    host_->answer("multimedia.check_effect_in_use", c.answer);
    QResourceWndBase* tile = panel.tileAt(1);
    // QPointer turns null by itself when its object is destroyed, which lets the test look for the
    // tile after it may be gone.
    QPointer<QResourceWndBase> watch(tile);
    // The right release makes the panel remember this tile. deleteResourceWnd() takes no argument
    // and works on the remembered one.
    release(tile, Qt::RightButton);
    ASSERT_EQ(panel.rememberedTile(), tile);
    // The deletion runs inside the tile's own signal, as from its menu.
    panel.deleteResourceWnd();
    const auto asked = requests("multimedia.check_effect_in_use");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(json_of(asked[0]), json_of(LR"({"uuid":"b0"})"));
    if (c.removed) {
      EXPECT_TRUE(warnings_.empty());
      // The tile leaves the panel's list at once, leaving the none tile, while the object itself
      // lives until pump() lets the event loop run.
      EXPECT_EQ(panel.tileCount(), 1);
      EXPECT_TRUE(watch);  // still alive until the event loop turns
      pump(5);
      EXPECT_FALSE(watch);
      EXPECT_FALSE(std::filesystem::exists(static_cast<BorderInfo*>(record)->file.path));
      EXPECT_EQ(panel.rememberedTile(), nullptr);
    } else {
      ASSERT_EQ(warnings_.size(), 1u);
      EXPECT_EQ(warnings_[0], QStringLiteral("素材已经在使用中，不能删除!"));
      EXPECT_EQ(panel.tileCount(), 2);
      EXPECT_TRUE(std::filesystem::exists(static_cast<BorderInfo*>(record)->file.path));
    }
  }
}

TEST_F(Panels, DeletionPostedAfterThePanelIsGoneIsSafe) {
  install_center();
  host_->answer("multimedia.check_effect_in_use", LR"({"ret":0})");
  std::vector<EffectInfo*> list{keep(border(L"b1"))};
  // Held by a unique_ptr although the window is passed in too, so the test can destroy the panel
  // at a chosen moment, before the event loop gets to run.
  auto panel = std::make_unique<QBorderPanel>(window_.get(), L"c1");
  panel->setResources(&list);
  release(panel->tileAt(1), Qt::RightButton);
  panel->deleteResourceWnd();
  panel.reset();
  pump(5);  // the queued request of a deleted panel is dropped, not run
  // Getting here without a crash is the whole check.
  SUCCEED();
}

TEST_F(Panels, DeletingTheOnlyTileOfTheLastPageTurnsBackAPage) {
  install_center();
  host_->answer("multimedia.check_effect_in_use", LR"({"ret":0})");
  std::vector<EffectInfo*> list;
  for (int i = 0; i < 12; ++i) list.push_back(keep(border(L"b" + std::to_wstring(i))));
  QBorderPanel panel(window_.get(), L"c1");
  panel.resize(400, 300);
  panel.setResources(&list);
  // The none tile and twelve records make 13, so index 12 is alone on page 1. Without it the
  // remaining 12 fill exactly one page.
  ASSERT_EQ(panel.tileCount(), 13);
  panel.selectTileAt(12);
  ASSERT_EQ(panel.page(), 1);
  release(panel.tileAt(12), Qt::RightButton);
  panel.deleteResourceWnd();
  // No event loop runs between the deletion and these checks, so the page, its number and the
  // arrow have to be up to date when the call returns.
  EXPECT_EQ(panel.page(), 0);
  EXPECT_EQ(panel.pageEdit()->text(), QStringLiteral("1"));
  EXPECT_EQ(panel.pageLabel()->text(), QStringLiteral("/1"));
  // isHidden() tells whether the arrow itself was hidden. The panel is never shown here, so
  // isVisible() would be false in either case.
  EXPECT_TRUE(panel.nextButton()->isHidden());
}

TEST_F(Panels, NoneTilesAndOutputSizeAreNeverRemembered) {
  install_center();
  std::vector<EffectInfo*> list{keep(border(L"b1"))};
  QBorderPanel panel(window_.get(), L"c1");
  panel.setResources(&list);
  release(panel.tileAt(0), Qt::RightButton);
  // A none tile has no material to delete, so a right release on it leaves nothing remembered for
  // deleteResourceWnd().
  EXPECT_EQ(panel.rememberedTile(), nullptr);
  release(panel.tileAt(1), Qt::RightButton);
  EXPECT_EQ(panel.rememberedTile(), panel.tileAt(1));
}

using Transitions = EffectArea_Test;

TEST_F(Transitions, FirstFillSendsTheListAfterEachTileEndingAscending) {
  install_center();
  // Clears what installing the center may have sent, so the three requests counted below come from
  // filling the panel.
  host_->clear();
  // The larger fade id comes first, so the ascending end of the list shows sorting and not just
  // the order of insertion.
  std::vector<EffectInfo*> list{keep(transition(L"t7", 7)), keep(transition(L"t3", 3))};
  QTransitionsPanel panel(window_.get(), L"t1");
  panel.setResources(&list);
  const auto sent = requests("multimedia.set_available_transitions");
  // The none tile and the two records bring one request each. The first lists -1 alone, the last
  // -1, 3 and 7.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(json_of(sent[0]), json_of(LR"({"fade_list":[{"fade_id":"-1"}]})"));
  EXPECT_EQ(json_of(sent[2]),
            json_of(LR"({"fade_list":[{"fade_id":"-1"},{"fade_id":"3"},{"fade_id":"7"}]})"));
  ASSERT_EQ(panel.tileCount(), 3);
  // Here the none tile has a record of its own with a name, unlike the theme panel's, whose record
  // is null.
  EXPECT_EQ(panel.tileAt(0)->effectRecord()->name, L"无转场");
  EXPECT_TRUE(panel.tileAt(0)->isSelectedMark());
}

TEST_F(Transitions, RemovingASharedFadeIdTakesItOutOfTheList) {
  install_center();
  std::vector<EffectInfo*> list{keep(transition(L"a", 4)), keep(transition(L"b", 4))};
  QTransitionsPanel panel(window_.get(), L"t1");
  panel.setResources(&list);
  // Two tiles with fade 4 leave a single 4 in the set, which keeps no count of its users. Deleting
  // the first tile therefore takes 4 out although the second still stands.
  ASSERT_EQ(panel.availableFades(), (std::set<int>{-1, 4}));
  host_->clear();
  // Transitions ask with a request of their own, by fade id and not by uuid, and read is_use in
  // place of ret.
  host_->answer("multimedia.is_transition_in_use", LR"({"is_use":false})");
  release(panel.tileAt(1), Qt::RightButton);
  panel.deleteResourceWnd();
  EXPECT_EQ(json_of(requests("multimedia.is_transition_in_use").at(0)),
            json_of(LR"({"fade_id":"4"})"));
  EXPECT_EQ(panel.availableFades(), (std::set<int>{-1}));
  EXPECT_EQ(json_of(requests("multimedia.set_available_transitions").back()),
            json_of(LR"({"fade_list":[{"fade_id":"-1"}]})"));
  // An in-use answer leaves the set alone.
  host_->answer("multimedia.is_transition_in_use", LR"({"is_use":true})");
  // The second record has moved up to index 1, so this acts on the tile that remains. Its refusal
  // brings the only warning, and the none tile and this one stay.
  release(panel.tileAt(1), Qt::RightButton);
  panel.deleteResourceWnd();
  EXPECT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(panel.tileCount(), 2);
}

TEST_F(Tiles, TransitionWithoutAVisiblePhotoStripOnlyReports) {
  install_center();
  TransitionInfo* t = keep(transition(L"t1", 5));
  auto* tile = new QEffectTransitonsWnd(window_.get(), QString(), 100, t);
  QObject::connect(tile, &QResourceWndBase::notifyEffectPanelOperation,
                   [this](QResourceWndBase*, void* r) { record(0, r); });
  press(tile);
  release(tile);
  // The test sets up no photo strip, so the left release has nothing to apply the fade to. Only
  // the two reports, for the press and the release, come out.
  EXPECT_TRUE(requests("multimedia.set_image_fade").empty());
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].kind, TileTransition);
  EXPECT_EQ(reports_[1].operation, TileLeftRelease);
  // The frame follows the marked boundary's transition, not the click.
  EXPECT_FALSE(reports_[1].selects);
}
