// Start-up, stop and the catalogue's changes: the thread manager, the
// loaded events of the first run, idempotent starts, removals.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/gui/datacenter/thread_manager.h"
#include "tests/services/gui/datacenter/datacenter_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The key of each pair is the item's field, such as "logo" or "file", and the second part becomes
// the name inside that field's file object. All files get the same url and md5, so in these tests
// only the names tell them apart.
Json::Value item_with(const std::string& uuid,
                      std::initializer_list<std::pair<const char*, std::string>> files) {
  Json::Value item(Json::objectValue);
  item["uuid"] = uuid;
  for (const auto& [key, name] : files) item[key] = file_object(name, "http://127.0.0.1:1/x", "00");
  return item;
}

}  // namespace

using DataCentre = Datacenter_Test;

// No cfg file is written before the start, so each of the nine types has to report a failure with
// a null effect instead of staying silent.
TEST_F(DataCentre, WithoutAPackEveryTypeStillReportsItsFailedLoad) {
  aro::test::Log_Capture log;
  center().start();
  ASSERT_TRUE(wait_ui([&] { return effect_.count(1) == 9; }));
  // The wait ends as soon as nine events are in. Pumping once more lets a surplus event arrive,
  // which the exact size check below would then catch.
  pump();
  EXPECT_EQ(effect_.events.size(), 9u);
  EXPECT_TRUE(material_.events.empty());
  // Using the type as the index also pins the order: event 0 is for type 0, event 8 for type 8.
  for (int type = 0; type < 9; ++type) {
    EXPECT_EQ(effect_.events[type].type, type);
    EXPECT_FALSE(effect_.events[type].success);
    EXPECT_EQ(effect_.events[type].effect, nullptr);
  }
  EXPECT_EQ(log.lines_with("data center: add cofig file to queue"), 9u);
  EXPECT_EQ(log.lines_with("data center: config version = -1"), 9u);
}

// Only the border type has a cfg file, so one run shows both outcomes: border succeeds and theme
// fails.
TEST_F(DataCentre, LoadedTypesReportSuccessAndASecondStartChangesNothing) {
  write_cfg(EffectBorder,
            cfg_file(EffectBorder, {category("b", "B", {item_with("b1", {{"file", "f"}})})}));
  center().start();
  // This start comes right behind the first, perhaps while types are still loading; the one after
  // the wait comes when all nine have reported. Neither may add an event, so the count stays at 9.
  center().start();
  ASSERT_TRUE(wait_ui([&] { return effect_.count(1) == 9; }));
  center().start();
  pump(100);
  EXPECT_EQ(effect_.count(1), 9u);
  EXPECT_TRUE(effect_.events[EffectBorder].success);
  EXPECT_FALSE(effect_.events[EffectTheme].success);
  // The first run keeps every type but music; nothing was queued twice.
  EXPECT_EQ(center().loadingThread().configJobCount(), 8u);
  // A type that is already loaded is refused, and its category still holds one item, not two.
  EXPECT_FALSE(center().loadType(EffectBorder));
  EXPECT_EQ(center().effects(EffectBorder, L"B")->size(), 1u);
}

TEST_F(DataCentre, ThreadManagerStartsOffTheUiThreadAndStopsEverything) {
  auto own = std::make_unique<DataCenterMgr>(DataCenterOptions{wide(root()), 5, 1, 5000, 10});
  // The pointer is taken before the move, because own is null afterwards.
  DataCenterMgr* dc = own.get();
  DataCenterMgr::install(std::move(own));
  {
    ThreadManager manager;
    manager.start();
    manager.start();
    ASSERT_TRUE(wait_ui([&] { return effect_.count(1) == 9; }));
    EXPECT_TRUE(dc->loadingThread().isRunning());
    // When this returns, both the loading thread and the logo thread must have ended.
    manager.wait_data_center();
    EXPECT_FALSE(dc->loadingThread().isRunning());
    EXPECT_FALSE(dc->logoThread().isRunning());
    // Stopped for good: a late start does nothing.
    manager.start();
    pump(50);
    EXPECT_FALSE(dc->loadingThread().isRunning());
  }
  pump(20);
  // Still nine: neither the repeated start nor the late one made the types report again.
  EXPECT_EQ(effect_.count(1), 9u);
  DataCenterMgr::install(nullptr);
}

