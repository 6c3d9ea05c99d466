// The grid of the material centre and its tiles: how many tiles a page
// holds, how the pages run over the categories in all mode, how a resize
// keeps the first record on screen, and what a tile shows of its record.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "services/gui/material/material_item.h"
#include "services/gui/material/material_panel.h"
#include "services/gui/widgets/qcustomize_label.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "tests/services/gui/material/material_fixture.h"
#include "tests/support/test_env.h"

namespace {

// Reads the tiles in the order the grid holds them, so comparing the result checks the order of
// the records on the page as well as which ones are there.
std::vector<std::string> uuids_on(const MaterialPanel& grid) {
  std::vector<std::string> out;
  for (MaterialItem* tile : grid.items()) out.push_back(utf8(tile->record()->uuid));
  return out;
}

// Both ends are included: names("b", 36, 36) is the single name b36. The names match the uuids
// that items() of the fixture gives its records.
std::vector<std::string> names(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Joins the expected runs of two categories that share a page. The left side is taken by value, so
// the caller's list stays as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

using MaterialGrid = Material_Test;

// The tile positions give the steps of the grid: tile 7 is in row 1, column 1, at (138, 132), and
// tile 0 is at (20, 0), so columns are 118 px and rows 132 px apart. Three rows need 396 of the
// 400 px and six columns end at 728 of the 800 px, which makes 18 tiles a page; 37 records fill
// two pages and leave one record for the third.
TEST_F(MaterialGrid, FourHundredByEightHundredHoldsEighteenTilesAndThirtySevenMakeThreePages) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("c1", "C1", items("b", 37))}));
  ASSERT_TRUE(install_center().loadType(EffectBorder));
  MaterialPanel grid;
  grid.resize(800, 400);
  QSignalSpy pages(&grid, &MaterialPanel::notify_page_count);
  grid.load_effects(EffectBorder, L"c1", L"C1");

  EXPECT_EQ(grid.rows(), 3);
  EXPECT_EQ(grid.columns(), 6);
  EXPECT_EQ(grid.pageSize(), 18);
  EXPECT_EQ(grid.pageCount(), 3);
  ASSERT_EQ(pages.size(), 1);
  // The signal carries the page count, the current page and a flag that is true after a load and
  // false after a mere change of page.
  EXPECT_EQ(pages[0], (QList<QVariant>{3, 0, true}));
  ASSERT_EQ(grid.items().size(), 18);
  EXPECT_EQ(grid.items()[7]->pos(), QPoint(138, 132));
  EXPECT_EQ(uuids_on(grid), names("b", 0, 17));

  grid.recv_goto_page(2);
  EXPECT_EQ(pages.last(), (QList<QVariant>{3, 2, false}));
  // Page 2 begins at record 2 * 18 = 36, the last one, and its tile takes the first place of the
  // grid again.
  EXPECT_EQ(uuids_on(grid), names("b", 36, 36));
  EXPECT_EQ(grid.items()[0]->pos(), QPoint(20, 0));
  // Pages outside the list are ignored.
  grid.recv_goto_page(3);
  grid.recv_goto_page(-1);
  // Still the load's signal and the one for page 2: a refused page is not announced either.
  EXPECT_EQ(pages.size(), 2);
  EXPECT_EQ(grid.currentPage(), 2);
  // Only records on the current page have a tile, so a record of page 0 is not found from page 2.
  ASSERT_TRUE(grid.itemFor(L"b36"));
  EXPECT_FALSE(grid.itemFor(L"b0"));
}

TEST_F(MaterialGrid, AllModeRunsThroughTheCategoriesInTurn) {
  // The empty category in the middle must add neither a record nor a gap between its neighbours.
  write_cfg(EffectBorder,
            cfg_file(EffectBorder, {category("1", "A", items("a", 5)), category("2", "Empty", {}),
                                    category("3", "C", items("c", 12))}));
  ASSERT_TRUE(install_center().loadType(EffectBorder));
  MaterialPanel grid;
  grid.resize(500, 264);  // 2 rows of 4
  // Id 0 together with this name selects all mode. The total is 5 + 0 + 12 = 17 records, and with
  // 8 a page that makes three pages.
  grid.load_effects(EffectBorder, L"0", L"全部");
  ASSERT_EQ(grid.pageSize(), 8);
  EXPECT_EQ(grid.total(), 17);
  EXPECT_EQ(grid.pageCount(), 3);
  // Pages are cut from the joined list, not per category: page 0 takes all five records of the
  // first category and three of the last, so page 1 goes on at c3.
  EXPECT_EQ(uuids_on(grid), names("a", 0, 4) + names("c", 0, 2));
  grid.recv_goto_page(1);
  EXPECT_EQ(uuids_on(grid), names("c", 3, 10));
  grid.recv_goto_page(2);
  EXPECT_EQ(uuids_on(grid), names("c", 11, 11));
  // The same id with another name is one category only.
  grid.load_effects(EffectBorder, L"3", L"C");
  EXPECT_EQ(grid.total(), 12);
}

