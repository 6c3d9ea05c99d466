// The effect container (feature rules, loaded and select events, theme
// removal) and the effect tab bars.

#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolTip>

#include "common/effects/effect_pack_failure.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/effectarea/effects_unavailable.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/core/ui_registry.h"
#include "tests/services/gui/effectarea/effectarea_fixture.h"

namespace {

// Delivers every event posted so far and the deletions they asked for; the
// events the test posted have all been handled when it returns.
void deliver_posted() {
  // Outside a running event loop this plain call leaves deleteLater() requests pending, so the
  // next line asks for the DeferredDelete type by name. Without it a QPointer to a replaced tile
  // would still be set when a test looks at it.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The ids come in the order of shownButtons(). In layout mode 2 a button of that list can still be
// hidden and is left out here; in the other modes the hidden ones count too.
QList<int> shownIds(const QMainEffectTab& tab) {
  QList<int> ids;
  for (QCustomizePushButton* b : tab.shownButtons())
    if (!b->isHidden() || tab.layoutMode() != 2) ids << b->userValue();
  return ids;
}

}  // namespace

using Tabs = EffectArea_Test;

TEST_F(Tabs, EachFeatureShowsItsTabs) {
  QMainEffectTab tab(window_.get());
  // Mode 2 stacks the tabs in a column of buttons 40 high, so the 600 pixels hold even the nine
  // tabs of feature 2, which need 360.
  tab.setLayoutMode(2);
  tab.resize(77, 600);
  // The expected ids are in display order. Features 0 and 6 stand for values without tabs and must
  // leave the bar empty.
  const struct {
    int feature;
    QList<int> tabs;
  } cases[] = {{1, {0, 1, 6, 7, 8, 9}},
               {2, {0, 1, 2, 3, 4, 5, 6, 7, 9}},
               {3, {9}},
               {4, {9}},
               {5, {1, 8, 9}},
               {0, {}},
               {6, {}}};
  // One bar runs through all the cases, so each step also checks that the tabs of the feature
  // before are taken away: going from 2 to 3 must leave 9 alone.
  for (const auto& c : cases) {
    tab.setFeature(c.feature);
    EXPECT_EQ(shownIds(tab), c.tabs) << "feature " << c.feature;
    // Counted over buttons(), not over the shown list, so that a button left visible outside that
    // list is noticed as well.
    int visible = 0;
    for (QCustomizePushButton* b : tab.buttons()) visible += !b->isHidden();
    EXPECT_EQ(visible, c.tabs.size());
  }
}

TEST_F(Tabs, ColumnTooLowPlacesNoButton) {
  QMainEffectTab tab(window_.get());
  // Six tabs of 40 make exactly 240, and a height equal to the need is still too low: then no
  // button is placed at all, rather than the first few.
  tab.resize(77, 6 * 40);  // feature 1 needs more than 240
  tab.setLayoutMode(2);
  tab.setFeature(1);
  for (QCustomizePushButton* b : tab.buttons()) EXPECT_TRUE(b->isHidden());
  // One pixel more is enough. The same feature is set again so that the checks below read a layout
  // made for the new height.
  tab.resize(77, 241);
  tab.setFeature(1);
  EXPECT_FALSE(tab.tabAt(9)->isHidden());
  // Tab 9 is the sixth of feature 1's tabs (0, 1, 6, 7, 8, 9), so its top is 5 * 40 = 200.
  EXPECT_EQ(tab.tabAt(9)->geometry(), QRect(0, 200, 76, 40));
}

TEST_F(Tabs, RowWithArrowsStopsAfterThreeStepsForEightButtonsInAWindowOfFive) {
  QMainEffectTab tab(window_.get());
  // The width is 313, and (313 - 52) / 52 = 261 / 52, which integer division cuts to 5. No layout
  // mode is set here, so the bar is the row with arrows.
  tab.resize(52 * 6 + 1, 40);  // (width - 52) / 52 = 5
  tab.setFeature(2);           // nine tabs; the window shows c + 1 of them
  ASSERT_FALSE(tab.rightArrow()->isHidden());
  ASSERT_EQ(tab.visibleCount(), 5);
  // All nine tabs of the feature are listed, also those scrolled out of the window.
  ASSERT_EQ(tab.shownButtons().size(), 9);
  EXPECT_FALSE(tab.leftArrow()->isEnabled());
  int steps = 0;
  // The limit of 10 ends the loop should the arrow stay enabled; the step count below then fails
  // instead of the test hanging.
  while (tab.rightArrow()->isEnabled() && steps < 10) {
    // The slot is called by its name, which the compiler does not check. If it were renamed the
    // call would do nothing, the loop would run to its limit and the step count would be wrong.
    QMetaObject::invokeMethod(&tab, "slots_btnRight_released");
    ++steps;
  }
  // n - f reaches c after n - c steps: here 9 - 5 = 4; with eight buttons, 3.
  EXPECT_EQ(steps, 4);
  // The last position puts tabs 4 to 8, counted from 0, into the window of five.
  EXPECT_EQ(tab.firstVisible(), 4);
  EXPECT_TRUE(tab.leftArrow()->isEnabled());
}

TEST_F(Tabs, ClickingTheCheckedTabStillReportsAndKeepsOneChecked) {
  QMainEffectTab tab(window_.get());
  std::vector<int> clicked;
  QObject::connect(&tab, &QTab::notifyClicked, [&](EffectType t, void*) { clicked.push_back(t); });
  tab.selectIndex(0);
  tab.selectIndex(6);
  EXPECT_EQ(clicked, (std::vector<int>{0, 6}));
  // Counting over every button shows that the check moved: tab 0 has to lose it when tab 6 gets
  // it.
  int checked = 0;
  for (QCustomizePushButton* b : tab.buttons()) checked += b->isButtonChecked();
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(tab.tabAt(6)->isButtonChecked());
}

TEST_F(Tabs, SubTabMakesOneButtonPerTitleFirstChecked) {
  QSubTab tab(window_.get());
  tab.setTitles({"A", "B", "C"});
  ASSERT_EQ(tab.buttons().size(), 3);
  EXPECT_TRUE(tab.tabAt(0)->isButtonChecked());
  // Null until the signal comes, so the comparison below also fails when nothing is emitted.
  QCustomizePushButton* got = nullptr;
  QObject::connect(&tab, &QSubTab::notifySubtitlePanleClicked,
                   [&](QCustomizePushButton* b) { got = b; });
  tab.selectIndex(2);
  EXPECT_EQ(got, tab.tabAt(2));
  EXPECT_TRUE(tab.tabAt(2)->isButtonChecked());
  EXPECT_FALSE(tab.tabAt(0)->isButtonChecked());
}

// A container over a data centre with three filled types: themes t0 and t1, borders b0 and b1 in
// category b1 plus c0 in category b2, and the colour f0 in category f1. "b1" therefore names both
// a category and an effect. The other types have no catalogue, which some tests rely on. What the
// container reports is collected in reports_.
class Container : public EffectArea_Test {
 protected:
  // The order matters: the base fixture supplies the window, the catalogue files must exist before
  // loadType() reads them, and the effects must be loaded before they can be found by uuid.
  void SetUp() override {
    EffectArea_Test::SetUp();
    write_cfg(EffectTheme, cfg_file(EffectTheme, {category("th", "Themes", items("t", 2))}));
    write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b1", "B1", items("b", 2)),
                                                    category("b2", "B2", items("c", 1))}));
    write_cfg(EffectColor, cfg_file(EffectColor, {category("f1", "F1", items("f", 1))}));
    DataCenterMgr& dc = install_center();
    // A fatal failure here also keeps the test body from running, so no test goes on with half the
    // data.
    for (int t : {EffectTheme, EffectBorder, EffectColor}) ASSERT_TRUE(dc.loadType(t));
    // The result of findByUuid() is used unchecked, so every uuid listed here has to come from the
    // items() calls above. The flag matters for the tiles: a refill leaves out an effect that is
    // not downloaded.
    for (const wchar_t* uuid : {L"t0", L"t1", L"b0", L"b1", L"c0", L"f0"})
      dc.findByUuid(uuid)->downloaded = true;
    container_ = new QEffectContainer(window_.get());
    container_->setLayoutMode(2);
    container_->mainTab()->setLayoutMode(2);
    container_->resize(500, 600);
    QObject::connect(container_, &QEffectContainer::notifyContainerWrapper,
                     [this](ResourceWndEvent e, void* d) { record(e, d); });
  }

  // The cast is unchecked, so ask only for types whose owner really is a QEffectPanelWrapper. It
  // is no pure read either: owner() makes a panel that does not exist yet.
  QEffectPanelWrapper* wrapper(int type) const {
    return static_cast<QEffectPanelWrapper*>(container_->owner(type));
  }

  // Not owned here; the container is a child of window_ and is deleted with it.
  QEffectContainer* container_ = nullptr;
};

