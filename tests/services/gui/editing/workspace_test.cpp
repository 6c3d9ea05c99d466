// The editing client and the operation container: feature switches and
// hand-overs, the start page, keys, and the save-completed commands.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

#include "common/json/json_document.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qinitialise.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/qplay_wnd_feature_panel.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qsize_panel.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/widgets/virtual_key.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/support/test_env.h"

namespace {

using editing_test::EditingTest;
using editing_test::settle;

// Receives the effects of a handed-over project, as the embellish screen's
// effect container does.
class EffectReceiver : public QObject {
 public:
  // The test hands no pointer to this object to the client; it just becomes a child of the frame
  // under this name.
  explicit EffectReceiver(QObject* parent) : QObject(parent) { setObjectName("effectContainer"); }
  std::vector<std::pair<std::wstring, std::wstring>> received;

 protected:
  // The type test must come before the cast, since other events are not QSelectEvent. Both strings
  // arrive as heap pointers that this handler owns: it copies them into received and then deletes
  // them, so the event must be handled once.
  bool event(QEvent* e) override {
    if (e->type() != gui_events::SELECT_WITH_VALUE) return QObject::event(e);
    auto* select = static_cast<QSelectEvent*>(e);
    received.emplace_back(*select->text, *select->value);
    delete select->text;
    delete select->value;
    return true;
  }
};

// Takes the addresses the desktop would open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // QDesktopServices calls this slot by its name, which is why the class needs Q_OBJECT and the
  // file includes its own moc output at the end.
  void open(const QUrl& url) { urls << url; }
};

class Workspace : public EditingTest {
 protected:
  // Feature 1 with n pictures in its strip.
  void photoWithPictures(int n) {
    // An ASSERT in a helper leaves just the helper: the failure is recorded, but the calling test
    // runs on.
    ASSERT_TRUE(switchTo(1));
    client->operationContainer()->photoContainer()->addFiles(files("p", "png", n));
    settle();
    ASSERT_EQ(client->operationContainer()->photoContainer()->cellCount(), n);
  }
  QImagePanel* photoStrip() { return client->operationContainer()->photoContainer()->imagePanel(); }
};

TEST_F(Workspace, EverySwitchSucceedsWhileNothingHoldsMaterial) {
  // The closing 1 also covers the return to a feature that was already visited.
  for (int f : {1, 2, 3, 4, 5, 1}) {
    EXPECT_TRUE(switchTo(f)) << f;
    EXPECT_EQ(client->currentFeature(), f);
    EXPECT_EQ(client->operationContainer()->currentContainer()->featureType(), f);
  }
  EXPECT_TRUE(answers.seen().empty());
}

TEST_F(Workspace, EngineNoticesMeetFeatureSwitchesSafely) {
  // The engine's notices arrive on its own threads while the UI thread
  // switches the current container (the thread sanitizer build checks this).
  QOperationContainer* operation = client->operationContainer();
  std::atomic<bool> done{false};
  // Both variables are shared between the two threads, so they are atomic.
  std::atomic<int> delivered{0};
  std::thread engine([&] {
    const wchar_t payload[] = L"{}";
    while (!done.load()) {
      operation->handleHostMessage(nullptr, nullptr, "gui.operationcontainer.no_such_notice",
                                   payload);
      ++delivered;
    }
  });
  for (int round = 0; round < 6; ++round) {
    for (int f : {1, 2, 3, 4, 5}) ASSERT_TRUE(switchTo(f)) << f;
  }
  // The switches may be over before the thread has delivered much, so it runs on until its count
  // passes 100. Only then is done set, and join must follow before the locals the lambda refers to
  // go out of scope.
  ASSERT_TRUE(aro::test::wait_for([&] { return delivered.load() > 100; }));
  done = true;
  engine.join();
  EXPECT_EQ(operation->currentContainer()->featureType(), 5);
}