// Here wait_data_center is not called, so the manager's destructor alone has to end the loading
// thread. The installed centre outlives the manager and can still be asked afterwards.
TEST_F(DataCentre, ManagerDestroyedWhileRunningStopsAndJoins) {
  DataCenterMgr::install(
      std::make_unique<DataCenterMgr>(DataCenterOptions{wide(root()), 5, 1, 5000, 10}));
  {
    ThreadManager manager;
    manager.start();
    ASSERT_TRUE(wait_ui([&] { return effect_.count(1) == 9; }));
  }
  EXPECT_FALSE(DataCenterMgr::instance().loadingThread().isRunning());
  DataCenterMgr::install(nullptr);
}

// Lookups on the UI thread while the loading thread publishes types: each
// type appears whole (ThreadSanitizer checks the rest).
TEST_F(DataCentre, TypesAppearWholeWhileTheUiLooksThemUp) {
  // Type 1 is left out and gets no cfg file. It still reports its failed load, so the count below
  // reaches 9 all the same.
  for (int type : {0, 2, 3, 4, 5, 6, 7, 8}) {
    std::vector<Json::Value> categories;
    for (int c = 0; c < 20; ++c) {
      std::vector<Json::Value> items;
      // Names are type-category-item, each part counted from 0, so "8-19-19" is the last item of
      // the last type. Each type written has 20 categories of 20 items, 400 in all.
      for (int i = 0; i < 20; ++i)
        items.push_back(
            item_with(std::to_string(type) + "-" + std::to_string(c) + "-" + std::to_string(i),
                      {{"logo", "l.png"}}));
      categories.push_back(category("c" + std::to_string(c), "C" + std::to_string(c), items));
    }
    write_cfg(type, cfg_file(type, categories));
  }
  // This must come before rebuild(), which applies the change. 1000000 ms is over 16 minutes, far
  // longer than the test should take, in place of the fixture's 1 ms.
  set_options([](DataCenterOptions& o) { o.logo_turn_ms = 1000000; });
  DataCenterMgr& dc = rebuild();
  dc.start();
  std::size_t seen = 0;
  // The condition given to wait_ui is true at once, so each round handles the pending events and
  // goes straight on to the lookups, without sleeping.
  while (effect_.count(1) < 9 && wait_ui([] { return true; })) {
    for (int type = 0; type < 9; ++type) {
      const auto* tabs = dc.subTabNames(type);
      // Null means that the type is not published yet, or is type 1, which has no file. Once tabs
      // are there, all 20 categories and their items must be too.
      if (!tabs) continue;
      EXPECT_EQ(tabs->size(), 20u);
      for (const auto& c : *tabs) {
        const auto* list = dc.effects(type, c.category_name);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), 20u);
        seen += list->size();
      }
    }
  }
  // Guards against a loop that ended without having looked at a single list.
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(dc.findByUuid(L"8-19-19"));
}