// The fixture registers nothing by hand, so the container has to have done it itself by the end of
// SetUp().
TEST_F(Container, RegistersAsTheLoadedEventReceiver) {
  EXPECT_EQ(UiRegistry::instance().effectReceiver(), container_);
}

TEST_F(Container, FeatureAndCurrentTypeChooseTheTab) {
  // The current type stays when the feature has a tab for it, otherwise the feature's first tab is
  // taken: feature 1 lacks type 2 and goes to 0, feature 5 lacks type 0 and goes to 1. Feature 0
  // has no tabs, so there type 4 simply stays.
  const struct {
    int feature;
    int current;
    int result;
  } cases[] = {{1, 0, 0}, {1, 6, 6}, {1, 9, 9}, {1, 2, 0}, {1, 5, 0}, {2, 3, 3},
               {2, 9, 9}, {2, 8, 0}, {3, 9, 9}, {3, 0, 9}, {4, 6, 9}, {5, 8, 8},
               {5, 9, 9}, {5, 0, 1}, {5, 7, 1}, {0, 4, 4}};
  for (const auto& c : cases) {
    // The container keeps its state from case to case, so the starting type is set explicitly
    // before the feature changes.
    container_->responseTabClicked(static_cast<EffectType>(c.current), nullptr);
    container_->setFeature(c.feature);
    EXPECT_EQ(container_->currentType(), c.result)
        << "feature " << c.feature << " from " << c.current;
    EXPECT_EQ(container_->currentOwner(), container_->owner(c.result));
    int visible = 0;
    // owner() makes the missing panels during the first case, so this also checks that new ones
    // stay hidden. The window is not shown here, which is why isVisibleTo() is asked: isVisible()
    // would be false for every panel.
    for (int t = 0; t < 10; ++t) visible += container_->owner(t)->isVisibleTo(container_);
    EXPECT_EQ(visible, 1);
  }
}