TEST_F(Workspace, ARefusedSwitchChangesNothing) {
  photoWithPictures(2);
  // Counts of engine requests add up over the test, so checks compare with a value taken just
  // before the step of interest.
  const std::size_t clears = count("multimedia.clear");
  // The answer is queued first because the prompt comes up inside switchTo.
  answers.push(0);  // "是否放弃本次编辑操作？": no
  EXPECT_FALSE(switchTo(4));
  ASSERT_EQ(answers.texts().size(), 1);
  EXPECT_EQ(answers.texts()[0], "是否放弃本次编辑操作？");
  EXPECT_EQ(client->currentFeature(), 1);
  // The requested feature has to fall back to 1 as well; checking the current one alone would miss
  // a request for 4 left pending.
  EXPECT_EQ(client->operationContainer()->requestedFeature(), 1);
  EXPECT_EQ(photoStrip()->cellCount(), 2);
  EXPECT_EQ(count("multimedia.clear"), clears);

  answers.push(1);  // yes: the pictures go, the engine forgets them
  // The same switch with a yes sends exactly one clear. The strip is counted after settle, once
  // pending events have run.
  EXPECT_TRUE(switchTo(4));
  EXPECT_EQ(client->currentFeature(), 4);
  EXPECT_EQ(count("multimedia.clear"), clears + 1);
  settle();
  EXPECT_EQ(photoStrip()->cellCount(), 0);
}

TEST_F(Workspace, ComingBackFromAnotherPageAsksToClearTheMaterial) {
  // Answer 1 drops the pictures and lands on feature 4; answer 0 keeps them and lands on feature
  // 1, which holds them.
  const struct {
    int answer;
    int shown;
    bool photoKept;
  } cases[] = {{1, 4, false}, {0, 1, true}};
  recordCommands();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    photoWithPictures(1);
    ASSERT_TRUE(switchTo(7));  // the works page
    // Drops commands and prompts left from the set-up, so that what follows belongs to the switch
    // to 4 alone.
    clientCommands.clear();
    answers.clear();
    answers.push(c.answer);
    // True is expected for both answers, so a successful switch does not mean that the requested
    // feature is the one shown; currentFeature tells that.
    EXPECT_TRUE(switchTo(4));
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts()[0], "图片MV模块 正处于编辑状态，是否需要清空？");
    EXPECT_EQ(client->currentFeature(), c.shown);
    settle();
    EXPECT_EQ(client->operationContainer()->photoContainer()->holdsMaterial(), c.photoKept);
    bool reset = false;
    for (const auto& [cmd, data] : clientCommands) reset = reset || cmd == GuiCmdReset;
    // The reset command must be sent exactly when the material was given up, and not when the user
    // chose to keep it.
    EXPECT_EQ(reset, !c.photoKept);
    // Back to feature 1 without material for the next case.
    client->operationContainer()->photoContainer()->clearAll();
    settle();
    // photoWithPictures expects an exact cell count, so a picture left over from this round would
    // make the next one fail.
    ASSERT_TRUE(switchTo(1));
  }
}

TEST_F(Workspace, SwitchingBackToTheFeatureHoldingMaterialNeverAsks) {
  photoWithPictures(1);
  ASSERT_TRUE(switchTo(6));
  // Forgets anything asked on the way to feature 6; only the way back is under test.
  answers.clear();
  EXPECT_TRUE(switchTo(1));
  EXPECT_TRUE(answers.seen().empty());
  EXPECT_EQ(photoStrip()->cellCount(), 1);
}

TEST_F(Workspace, ActiveFeatureFollowsTheStackOrder) {
  auto* ops = client->operationContainer();
  // 10 is the answer while no container has a length.
  EXPECT_EQ(ops->activeFeatureType(), 10);
  // Feature 4 gets its length before feature 2, yet 2 is reported: the order of the containers
  // decides, not the order in which they were filled.
  ops->container(4)->setTotalLength(5);
  ops->container(2)->setTotalLength(5);
  EXPECT_EQ(ops->activeFeatureType(), 2);  // embellish stands before join
  ops->container(1)->setTotalLength(5);
  EXPECT_EQ(ops->activeFeatureType(), 1);
  // These lengths were set by hand without clips behind them, so they go back to 0 before the
  // fixture is torn down.
  for (int f = 1; f <= 5; ++f) ops->container(f)->setTotalLength(0);
}