// Three ways to have no page: a category id the type does not have, a type that was never loaded,
// and a grid 100 px high where one row takes 132. In each the page bar must hear nothing.
TEST_F(MaterialGrid, NothingToShowEmitsNothing) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("1", "A", items("a", 5))}));
  ASSERT_TRUE(install_center().loadType(EffectBorder));
  MaterialPanel grid;
  grid.resize(800, 400);
  QSignalSpy pages(&grid, &MaterialPanel::notify_page_count);
  grid.load_effects(EffectBorder, L"9", L"none such");
  grid.load_effects(EffectSound, L"0", L"全部");
  grid.resize(800, 100);
  grid.load_effects(EffectBorder, L"1", L"A");  // too low for a row
  EXPECT_EQ(pages.size(), 0);
  EXPECT_TRUE(grid.items().isEmpty());
}

TEST_F(MaterialGrid, ResizingOnALaterPageKeepsItsFirstRecordOnScreen) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("c1", "C1", items("b", 37))}));
  ASSERT_TRUE(install_center().loadType(EffectBorder));
  MaterialPanel grid;
  grid.resize(800, 400);
  // Qt holds back the resize events of a hidden widget, so the grid must be visible for the later
  // resize to reach it.
  grid.show();
  grid.load_effects(EffectBorder, L"c1", L"C1");
  grid.recv_goto_page(2);
  // Set up after the load and the page change, so that it records only what the resize causes.
  QSignalSpy pages(&grid, &MaterialPanel::notify_page_count);
  grid.resize(500, 264);  // 8 a page: record 36 is on page 4
  pump();
  ASSERT_FALSE(pages.isEmpty());
  // Record 36 was first on the old page, and 36 / 8 = 4 is its new page out of five. That page
  // starts at 4 * 8 = 32, so the record stays on screen but is no longer the first tile. The flag
  // is true because the page count changed with the size.
  EXPECT_EQ(pages.last(), (QList<QVariant>{5, 4, true}));
  EXPECT_EQ(uuids_on(grid), names("b", 32, 36));
}

// Limit 1 gives the login corner mark and limit 3 the subscribe one. The second half changes one
// record in place and checks which of button, mark and loading label the tile shows.
TEST_F(MaterialGrid, TilesShowTheirRecordsState) {
  Json::Value login = items("l", 1)[0];
  login["limit"] = "1";
  login["name"] = "<b>bold</b> & co";
  Json::Value own = items("s", 1)[0];
  own["limit"] = "3";
  own["userinfo"] = "author";
  write_cfg(EffectSound, cfg_file(EffectSound, {category("c", "C", {login, own})}));
  ASSERT_TRUE(install_center().loadType(EffectSound));
  MaterialPanel grid;
  grid.resize(800, 400);
  grid.load_effects(EffectSound, L"c", L"C");
  MaterialItem* tile = grid.itemFor(L"l0");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->cornerPicture(), "res/frame/effectpanel/cornermark_login.png");
  EXPECT_FALSE(tile->cornerMark()->isHidden());
  // A name is text: its markup shows as it is written.
  EXPECT_TRUE(tile->nameLabel()->text().contains("&lt;b&gt;bold&lt;/b&gt; &amp; co"));
  EXPECT_EQ(grid.itemFor(L"s0")->cornerPicture(), "res/frame/effectpanel/cornermark_subscribe.png");

  EffectInfo* record = tile->record();
  const struct {
    bool downloaded, downloading;
    bool button, mark, loading;
  } states[] = {
      {false, false, true, false, false},
      {false, true, false, false, true},
      {true, false, false, true, false},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(std::to_string(s.downloaded) + std::to_string(s.downloading));
    record->downloaded = s.downloaded;
    record->downloading = s.downloading;
    // Setting the flags alone does not repaint the tile; the grid has to be told which record
    // changed.
    grid.update_item(record);
    EXPECT_EQ(!tile->downloadButton()->isHidden(), s.button);
    EXPECT_EQ(!tile->downloadedMark()->isHidden(), s.mark);
    EXPECT_EQ(!tile->loadingLabel()->isHidden(), s.loading);
    EXPECT_EQ(tile->isLoading(), s.loading);
  }
}

TEST_F(MaterialGrid, ClicksOnDownloadedOrDownloadingTilesDoNothing) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("c", "C", items("b", 2))}));
  ASSERT_TRUE(install_center().loadType(EffectBorder));
  MaterialPanel grid;
  grid.resize(800, 400);
  grid.load_effects(EffectBorder, L"c", L"C");
  grid.items()[0]->record()->downloaded = true;
  grid.items()[1]->record()->downloading = true;
  // Calls the handler directly, so the refusal must come from the handler itself and not from a
  // hidden button.
  for (MaterialItem* tile : grid.items()) tile->click_download(false);
  // Neither the login question nor a download job may follow, since a second job would fetch the
  // same item again.
  EXPECT_EQ(asked("user_pl.is-login"), 0u);
  EXPECT_EQ(DataCenterMgr::instance().loadingThread().queuedJobs(), 0u);
}