// Panels a feature does not show are not made (nor styled) with the window;
// one made later stands where the others stand, hidden, under the tabs.
TEST_F(Container, OnlyThePanelsAFeatureShowsAreMadeBeforeAsked) {
  // Direct children only, so that a panel nested deeper is not counted.
  const auto made = [this] {
    return container_->findChildren<QPanelOwnerWnd*>(QString(), Qt::FindDirectChildrenOnly).size();
  };
  container_->setFeature(5);
  // isVisible() below is true only if the ancestors are shown as well.
  window_->show();
  container_->show();
  EXPECT_EQ(made(), 2);  // the cut's first tab and the size panel it resets
  QWidget* music = container_->owner(EffectMusic);
  EXPECT_TRUE(music->isVisible());
  // Feature 5 has no border tab, so this request is what makes the panel. It must not push itself
  // in front of the music panel that is showing.
  QWidget* border = container_->owner(EffectBorder);
  EXPECT_EQ(made(), 3);
  EXPECT_FALSE(border->isVisible());
  EXPECT_EQ(border->geometry(), music->geometry());
  // childAt() returns the topmost visible child at a point. At the centre of the tab bar this must
  // be something, and it must not be the panel made last, although new siblings are stacked on top
  // by default.
  const QPoint tab = container_->mainTab()->geometry().center();
  EXPECT_EQ(container_->childAt(tab) ? container_->childAt(tab)->window() : nullptr, window_.get());
  EXPECT_NE(container_->childAt(tab), border);
}

// setFeature() is not called at all, so the container has to choose a first panel by itself when
// it is shown.
TEST_F(Container, ShownBeforeAnyFeatureItShowsTheThemes) {
  window_->show();
  container_->show();
  EXPECT_EQ(container_->currentOwner(), container_->owner(EffectTheme));
  EXPECT_TRUE(container_->owner(EffectTheme)->isVisible());
}

// The fixture starts on the themes. Changing to another type gives one restart report that looks
// like a left release on a subtitle tile, and fills the panels of the new type, one for each
// category.
TEST_F(Container, SwitchingBuildsPanelsOnceAndReportsARestart) {
  container_->responseTabClicked(EffectBorder, nullptr);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].event, ResourceRestart);
  EXPECT_EQ(reports_[0].kind, TileSubtitle);
  EXPECT_EQ(reports_[0].operation, TileLeftRelease);
  ASSERT_TRUE(wrapper(EffectBorder)->isLoaded());
  ASSERT_EQ(wrapper(EffectBorder)->panels().size(), 2u);
  // Tile 0 stands for "no effect", and b0 and b1 follow it, which makes three. Tile indices in the
  // tests below are shifted by one for the same reason.
  EXPECT_EQ(wrapper(EffectBorder)->panels()[0]->tileCount(), 3);
  EXPECT_EQ(wrapper(EffectBorder)->subTab()->titles(), (QStringList{"B1", "B2"}));
  container_->responseTabClicked(EffectBorder, nullptr);  // already current
  EXPECT_EQ(reports_.size(), 1u);
}