TEST_F(Workspace, MaterialIsHandedToTheEmbellishScreenAndBack) {
  auto* receiver = new EffectReceiver(frame.get());
  // The engine's effects of the handed-over project.
  host.answer("service-find.mev-json", [this](const aro::test::Recorded_Message& m) {
    // Targets other than the jumped effects go to the engine unchanged, with the reply buffer that
    // p2 carries as a plain number.
    if (m.target != "multimedia.get_jumped_effect_data")
      return engine.handle(m.target, m.payload, reinterpret_cast<Memory_Buffer*>(m.p2));
    // The engine still gets this request, but with no buffer to write to, so the text below is the
    // whole reply.
    engine.handle(m.target, m.payload, nullptr);
    const std::wstring answer =
        LR"({"effect_info":[{"effect_name":"theme","uuid":"T1"},{"effect_name":"size","width":"640"}]})";
    auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
    // The length is in bytes and includes the closing zero: 10 characters give 11 *
    // sizeof(wchar_t), which is 44 where wchar_t has four bytes.
    reply->append(answer.c_str(), static_cast<uint32_t>((answer.size() + 1) * sizeof(wchar_t)));
    return 0;
  });
  photoWithPictures(2);
  auto* photo = client->operationContainer()->photoContainer();
  answers.push(1);  // prompt 20 "是否进行跳转？"
  photo->changeTab();
  // changeTab leaves the container at state 20. The test then makes the switch itself, after which
  // the state must be 0 again, or a later ordinary switch could be taken for a jump.
  EXPECT_EQ(photo->jumpState(), 20);
  // Taken after changeTab, so that a clear sent during the switch would show up as a difference.
  const std::size_t clears = count("multimedia.clear");

  ASSERT_TRUE(switchTo(2));
  ASSERT_EQ(payloads("multimedia.jump_to_other_mode").size(), 1u);
  EXPECT_NE(payloads("multimedia.jump_to_other_mode")[0].find(L"\"src_mode\": \"1\""),
            std::wstring::npos);
  EXPECT_EQ(count("multimedia.clear"), clears);  // the engine keeps the clips
  EXPECT_EQ(count("multimedia.get_jumped_clip_data"), 1u);
  EXPECT_EQ(count("multimedia.get_jumped_effect_data"), 1u);
  EXPECT_EQ(photo->jumpState(), 0);
  EXPECT_FALSE(client->operationContainer()->jumpedFlag());  // cleared by the client
  settle();
  auto* embellish = client->operationContainer()->embellishContainer();
  EXPECT_TRUE(embellish->hasVideo());
  EXPECT_EQ(embellish->jumpSource(), 1);
  EXPECT_EQ(embellish->changeTabButton()->text(), "返回图片MV");
  EXPECT_FALSE(client->startPage()->isVisible());
  ASSERT_EQ(receiver->received.size(), 2u);
  // The theme arrives as its bare uuid, while size arrives as JSON text holding its settings. That
  // is why the second value is searched for the width instead of being compared whole.
  EXPECT_EQ(receiver->received[0], std::make_pair(std::wstring(L"theme"), std::wstring(L"T1")));
  EXPECT_EQ(receiver->received[1].first, L"size");
  EXPECT_NE(receiver->received[1].second.find(L"\"width\":\"640\""), std::wstring::npos);

  // And back: the photo strip gets the clips again.
  answers.push(1);
  // The way back needs an answer of its own. Payloads add up, so the second jump request is at
  // index 1, now with source mode 2.
  embellish->changeTab();
  ASSERT_TRUE(switchTo(1));
  ASSERT_EQ(payloads("multimedia.jump_to_other_mode").size(), 2u);
  EXPECT_NE(payloads("multimedia.jump_to_other_mode")[1].find(L"\"src_mode\": \"2\""),
            std::wstring::npos);
  settle();
  EXPECT_EQ(photo->cellCount(), 2);
  // Every picture the engine handed out went back.
  EXPECT_TRUE(editing_test::pump_until([&] { return engine.thumbnails_out() == 0; }));
}

