// The logo thread: the type on screen first, three attempts in a row, one
// report per logo, and a prompt stop.

#include <gtest/gtest.h>

#include "tests/services/gui/datacenter/datacenter_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

// Queues logo jobs by loading catalogues, then runs the data centre's logo thread against the
// simulated product site and checks what it fetched, reported and left on disk. logos() must come
// before startThreads(), so that the jobs are waiting when the thread begins and the order of
// fetches can be foretold. Reports come back through the event loop, so the tests pump until
// material_ has counted enough of them, then compare with effect_, the site's journal and the
// thumb folder.
class LogoThread : public Datacenter_Test {
 protected:
  // count items of type in one category, each with a served logo named
  // "<type>-<i>.png" (digest md5, or the logo's own when empty).
  void logos(int type, int count, const std::string& md5 = "") {
    std::vector<Json::Value> items;
    for (int i = 0; i < count; ++i) {
      const std::string name = std::to_string(type) + "-" + std::to_string(i) + ".png";
      const std::string bytes = "LOGO " + name;
      Json::Value item(Json::objectValue);
      item["uuid"] = name;
      item["logo"] = file_object(name, serve(name, bytes), md5.empty() ? md5_of(bytes) : md5);
      items.push_back(item);
    }
    // The category id is "c" plus the type, so type 7 gives "c7", which returns in the reports and
    // as a folder under thumb.
    write_cfg(type, cfg_file(type, {category("c" + std::to_string(type), "C", items)}));
    ASSERT_TRUE(center().loadType(type));
  }

  std::vector<std::string> fetched() const {
    std::vector<std::string> names;
    for (const auto& e : journal().find(sitesim::Peer::product, "/aro/material", "GET"))
      names.push_back(e.query_param("name"));
    return names;
  }
};

TEST_F(LogoThread, TheTypeOnScreenIsServedFirst) {
  logos(EffectSubtitle, 3);
  logos(EffectColor, 3);
  // Loading alone queued one job per logo, 3 + 3, with no thread running yet.
  EXPECT_EQ(center().logoThread().queuedJobs(), 6u);
  center().postLogoPriority(EffectColor);
  pump();
  center().startThreads();
  ASSERT_TRUE(wait_ui([&] { return material_.count(3) == 6; }));
  const auto names = fetched();
  ASSERT_EQ(names.size(), 6u);
  // Names begin with the type number, so "7-" is EffectColor: queued second, but fetched first.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(names[i].substr(0, 2), "7-") << i;
  for (int i = 3; i < 6; ++i) EXPECT_EQ(names[i].substr(0, 2), "2-") << i;
  // Each good logo reaches both screens, with the record's type and category.
  pump();
  EXPECT_EQ(effect_.count(3), 6u);
  for (const auto& e : material_.events) {
    EXPECT_TRUE(e.success);
    EXPECT_EQ(e.category_id, L"c" + std::to_wstring(e.type));
  }
  EXPECT_TRUE(fs::exists(at("thumb/color/c7/7-0.png")));
}

TEST_F(LogoThread, WrongDigestIsFetchedThreeTimesAndReportedOnceAsAFailure) {
  logos(EffectBorder, 1, "0123456789ABCDEF0123456789ABCDEF");
  center().startThreads();
  ASSERT_TRUE(wait_ui([&] { return material_.count(3) == 1; }));
  EXPECT_EQ(gets("6-0.png"), 3u);
  // e refers into material_.events, so it is read only before the next report is awaited.
  const auto& e = material_.events.back();
  EXPECT_FALSE(e.success);
  EXPECT_EQ(e.type, EffectBorder);
  EXPECT_EQ(e.category_id, L"c6");
  EXPECT_FALSE(fs::exists(at("thumb/border/c6/6-0.png")));
  pump();
  // A failed logo is reported to material_ alone.
  EXPECT_EQ(effect_.count(3), 0u);
  EXPECT_EQ(e.effect->logo_tries, -1);

  // A later job for the same record has one attempt left.
  center().postLogoJob(new EffectJob{EffectBorder, nullptr, e.effect, L"c6"});
  ASSERT_TRUE(wait_ui([&] { return material_.count(3) == 2; }));
  EXPECT_EQ(gets("6-0.png"), 4u);
}

TEST_F(LogoThread, SuccessAtTheThirdAttemptIsReportedOnce) {
  set_fault(sitesim::Peer::product, "/aro/material", {0, 500, sitesim::Fault_Kind::none, 2});
  logos(EffectAnimation, 2);
  center().startThreads();
  ASSERT_TRUE(wait_ui([&] { return material_.count(3) == 2; }));
  EXPECT_EQ(gets("3-0.png"), 3u);
  // The two faults were used up by the first logo, whose attempts follow one another: 2 failures +
  // 1 success make 3 gets, and this one needs a single get.
  EXPECT_EQ(gets("3-1.png"), 1u);
  pump();
  EXPECT_EQ(effect_.count(3), 2u);
  for (const auto& e : material_.events) EXPECT_TRUE(e.success);
  EXPECT_TRUE(fs::exists(at("thumb/animation/c3/3-0.png")));
}

TEST_F(LogoThread, StopEndsAStalledLogoAtOnce) {
  sim().set_value("material.stall:5-0.png", "20000");
  logos(EffectDecoration, 1);
  center().startThreads();
  // Stopping before the request is out would not test a stalled transfer.
  ASSERT_TRUE(wait_ui([&] { return gets("5-0.png") == 1; }));
  pump(100);
  const auto started = std::chrono::steady_clock::now();
  center().stopThreads();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  pump();
  // A stopped logo is not reported, not even as a failure.
  EXPECT_EQ(material_.count(3), 0u);
  EXPECT_FALSE(fs::exists(at("thumb/decoration/c5/5-0.png")));
}