// The tiles lie in a scroll area whose background is see-through; a
// tile's tool tip (a subtitle tile's only name) takes its looks from there
// and came out as a black box with black words.
TEST_F(Container, ATilesToolTipIsReadable) {
  container_->responseTabClicked(EffectBorder, nullptr);
  ASSERT_FALSE(wrapper(EffectBorder)->panels().empty());
  // Any tile of the panel will do, as they all lie in the same scroll area.
  auto* tile = wrapper(EffectBorder)->panels()[0]->findChild<QResourceWndBase*>();
  ASSERT_NE(tile, nullptr);
  window_->show();
  // Passing the tile as the widget makes the tip take the style sheet that applies to the tile,
  // and that inheritance is what is tested here. Without the widget the tip would have the
  // application's looks.
  QToolTip::showText(tile->mapToGlobal(QPoint(10, 10)), QStringLiteral("在这里输入字幕"), tile);
  QWidget* tip = nullptr;
  // Qt gives no public access to the tip's widget, so it is looked up among the top-level widgets
  // by its class name.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  ASSERT_NE(tip, nullptr);
  // The picture is taken before hideText(), while the tip is still on the screen.
  const QImage picture = tip->grab().toImage();
  QToolTip::hideText();
  // Makes sure that column 3, sampled below, lies well inside the picture.
  ASSERT_GT(picture.width(), 8);
  // The background beside the words, just inside the frame: opaque and light.
  const QColor beside = picture.pixelColor(3, picture.height() / 2);
  // Full opacity comes first: the lightness of a see-through pixel would say nothing about what
  // the user sees.
  EXPECT_EQ(beside.alpha(), 255);
  EXPECT_GT(beside.lightness(), 180) << beside.name().toStdString();
  // And the words stand out from it.
  int dark = 0;
  // Pixels of a lightness below 100, out of 255, count as dark. Together with the light background
  // checked above this rules out both black on black and a tip without visible words.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) dark += picture.pixelColor(x, y).lightness() < 100;
  EXPECT_GT(dark, 20);
}

TEST_F(Container, TypeWithoutCategoriesStaysUnbuiltAndIsTriedAgain) {
  // Until its effects come, the panel says they are loading.
  const auto loading = [this](int type) {
    // The answer is false when the label does not exist, is hidden or has another text. Visibility
    // is asked relative to the panel because the window is not shown.
    auto* line = container_->owner(type)->findChild<QLabel*>("loading_QPanelOwnerWnd");
    return line && line->isVisibleTo(container_->owner(type)) &&
           line->text() == QStringLiteral("正在加载特效，请稍候…");
  };
  container_->responseTabClicked(EffectAnimation, nullptr);
  EXPECT_FALSE(wrapper(EffectAnimation)->isLoaded());
  EXPECT_TRUE(loading(EffectAnimation));
  // This panel was never opened; it is made by the question itself and has to start with the same
  // line.
  EXPECT_TRUE(loading(EffectMusic));
  // The catalogue is loaded without posting a loaded event, so only the change of tabs below can
  // make the panel try again.
  write_cfg(EffectAnimation, cfg_file(EffectAnimation, {category("a1", "A1", items("a", 1))}));
  ASSERT_TRUE(DataCenterMgr::instance().loadType(EffectAnimation));
  // The detour over the themes is needed because a click on the tab that is already current does
  // nothing.
  container_->responseTabClicked(EffectTheme, nullptr);
  container_->responseTabClicked(EffectAnimation, nullptr);
  EXPECT_TRUE(wrapper(EffectAnimation)->isLoaded());
  EXPECT_FALSE(loading(EffectAnimation));
  EXPECT_FALSE(loading(EffectTheme));
  // The size panel has no such label at all, not merely a hidden one.
  EXPECT_FALSE(container_->owner(EffectSize)->findChild<QLabel*>("loading_QPanelOwnerWnd"));
}