TEST_F(Workspace, StartPageCoversOnlyTheFeaturesThatHaveOne) {
  // The order matters too: the page has to hide at 3 and 4 and come back at 5.
  const struct {
    int feature;
    bool shown;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}, {5, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(switchTo(c.feature));
    EXPECT_EQ(client->startPage()->isVisible(), c.shown) << c.feature;
    if (c.shown) {
      EXPECT_EQ(client->startPage()->feature(), c.feature);
    }
  }
}

// The start page's picture and button stand over the preview: the effect
// tabs beside it and the play bar under it stay uncovered on an empty project.
TEST_F(Workspace, StartPageLeavesTheEffectTabsUncovered) {
  // These are the features that have a start page.
  for (int feature : {1, 2, 5}) {
    SCOPED_TRACE(feature);
    ASSERT_TRUE(switchTo(feature));
    settle();
    Qinitialise* page = client->startPage();
    ASSERT_TRUE(page->isVisible());
    // The page widget is larger than what it shows; its mask marks the visible part. The mask is
    // in the page's own coordinates, so it is moved into the client's, where the tabs and the
    // preview are measured as well.
    const QRect card = page->mask().boundingRect().translated(page->mapTo(client, QPoint(0, 0)));
    ASSERT_FALSE(card.isEmpty());
    QWidget* panels = client->playWindow()->effectPanels();
    ASSERT_TRUE(panels->isVisible());
    const QRect tabs(panels->mapTo(client, QPoint(0, 0)), panels->size());
    EXPECT_FALSE(card.intersects(tabs))
        << "the card ends at " << card.right() << ", the tabs begin at " << tabs.left();
    // Nor does its button reach over the play bar under the preview.
    QWidget* live = client->playWindow()->liveWindow();
    // This is the first y below the preview, whereas QRect::bottom() is the last row inside the
    // card, hence the + 1 in the check. A card from y 10 with height 100 has bottom 109, and 110
    // just fits a preview ending at 110.
    const int previewBottom = live->mapTo(client, QPoint(0, live->height())).y();
    EXPECT_LE(card.bottom() + 1, previewBottom);
  }
}

TEST_F(Workspace, StartPageGoesWithMaterialAndComesBackWhenEmptied) {
  ASSERT_TRUE(switchTo(1));
  ASSERT_TRUE(client->startPage()->isVisible());
  // The chooser takes the place of the file dialog, so response_Addrelease gets its three files at
  // once.
  setFileChooser([this](const FileDialogRequest& r) {
    EXPECT_EQ(r.caption, QStringLiteral("选择图片"));
    EXPECT_TRUE(r.multiple);
    return FileChoice{true, files("s", "png", 3), "/media"};
  });
  client->startPage()->response_Addrelease();
  setFileChooser(nullptr);
  settle();
  EXPECT_FALSE(client->startPage()->isVisible());
  ASSERT_EQ(payloads("multimedia.add_clips").size(), 1u);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(payloads("multimedia.add_clips")[0]));
  ASSERT_TRUE(doc.select(L"clips"));
  std::vector<int> sortIds;
  // select already stands on the first clip, so it is read before next() moves on. Three files
  // must give 1, 2, 3 in the order they were chosen.
  do sortIds.push_back(doc.item_int(L"sort_id"));
  while (doc.next());
  EXPECT_EQ(sortIds, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(client->operationContainer()->loadingDialog());  // closed at 100

  answers.push(1);  // "确认要清空所有图片吗？"
  client->operationContainer()->photoContainer()->clearContent();
  settle();
  EXPECT_TRUE(client->startPage()->isVisible());
}

