// The transitions tab tells what each boundary of the strip gets: a line
// names every boundary's transition, and only the marked boundary's tile is
// framed, on its own category tab; a click on a tile frames nothing by
// itself. Its list scrolls every caption into sight.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>

#include "services/gui/effectarea/effect_panels.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/effectarea/qtransitions_panel_wrapper.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "tests/services/gui/effectarea/effectarea_fixture.h"
#include "tests/services/gui/effectarea/framed_transitions.h"

namespace {

class TransitionsTab : public EffectArea_Test {
 protected:
  void SetUp() override {
    EffectArea_Test::SetUp();
    install_center();
    basic_ = {keep(transition(L"fade", 0, L"黑场淡入", L"c1")),
              keep(transition(L"blinds", 10, L"百叶窗", L"c1"))};
    shapes_ = {keep(transition(L"dots", 2, L"圆点", L"c2"))};
    tab_ = new QTransitionsPanelWrapper(window_.get(), EffectTransitions);
    tab_->resize(360, 400);
    tab_->addCategoryPanel(&basic_, L"c1");
    tab_->addCategoryPanel(&shapes_, L"c2");
    tab_->subTab()->setTitles({QStringLiteral("基础"), QStringLiteral("图形")});
    tab_->subTab()->selectIndex(0);
    tab_->setLoaded(true);
  }

  static std::unique_ptr<TransitionInfo> transition(const std::wstring& uuid, int fade,
                                                    const std::wstring& name,
                                                    const std::wstring& category) {
    auto t = std::make_unique<TransitionInfo>();
    t->uuid = uuid;
    t->fade_id = fade;
    t->name = name;
    t->category_id = category;
    t->downloaded = true;
    return t;
  }

  std::vector<int> framed() const { return framed_transitions(*tab_); }

  std::vector<EffectInfo*> basic_;
  std::vector<EffectInfo*> shapes_;
  QTransitionsPanelWrapper* tab_ = nullptr;
};

TEST_F(TransitionsTab, TheLineNamesEachBoundaryAndTheMarkedOnesTileIsFramed) {
  const struct {
    BoundaryTransitions boundaries;
    QString line;
    std::vector<int> framed;
    int tab;
  } cases[] = {
      {{{10, -1, 2}, -1}, "各处转场：1 百叶窗、2 无转场、3 圆点", {}, 0},
      {{{10, -1, 2}, 2}, "所选第3处转场：圆点", {2}, 1},
      {{{10, -1, 2}, 1}, "所选第2处转场：无转场", {-1}, 0},
      {{{0}, 0}, "所选第1处转场：黑场淡入", {0}, 0},
      {{{}, -1}, "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    tab_->showBoundaries(c.boundaries);
    EXPECT_EQ(tab_->boundaryText(), c.line);
    EXPECT_EQ(framed(), c.framed);
    EXPECT_EQ(tab_->currentIndex(), c.tab);
  }
}

// The marked tile's tab opens when the mark or its transition changes; the
// person looking through the other tabs meanwhile is not sent back.
TEST_F(TransitionsTab, TheMarkedTilesTabOpensOncePerMark) {
  const struct {
    int lookAt;  // the tab the person opens first, -1 none
    BoundaryTransitions boundaries;
    int tab;
  } steps[] = {
      {-1, {{10, 2}, 0}, 0}, {1, {{10, 2}, 0}, 1}, {0, {{10, 2}, 1}, 1},
      {0, {{10, 2}, 1}, 0},  {1, {{0, 2}, 0}, 0},
  };
  for (const auto& step : steps) {
    if (step.lookAt >= 0) tab_->subTab()->selectIndex(step.lookAt);
    tab_->showBoundaries(step.boundaries);
    EXPECT_EQ(tab_->currentIndex(), step.tab) << "marked " << step.boundaries.marked;
  }
}

// Before, the none tile stood framed whatever the boundaries had, and a
// click framed its tile even when no boundary took the transition.
TEST_F(TransitionsTab, NoTileIsFramedWithoutAMarkedBoundaryNorByAClick) {
  tab_->showBoundaries({{0, 10}, -1});
  EXPECT_TRUE(framed().empty());
  release(tab_->panels()[0]->tileAt(2));
  EXPECT_TRUE(framed().empty());
  tab_->resetSelection();
  EXPECT_TRUE(framed().empty());
  tab_->showBoundaries({{0, 10}, 1});
  release(tab_->panels()[0]->tileAt(1));
  EXPECT_EQ(framed(), std::vector<int>{10});
}

// Scrolled to its end, a category whose last row is not full shows every
// tile's caption above the fade at the bottom of the list, as a full one
// does.
TEST_F(TransitionsTab, ScrolledToTheEndEveryCaptionClearsTheFadeBelow) {
  for (const int count : {7, 8, 9}) {
    SCOPED_TRACE(count);
    std::vector<EffectInfo*> many;
    for (int i = 0; i < count; ++i)
      many.push_back(keep(transition(L"t" + std::to_wstring(count) + L"_" + std::to_wstring(i),
                                     20 + i, L"转场" + std::to_wstring(i), L"c3")));
    QTransitionsPanelWrapper tab(window_.get(), EffectTransitions);
    tab.resize(283, 400);
    tab.addCategoryPanel(&many, L"c3");
    tab.subTab()->setTitles({QStringLiteral("动感")});
    tab.subTab()->selectIndex(0);
    tab.setLoaded(true);
    window_->show();
    tab.show();
    QCoreApplication::processEvents();
    QScrollArea* scroll = tab.scrollArea();
    ASSERT_GT(scroll->widget()->height(), scroll->viewport()->height()) << "the list must scroll";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int fadeTop = scroll->viewport()->height() - QResourcePanel::kBottomShadeHeight;
    for (const QResourceWndBase* tile : tab.panels()[0]->tiles()) {
      // The caption is drawn in the tile's band 90 to 105.
      const int captionBottom = tile->mapTo(scroll->viewport(), QPoint(0, 105)).y();
      EXPECT_LE(captionBottom, fadeTop) << "a caption under the fade";
    }
  }
}

}  // namespace