TEST_F(Container, LoadedEventsRefreshTheRightOwnerAndCategory) {
  // Code 1 builds the current type when it is not built yet.
  QCoreApplication::postEvent(container_,
                              new QLoadedCallBackEvent(1, EffectTheme, L"", true, nullptr));
  // The events are delivered again on each round until the theme panel, current from the start,
  // has been filled without a click.
  ASSERT_TRUE(wait_ui([&] {
    deliver_posted();
    return wrapper(EffectTheme)->isLoaded();
  }));
  container_->responseTabClicked(EffectBorder, nullptr);
  QResourcePanel* b1 = wrapper(EffectBorder)->panelOf(L"b1");
  QResourcePanel* b2 = wrapper(EffectBorder)->panelOf(L"b2");
  ASSERT_TRUE(b1 && b2);
  // A QPointer becomes null when its object is deleted, so these two show which category had its
  // tiles replaced. Index 1 is the first real effect, after the "no effect" tile.
  QPointer<QResourceWndBase> oldB1(b1->tileAt(1));
  QPointer<QResourceWndBase> oldB2(b2->tileAt(1));
  // Code 5: the category is refilled (a download finished).
  DataCenterMgr::instance().findByUuid(L"b1")->downloaded = false;
  // The data is changed before the event is posted, because the refill reads the data centre. The
  // event is made on the heap since postEvent() takes it over and deletes it.
  QCoreApplication::postEvent(container_,
                              new QLoadedCallBackEvent(5, EffectBorder, L"b1", true, nullptr));
  // An unknown category changes nothing.
  QCoreApplication::postEvent(container_,
                              new QLoadedCallBackEvent(5, EffectBorder, L"zz", true, nullptr));
  EXPECT_TRUE(wait_ui([&] {
    deliver_posted();
    return !oldB1;
  }));
  // The other category of the same type keeps its tiles: a refill goes by the category in the
  // event, not by the type alone.
  EXPECT_TRUE(oldB2);
  // The "no effect" tile and b0; effect b1 is no longer marked as downloaded and gets no tile.
  // Before the refill there were three.
  EXPECT_EQ(b1->tileCount(), 2);
  // Code 3 reloads the logo of the tile of that uuid only.
  QCoreApplication::postEvent(
      container_, new QLoadedCallBackEvent(3, EffectBorder, L"b2", true,
                                           DataCenterMgr::instance().findByUuid(L"c0")));
  deliver_posted();
  // The logo is reloaded in place: the tile object itself is not replaced.
  EXPECT_TRUE(oldB2);
}

TEST_F(Container, SelectEventWithEmptyUuidClicksEveryNoneThemeTile) {
  container_->responseTabClicked(EffectTheme, nullptr);  // current already: nothing
  // Since the click above does nothing, the theme panel is filled by hand; the events below need
  // tiles to click on.
  wrapper(EffectTheme)->loadResources(EffectTheme);
  reports_.clear();
  // Posted to the owner of the themes, not to the container. An empty uuid stands for "no theme",
  // so the tile clicked is the one of kind TileNoTheme, and it reports just like a click by the
  // user.
  QCoreApplication::postEvent(container_->owner(EffectTheme),
                              new QSelectEvent(gui_events::SELECT, new std::wstring()));
  deliver_posted();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].event, ResourceApplied);
  EXPECT_EQ(reports_[0].kind, TileNoTheme);
  EXPECT_EQ(reports_[0].operation, TileLeftRelease);
  QCoreApplication::postEvent(container_->owner(EffectTheme),
                              new QSelectEvent(gui_events::SELECT, new std::wstring(L"t1")));
  deliver_posted();
  // One more report and no second one for the "no theme" tile: a uuid clicks the tile of that
  // effect alone.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].kind, TileTheme);
  EXPECT_EQ(reports_[1].tile->effectUuidText(), L"t1");
}

TEST_F(Container, RestoreEventSelectsByWord) {
  // Both types are opened first so that their tiles exist. The colours end up current, so the
  // border below is selected on a panel that is not showing.
  container_->responseTabClicked(EffectBorder, nullptr);
  container_->responseTabClicked(EffectColor, nullptr);
  // The first string says which type is meant, the second is the uuid to mark.
  QCoreApplication::postEvent(
      container_, new QSelectEvent(gui_events::SELECT_WITH_VALUE, new std::wstring(L"border"),
                                   new std::wstring(L"b1")));
  QCoreApplication::postEvent(
      container_, new QSelectEvent(gui_events::SELECT_WITH_VALUE, new std::wstring(L"color"),
                                   new std::wstring(L"f0")));
  // An unknown word must be ignored. Were it taken for a border, the mark would move from b1 to
  // b0, which is tile 1.
  QCoreApplication::postEvent(
      container_, new QSelectEvent(gui_events::SELECT_WITH_VALUE, new std::wstring(L"other"),
                                   new std::wstring(L"b0")));
  deliver_posted();
  QResourcePanel* b1 = wrapper(EffectBorder)->panelOf(L"b1");
  // Effect b1 is tile 2: the "no effect" tile is 0 and b0 is 1. The marks of the other two must be
  // off, as a panel marks one choice.
  EXPECT_TRUE(b1->tileAt(2)->isSelectedMark());
  EXPECT_FALSE(b1->tileAt(0)->isSelectedMark());
  EXPECT_FALSE(b1->tileAt(1)->isSelectedMark());
  EXPECT_TRUE(wrapper(EffectColor)->panelOf(L"f1")->tileAt(1)->isSelectedMark());
  container_->resetPanels();
  // Resetting puts the mark back on the "no effect" tile.
  EXPECT_TRUE(b1->tileAt(0)->isSelectedMark());
}