TEST_F(DataCentre, RemovingAMaterialDeletesItsFilesByType) {
  const struct {
    int type;
    std::vector<std::pair<const char*, std::string>> files;  // key, path under the folder
    // Paths from files that must survive the removal: the subtitle's font and the music file.
    std::vector<std::string> kept;
  } cases[] = {
      {EffectSubtitle,
       {{"logo", "thumb/subtitle/c/l"}, {"overlay", "subtitle/c/o"}, {"font", "font/f"}},
       {"font/f"}},
      {EffectSound,
       {{"logo", "thumb/sound/c/l"}, {"overlay", "sound/c/o"}, {"sound", "sound/c/s"}},
       {}},
      {EffectDecoration, {{"logo", "thumb/decoration/c/l"}, {"overlay", "decoration/c/o"}}, {}},
      {EffectColor, {{"logo", "thumb/color/c/l"}, {"file", "color/c/f"}}, {}},
      {EffectTransitions, {{"logo", "thumb/transitions/c/l"}}, {}},
      {EffectMusic, {{"file", "music/c/f"}}, {"music/c/f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(effectTypeNameUtf8(c.type));
    // The vector in the case can't be passed as an initializer list, so the item starts without
    // files and the loop below adds them.
    std::initializer_list<std::pair<const char*, std::string>> none = {};
    Json::Value item = item_with("r", none);
    for (const auto& [key, path] : c.files) {
      // The catalogue holds only the last part of the path: "subtitle/c/o" is stored as "o", and
      // the "c" in the middle is the id of the category written below.
      const std::string name = fs::path(path).filename().string();
      item[key] = file_object(name, "http://127.0.0.1:1/x", "00");
      aro::test::write_file(at(path), "x");
    }
    // This file is not in the case's table, yet it has to go with the transition. It shares the
    // name "l" with the logo.
    if (c.type == EffectTransitions) aro::test::write_file(at("transitions/c/l"), "x");
    write_cfg(c.type, cfg_file(c.type, {category("c", "C", {item})}));
    DataCenterMgr& dc = rebuild();
    ASSERT_TRUE(dc.loadType(c.type));
    dc.removeMaterial(c.type, L"r");
    // The item stays in the catalogue and is only marked as not downloaded, even for music, whose
    // file remains on disk.
    EXPECT_FALSE(dc.findByUuid(L"r")->downloaded);
    for (const auto& [key, path] : c.files) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), path) != c.kept.end();
      EXPECT_EQ(fs::exists(at(path)), kept) << path;
    }
    EXPECT_FALSE(fs::exists(at("transitions/c/l")));
    // Removal takes the files but leaves the thumb folder itself.
    EXPECT_TRUE(fs::is_directory(at("thumb")));
    dc.removeMaterial(c.type, L"not there");
  }
}

// A theme's border and filter go with it only when no other downloaded
// theme names them.
TEST_F(DataCentre, ThemeRemovalKeepsWhatAnotherDownloadedThemeUses) {
  // A theme names its border and colour by uuid, as plain strings, while its two videos are file
  // objects.
  auto theme = [](const std::string& uuid, const std::string& border, const std::string& color) {
    Json::Value t = item_with(uuid, {{"prevideo", uuid + "-pre"}, {"postvideo", uuid + "-post"}});
    t["border"] = border;
    t["color"] = color;
    return t;
  };
  write_cfg(
      EffectTheme,
      cfg_file(EffectTheme, {category("t", "T", {theme("t1", "b", "c"), theme("t2", "b", "c2")})}));
  write_cfg(EffectBorder,
            cfg_file(EffectBorder, {category("b", "B", {item_with("b", {{"file", "b.png"}})})}));
  write_cfg(EffectColor,
            cfg_file(EffectColor, {category("c", "C",
                                            {item_with("c", {{"file", "c.png"}}),
                                             item_with("c2", {{"file", "c2.png"}})})}));
  // Theme files lie under "default", not under the category id "t"; border and colour files lie
  // under their category id, as in "border/b/b.png".
  for (const char* f :
       {"prevideo/default/t1-pre", "postvideo/default/t1-post", "prevideo/default/t2-pre",
        "postvideo/default/t2-post", "border/b/b.png", "color/c/c.png", "color/c/c2.png"})
    aro::test::write_file(at(f), "x");
  DataCenterMgr& dc = center();
  for (int type : {EffectTheme, EffectBorder, EffectColor}) ASSERT_TRUE(dc.loadType(type));
  // If t2 did not count as downloaded, it would not hold on to the shared border, and the checks
  // after the first removal would mean nothing.
  ASSERT_TRUE(dc.findByUuid(L"t2")->downloaded);

  dc.removeMaterial(EffectTheme, L"t1");
  EXPECT_FALSE(fs::exists(at("prevideo/default/t1-pre")));
  EXPECT_TRUE(fs::exists(at("border/b/b.png")));  // t2 names it
  EXPECT_TRUE(dc.findByUuid(L"b")->downloaded);
  EXPECT_FALSE(fs::exists(at("color/c/c.png")));  // only t1 named it
  EXPECT_TRUE(fs::exists(at("color/c/c2.png")));

  // Now no downloaded theme names b or c2, so both files go.
  dc.removeMaterial(EffectTheme, L"t2");
  EXPECT_FALSE(fs::exists(at("border/b/b.png")));
  EXPECT_FALSE(fs::exists(at("color/c/c2.png")));
}