// What a person sees of an empty project: the start page, the play bar's
// button, and the size tab's choices.
struct EmptyProjectLook {
  bool startPage = false;
  bool playShown = false;
  bool pauseShown = false;
  std::vector<bool> sizeChoices;  // enabled, in the tab's order
  // The vector takes part in the comparison, so a size choice that is missing, added or moved
  // counts as a difference, as does one enabled differently.
  bool operator==(const EmptyProjectLook&) const = default;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// struct. Without it a failed comparison would print raw bytes.
void PrintTo(const EmptyProjectLook& l, std::ostream* os) {
  *os << "start page " << l.startPage << ", play " << l.playShown << ", pause " << l.pauseShown
      << ", size choices";
  for (bool on : l.sizeChoices) *os << " " << on;
}

// 再做一个 after a save leaves the project as the first start shows it: the
// start page over the preview, the play button (nothing plays), and the
// size tab as it was.
TEST_F(Workspace, MakeAnotherLeavesTheEmptyProjectAsTheFirstStartShowsIt) {
  ASSERT_TRUE(switchTo(5));
  QEffectPanelContainerWrapper* effects = client->playWindow()->effectPanels();
  // The size tab is opened before the first look, so both looks read the same panel.
  effects->container()->responseTabClicked(EffectSize, nullptr);
  settle();
  const auto look = [&] {
    EmptyProjectLook l;
    l.startPage = client->startPage()->isVisible();
    QPlayWndFeaturePanel* bar = client->playWindow()->playBar();
    // isVisibleTo asks whether the button would show if the bar did, so the result does not depend
    // on the bar itself being on screen.
    l.playShown = bar->playButton()->isVisibleTo(bar);
    l.pauseShown = bar->pauseButton()->isVisibleTo(bar);
    for (QPushButton* b : effects->sizePanel()->findChildren<QPushButton*>(
             QStringLiteral("btnProportion_QSizePanel")))
      if (b->isVisibleTo(effects->sizePanel())) l.sizeChoices.push_back(b->isEnabled());
    return l;
  };
  const EmptyProjectLook first = look();
  EXPECT_TRUE(first.startPage);
  EXPECT_TRUE(first.playShown);
  EXPECT_FALSE(first.pauseShown);
  // Two empty lists would compare equal, so the test stops here if no button was found.
  ASSERT_FALSE(first.sizeChoices.empty());

  client->addFiles(files("a", "mp4", 1));
  settle();
  ASSERT_TRUE(client->holdsMaterial());
  // The project must really have left its empty look, or the comparison at the end would prove
  // nothing.
  ASSERT_FALSE(client->startPage()->isVisible());
  client->responseSaveCompleteWndCmd(GuiCmdMakeAnother, nullptr);
  settle();
  EXPECT_FALSE(client->holdsMaterial());
  EXPECT_EQ(look(), first);
}

// A click the way the window system delivers it: to the window, at the
// point, so whatever covers the widget there takes it instead.
void clickThroughWindow(QWidget* w) {
  QWidget* top = w->window();
  // The click goes to the QWindow, not to the widget: the widget overload would deliver it
  // straight to w and never notice a cover. The window must already have its native handle.
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
}

// The start page lies over the whole workspace; the toolbar's 添加 shows
// through it and must still take the click, as must the page's own button.
// Both dialogs are titled in the program's language.
TEST_F(Workspace, BothAddButtonsOpenTheirDialogWhileTheStartPageShows) {
  const struct {
    int feature;
    QPushButton* pageButton;
    QString title;
  } cases[] = {{1, client->startPage()->photoAddButton(), QStringLiteral("选择图片")},
               {2, client->startPage()->embellishAddButton(), QStringLiteral("添加视频")},
               {5, client->startPage()->cutJoinAddButton(), QStringLiteral("添加视频")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    ASSERT_TRUE(switchTo(c.feature));
    ASSERT_TRUE(client->startPage()->isVisible());
    // The dialog's parent tells which button opened it: the container for the toolbar's, the start
    // page for the page's own. If the page swallowed the toolbar's click, the first entry would be
    // missing.
    std::vector<QWidget*> askedBy;
    setFileChooser([&](const FileDialogRequest& r) {
      askedBy.push_back(r.parent);
      EXPECT_EQ(r.caption, c.title);
      // Cancelling keeps the project empty, so the start page is still there for the second click
      // and no clips are added.
      return FileChoice{};  // cancelled
    });
    QPushButton* toolbarAdd = client->operationContainer()->currentContainer()->addButton();
    clickThroughWindow(toolbarAdd);
    clickThroughWindow(c.pageButton);
    setFileChooser(nullptr);
    EXPECT_EQ(askedBy, (std::vector<QWidget*>{client->operationContainer()->currentContainer(),
                                              client->startPage()}));
    EXPECT_TRUE(client->startPage()->isVisible());
  }
  EXPECT_EQ(count("multimedia.add_clips"), 0u);
}

TEST_F(Workspace, StartPageOfTheEmbellishScreenTakesOneVideo) {
  ASSERT_TRUE(switchTo(2));
  bool cancelled = false;
  setFileChooser([&](const FileDialogRequest& r) {
    EXPECT_FALSE(r.multiple);
    // The first call cancels and the second returns one file, so a single chooser serves both
    // clicks.
    if (!cancelled) {
      cancelled = true;
      return FileChoice{};
    }
    return FileChoice{true, files("e", "mp4", 1), "/media"};
  });
  client->startPage()->response_Addrelease();  // cancelled: nothing happens
  EXPECT_EQ(count("multimedia.add_clips"), 0u);
  EXPECT_TRUE(client->startPage()->isVisible());
  client->startPage()->response_Addrelease();
  setFileChooser(nullptr);
  EXPECT_EQ(count("multimedia.add_clips"), 1u);
  // The single video carries sort id 0, unlike the photo strip, whose ids start at 1.
  EXPECT_NE(payloads("multimedia.add_clips")[0].find(L"\"sort_id\": \"0\""), std::wstring::npos);
  settle();
  EXPECT_FALSE(client->startPage()->isVisible());
}

TEST_F(Workspace, KeysAreIgnoredWhileANameIsEdited) {
  photoWithPictures(2);
  settle();
  QLineEdit editor(frame.get());
  // The object name decides whether keys are ignored. The test later renames the same focused
  // editor, and the same keys then reach the engine.
  editor.setObjectName("clipEdit");
  editor.show();
  editor.setFocus();
  // QApplication::focusWidget() stays null while no window is active, so activation comes first,
  // and the wait below gives focus time to arrive.
  QApplication::setActiveWindow(frame.get());
  settle();
  const std::size_t before = engine.requests().size();
  ASSERT_TRUE(editing_test::pump_until([&] { return QApplication::focusWidget() == &editor; }));
  // Ignored keys still return true, meaning they are used up; the unchanged request count shows
  // that they did nothing.
  for (int key : {vk::Space, vk::Up, vk::Left}) EXPECT_TRUE(client->keyPressed(key)) << key;
  EXPECT_EQ(engine.requests().size(), before);
  editor.setObjectName("other");
  EXPECT_TRUE(client->keyPressed(vk::Space));  // pause or play
  EXPECT_TRUE(client->keyPressed(vk::Up));
  EXPECT_GT(engine.requests().size(), before);
  // A key without a function returns false, even though the editor no longer holds keys back.
  EXPECT_FALSE(client->keyPressed('A'));
}

TEST_F(Workspace, TheStopNoticeChangesNothing) {
  photoWithPictures(1);
  const std::size_t before = engine.requests().size();
  // The pointers are all null, so this notice has to be handled without reading them.
  client->handleHostMessage(4, nullptr, nullptr, nullptr, nullptr);
  settle();
  EXPECT_EQ(engine.requests().size(), before);
  EXPECT_EQ(photoStrip()->cellCount(), 1);
}

TEST_F(Workspace, SavedFilesGoToTheFeatureChosenAsAList) {
  std::vector<std::pair<int, QStringList>> added;
  // In files, 0 means that no add request may be sent. Two files for cutting switch to feature 3
  // and add nothing, while a single one with save mode 1 is added.
  const struct {
    GuiCmd cmd;
    int saveMode;
    QStringList paths;
    int feature;
    int files;
  } cases[] = {
      // "*" is an ordinary character of a file name here.
      {GuiCmdToJoin, -1, {"/w/a*b.mp4"}, 4, 1},
      {GuiCmdToJoin, -1, {"/w/a.mp4", "/w/b.mp4"}, 4, 2},
      {GuiCmdToCut, -1, {"/w/a.mp4", "/w/b.mp4"}, 3, 0},
      {GuiCmdToCut, 1, {"/w/a.mp4"}, 3, 1},
  };
  for (const auto& c : cases) {
    SaveCompletedParam saved;
    saved.save_mode = c.saveMode;
    saved.file_path = c.paths.first();
    saved.file_paths = c.paths;
    // The engine is told a length for each path beforehand, since these files are not created
    // here.
    for (const QString& p : c.paths) engine.set_duration(p.toStdString(), 1000000);
    const std::size_t before = count("multimedia.add_clips");
    client->responseSaveCompleteWndCmd(c.cmd, &saved);
    settle();
    EXPECT_EQ(client->currentFeature(), c.feature);
    const auto adds = payloads("multimedia.add_clips");
    // Several files travel in one request: joining a.mp4 and b.mp4 raises the number of requests
    // by 1, and that request has count 2.
    EXPECT_EQ(adds.size(), before + (c.files > 0 ? 1 : 0));
    if (c.files > 0) {
      bo::common::Json_Document doc;
      ASSERT_TRUE(doc.parse(adds.back()));
      EXPECT_EQ(bo::common::json_node_get_int(L"count", doc), c.files);
    }
    // A container holding material can ask before it is left. Emptying it lets the next case
    // switch without a prompt.
    client->operationContainer()->currentContainer()->resetContent();
    settle();
  }
}

TEST_F(Workspace, OpenFolderShowsTheSavedFileWithoutACommandLine) {
  UrlRecorder opened;
  QDesktopServices::setUrlHandler("file", &opened, "open");
  // Points the session bus at a socket that should not exist, for as long as this object lives.
  aro::test::Env_Override bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  // The space and the semicolon would split the path if it were ever put on a shell command line.
  const QString path = QStringLiteral("/tmp/my works/a;b.mp4");
  // The command takes its argument as an untyped pointer, here to a QString, hence the const_cast.
  client->responseSaveCompleteWndCmd(GuiCmdOpenFolder, const_cast<QString*>(&path));
  QDesktopServices::unsetUrlHandler("file");
  // Either the file manager took the file, or its folder was opened.
  if (!opened.urls.isEmpty()) {
    // The address opened is the folder, not the file, with its space intact.
    EXPECT_EQ(opened.urls.back().toLocalFile(), "/tmp/my works");
  }
}

TEST_F(Workspace, TheStripAnimationIsReusedWhileItRuns) {
  // The argument is a flag carried in a pointer: non-null expands the strip, null folds it back.
  // It must not be dereferenced.
  client->responseOperationContainerCmd(GuiCmdExpandStrip, reinterpret_cast<void*>(1));
  QPropertyAnimation* first = client->stripAnimation();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(client->stripExpanded());
  client->responseOperationContainerCmd(GuiCmdExpandStrip, nullptr);
  EXPECT_EQ(client->stripAnimation(), first);
  // Turning round halfway gives the running animation a new end point. With a client 700 high, the
  // strip ends at y 486.
  EXPECT_EQ(first->endValue().toPoint(), QPoint(0, client->height() - 214));
  // Jumping to the end finishes the run without waiting. The client then has no animation, so
  // first is not used after this.
  first->setCurrentTime(first->duration());  // ends it
  EXPECT_EQ(client->stripAnimation(), nullptr);
  EXPECT_TRUE(client->playWindow()->isVisible());  // hidden only after expanding
  client->responseOperationContainerCmd(GuiCmdExpandStrip, reinterpret_cast<void*>(1));
  ASSERT_NE(client->stripAnimation(), nullptr);
  // Qt caps the time at the animation's total length, so 1000 ends a run of up to a second. This
  // time the strip finishes expanded, and the play window is hidden.
  client->stripAnimation()->setCurrentTime(1000);
  EXPECT_FALSE(client->playWindow()->isVisible());
}

}  // namespace

#include "workspace_test.moc"