TEST_F(Container, RemovedThemeReloadsItsBorderCategoryButNotMinusOne) {
  container_->responseTabClicked(EffectBorder, nullptr);
  container_->responseTabClicked(EffectColor, nullptr);
  // These become null if the category is refilled, because a refill deletes the old tiles.
  QPointer<QResourceWndBase> b(wrapper(EffectBorder)->panelOf(L"b1")->tileAt(1));
  QPointer<QResourceWndBase> f(wrapper(EffectColor)->panelOf(L"f1")->tileAt(1));
  // The theme names effects, not categories: b0 leads to category b1, whose tiles are replaced,
  // while "-1" stands for no colour and must leave the colours alone.
  ThemeInfo theme;
  theme.border = L"b0";
  theme.color = L"-1";
  // Drops the restart reports of the two tab changes, so that the last check sees the removal
  // alone.
  reports_.clear();
  container_->responseResourceWndOperation(ResourceThemeRemoved, &theme);
  // Delivering the deletions is enough: the refill itself takes place within the call above.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(b);
  EXPECT_TRUE(f);
  EXPECT_TRUE(reports_.empty());
}

// A transition tile's left release is named to the editors (its fade id, -1
// without a transition record) before the play window hears of it; other
// steps and other tiles name nothing.
TEST_F(Container, WrapperNamesAChosenTransitionBeforePassingTheReportOn) {
  QEffectPanelContainerWrapper area(window_.get());
  TransitionInfo fade;
  fade.fade_id = 6;
  auto* chosen = new QEffectTransitonsWnd(window_.get(), QString(), 100, &fade);
  auto* none = new QEffectTransitonsWnd(window_.get(), QString(), 100, nullptr);
  auto* border = new QEffectBorder(window_.get(), QString(), 300, nullptr);
  // Both signals write into this one list, so comparing it checks their order as well as their
  // number.
  std::vector<std::string> heard;
  QObject::connect(&area, &QEffectPanelContainerWrapper::notifyTransitionChosen,
                   [&](int id) { heard.push_back("fade " + std::to_string(id)); });
  QObject::connect(&area, &QEffectPanelContainerWrapper::notifyPlayWndOperation,
                   [&](ResourceWndEvent e, void*) {
                     // Other events are left out, since the cases are about applied tiles alone.
                     if (e == ResourceApplied) heard.push_back("report");
                   });
  const struct {
    QResourceWndBase* tile;
    int operation;
    std::vector<std::string> heard;
  } cases[] = {
      {chosen, TileLeftRelease, {"fade 6", "report"}},
      {none, TileLeftRelease, {"fade -1", "report"}},
      {chosen, TileLeftPress, {"report"}},
      {chosen, TileLeftDrag, {"report"}},
      {border, TileLeftRelease, {"report"}},
  };
  for (const auto& c : cases) {
    heard.clear();
    // The report lives on the stack for the length of the call; its kind is taken from the tile so
    // that the two agree.
    TileReport report{true, c.tile->kind(), c.operation, c.tile};
    area.container()->responseResourceWndOperation(ResourceApplied, &report);
    EXPECT_EQ(heard, c.heard) << "kind " << c.tile->kind() << " operation " << c.operation;
  }
}

TEST_F(Container, WrapperPassesReportsOnAndRaisesTheTransitionTab) {
  QEffectPanelContainerWrapper area(window_.get());
  area.resize(480, 600);
  std::vector<int> events;
  // Events without data are not recorded, so the list shows just those that carry something for
  // the play window.
  QObject::connect(&area, &QEffectPanelContainerWrapper::notifyPlayWndOperation,
                   [&](ResourceWndEvent e, void* data) {
                     if (data) events.push_back(e);
                   });
  EXPECT_EQ(area.container()->objectName(), QStringLiteral("effectContainer"));
  area.setFeature(1);
  EXPECT_EQ(area.featureMode(), 1);
  // Raising switches to the transitions, and that change of tab gives the ResourceRestart in the
  // list below.
  area.raiseContainer();
  EXPECT_EQ(area.currentEffectType(), EffectTransitions);
  // The feature change resets the size owner, which locks the crop layer.
  EXPECT_EQ(events, (std::vector<int>{ResourceCrop, ResourceRestart}));
  area.container()->responseResourceWndOperation(ResourceRestart, nullptr);  // no data: dropped
  EXPECT_EQ(events.size(), 2u);
  // Select events go to the owner of the themes even while the transitions are the current type.
  EXPECT_EQ(area.selectReceiver(), area.container()->owner(EffectTheme));
}

// A type the data centre loaded and found nothing for: its panel says the
// effects could not be loaded and why, instead of loading for good. With
// no effects at all the reason is the effect pack's, as the basic service
// keeps it; a panel whose effects come later fills.
using Unavailable = EffectArea_Test;

TEST_F(Unavailable, APanelWithoutEffectsSaysWhyAndFillsWhenTheyCome) {
  // The answer is put in place first, so that it is there whenever the panels ask for the reason.
  host_->answer_message("service-name.basic.get-config",
                        LR"({"effect_pack_failure":"incomplete"})");
  DataCenterMgr& dc = install_center();
  auto* container = new QEffectContainer(window_.get());
  container->setLayoutMode(2);
  container->resize(500, 600);
  // Gives the text the user would see in the panel; a missing label and a hidden one both give an
  // empty string.
  const auto line = [container](int type) {
    auto* label = container->owner(type)->findChild<QLabel*>("loading_QPanelOwnerWnd");
    return label && label->isVisibleTo(container->owner(type)) ? label->text() : QString();
  };
  const auto loaded = [&dc](int type) {
    // What the loading thread posts after each type it loaded.
    QCoreApplication::postEvent(UiRegistry::instance().effectReceiver(),
                                new QLoadedCallBackEvent(1, type, L"", true, nullptr));
    deliver_posted();
  };
  container->responseTabClicked(EffectAnimation, nullptr);
  // The refusal is already in the configuration, yet the panel still says loading: the reason is
  // given only once a load of its type has come back empty.
  EXPECT_EQ(line(EffectAnimation), QStringLiteral("正在加载特效，请稍候…"));

  // The pack was refused: every type gives nothing.
  for (int type = EffectTheme; type <= EffectTransitions; ++type) {
    // No catalogue was written, so every load fails, and the event is posted all the same, as it
    // is what tells the panel that the wait is over.
    EXPECT_FALSE(dc.loadType(type));
    loaded(type);
  }
  EXPECT_EQ(line(EffectAnimation), QStringLiteral("特效无法加载：特效包缺少特效目录"));
  // This panel was never opened and still gives the reason: the text depends on the state of the
  // type, not on the tab being current.
  EXPECT_EQ(line(EffectMusic), QStringLiteral("特效无法加载：特效包缺少特效目录"));

  // The animations come: that panel fills; another type that still gives
  // nothing is now its own catalogue's fault.
  write_cfg(EffectAnimation, cfg_file(EffectAnimation, {category("a1", "A1", items("a", 1))}));
  ASSERT_TRUE(dc.loadType(EffectAnimation));
  loaded(EffectAnimation);
  // The type is current, so the loaded event alone fills the panel, without another click on its
  // tab.
  EXPECT_TRUE(container->owner(EffectAnimation)->isLoaded());
  EXPECT_EQ(line(EffectAnimation), QString());
  // Nothing was posted for the decorations since; their text changed because the data centre now
  // has some effects, so the pack as a whole can no longer be the reason.
  EXPECT_EQ(line(EffectDecoration), QStringLiteral("特效无法加载：特效目录无法读取"));
}

// Every word the basic service may keep has words of its own for the user.
TEST(EffectPackFailure, EveryWordOfTheBasicServiceHasItsOwnText) {
  namespace failure = bo::effects::pack_failure;
  // The text for an empty word serves as the general one, which no known word may fall back to.
  const QString unknown = effectPackFailureText(L"");
  QSet<QString> texts;
  for (const char* word :
       {failure::digest, failure::too_large, failure::incomplete, failure::damaged,
        failure::disk_full, failure::storage, failure::network}) {
    const QString text = effectPackFailureText(bo::common::to_wide(word));
    EXPECT_NE(text, unknown) << word;
    texts.insert(text);
  }
  // The set drops equal texts, so seven entries for seven words mean that no two share a text.
  EXPECT_EQ(texts.size(), 7);
}

// While the byte bounds hold the first pack off, the panels say that the
// effects could not be fetched and when they are tried again: at the next
// start, or at a time of day, rounded up to its minute.
TEST(EffectPackHeld, SaysWhenTheEffectsAreTriedAgain) {
  namespace failure = bo::effects::pack_failure;
  // A fixed time is passed in, so the expected "today" and "tomorrow" do not depend on when the
  // test runs.
  const QDateTime now(QDate(2026, 3, 14), QTime(21, 30, 0));
  // Builds the retry time as the service gives it: milliseconds since the epoch, written as
  // decimal text.
  const auto at = [&now](qint64 after_ms) {
    return std::to_wstring(now.toMSecsSinceEpoch() + after_ms);
  };
  const std::wstring start = bo::common::to_wide(failure::start_bound);
  const std::wstring day = bo::common::to_wide(failure::day_bound);
  // From 21:30:00, an hour and one second later is 22:30:01, which is rounded up to 22:31 so that
  // the user is not sent back too early; twelve hours later is exactly 09:30 and stays. From the
  // second day on the date is written out. A time already past, an unreadable one or a word that
  // is no bound gives an empty text, which leaves the panel with its other messages.
  const struct {
    const char* label;
    std::wstring word;
    std::wstring retry_at;
    QString text;
  } cases[] = {
      {"the start's bytes spent", start, L"",
       QStringLiteral("特效无法获取：本次启动的下载量已用完\n下次启动时将再次尝试")},
      {"the day's, ending later today", day, at(60 * 60 * 1000 + 1000),
       QStringLiteral("特效无法获取：一天内的下载量已用完\n将于今天 22:31再次尝试")},
      {"the day's, ending tomorrow", day, at(12 * 60 * 60 * 1000),
       QStringLiteral("特效无法获取：一天内的下载量已用完\n将于明天 09:30再次尝试")},
      {"the day's, ending in two days (a clock set back)", day, at(48LL * 60 * 60 * 1000),
       QStringLiteral("特效无法获取：一天内的下载量已用完\n将于3月16日 21:30再次尝试")},
      {"the day's hold over: the pack is fetched again", day, at(-1), QString()},
      {"the day's without a readable time", day, L"soon", QString()},
      {"no bound", bo::common::to_wide(failure::network), at(60000), QString()},
      {"nothing failed", L"", L"", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(effectPackHeldText(c.word, c.retry_at, now), c.text);
  }
}

using Held = EffectArea_Test;

TEST_F(Held, EveryPanelWaitingForTheFirstPackSaysItIsHeldAndLoadsAgainWhenTheHoldEnds) {
  DataCenterMgr& dc = install_center();
  // The hold is told while the data centre has not started, the state in which the panels wait for
  // their first effects.
  ASSERT_FALSE(dc.started());
  host_->answer_message("service-name.basic.get-config", LR"({"effect_pack_failure":""})");
  auto* container = new QEffectContainer(window_.get());
  container->setLayoutMode(2);
  container->resize(500, 600);
  const auto line = [container](int type) {
    auto* label = container->owner(type)->findChild<QLabel*>("loading_QPanelOwnerWnd");
    return label && label->isVisibleTo(container->owner(type)) ? label->text() : QString();
  };
  const QString loading = QStringLiteral("正在加载特效，请稍候…");
  // Asking for each line also makes each panel, so the notices below have to reach panels that
  // already exist.
  for (int type = EffectTheme; type < kEffectTypeCount; ++type)
    EXPECT_EQ(line(type), loading) << type;

  // The basic service says the start's bytes are spent: every panel says so.
  host_->answer_message("service-name.basic.get-config",
                        LR"({"effect_pack_failure":"start_bound"})");
  // Announces a changed pack state through the relay, with -1 since no single type is meant. The
  // notice carries no reason itself, so the host's answer has to be changed before this is called.
  const auto told = [] {
    DataCenterMgr::instance().relay().post(LoadedEventRelay::kPackStateCode, -1, std::wstring(),
                                           false, nullptr);
    deliver_posted();
    deliver_posted();
  };
  told();
  for (int type = EffectTheme; type < kEffectTypeCount; ++type)
    EXPECT_EQ(line(type),
              QStringLiteral("特效无法获取：本次启动的下载量已用完\n下次启动时将再次尝试"))
        << type;

  // The day's, ending in a moment: said until then, then loading again.
  const qint64 end = QDateTime::currentMSecsSinceEpoch() + 2000;
  // The retry time is sent as a string, here two seconds ahead: long enough to read the notice,
  // short enough to wait for its end.
  host_->answer_message("service-name.basic.get-config",
                        LR"({"effect_pack_failure":"day_bound","effect_pack_retry_at":")" +
                            std::to_wstring(end) + LR"("})");
  told();
  // On a slow machine the two seconds may be over already and the panels may be back to loading,
  // so the notice is checked only while it must still stand.
  if (QDateTime::currentMSecsSinceEpoch() < end) {
    for (int type = EffectTheme; type < kEffectTypeCount; ++type)
      EXPECT_TRUE(line(type).startsWith(QStringLiteral("特效无法获取：一天内的下载量已用完\n将于")))
          << type << " " << line(type).toStdString();
  }
  // Nothing is posted from here on and the answer still says day_bound: the panels have to notice
  // by themselves that the time has passed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return line(EffectTransitions) == loading; }, 30000))
      << line(EffectTransitions).toStdString();
  for (int type = EffectTheme; type < kEffectTypeCount; ++type)
    EXPECT_EQ(line(type), loading) << type;
}
