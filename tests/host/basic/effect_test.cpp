// Effect packs: the statuses a query ends with, the version range read by
// version parts, the staged pack and its MD5, and the swap that never
// loses the live "effects" folder.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/fs/dir_tree.h"
#include "host/basic/effect_dl_manager.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/starter_effect_pack.h"

namespace aro::test {
namespace {

using mev::svc::basic::Effect_DL_Manager;
namespace fs = std::filesystem;

class Effects : public Basic_Fixture {
 protected:
  void SetUp() override {
    Basic_Fixture::SetUp();
    fs::remove_all(bo::utils::app_data_folder_utf8() + "/effect_temp");
    fs::remove_all(Effect_DL_Manager::live_folder());
    fs::remove_all(Effect_DL_Manager::live_folder() + "_");
    fs::remove_all(Effect_DL_Manager::live_folder() + ".new");
    Effect_DL_Manager::Timings timings;
    timings.attempt_pause_ms = 1;
    timings.attempts = 2;
    Effect_DL_Manager::instance().set_timings(timings);
    pack_ = make_zip({{"effects/", ""},
                      {"effects/theme/list.json", "{\"themes\":[\"new\"]}"},
                      {"effects/sound/a.mp3", std::string(3000, 's')}});
  }
  void TearDown() override {
    Effect_DL_Manager::instance().set_tree_copier(nullptr);
    Basic_Fixture::TearDown();
  }
  // The result the query sent (-1: none) and the MD5 it carried.
  std::pair<int, std::string> result() {
    auto sent = host_.messages("service-name.gui.download_effect_result");
    if (sent.empty()) return {-1, ""};
    return {static_cast<int>(sent.back().p3), sent.back().bytes};
  }
  static std::string staged() { return Effect_DL_Manager::staged_pack_path(); }
  std::size_t pack_downloads() {
    return journal().count(sitesim::Peer::product, "/onlineconfig/effects.zip");
  }

  std::string pack_;
};

TEST_F(Effects, QueryStatusesFollowTheStrategyAndTheStagedPack) {
  const std::string md5 =
      bo::utils::digest_hex(bo::utils::Digest_Kind::md5, pack_.data(), pack_.size());
  std::string lower = md5;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const struct {
    const char* label;
    std::map<std::string, std::string> values;
    bool stage_first;  // the right pack is already in effect_temp
    bool gui_listed;   // the module list names mev_gui (2.0.1.1200)
    int status;        // -1: no result sent
    std::size_t downloads;
  } cases[] = {
      {"not JSON", {{"effect.reply", "<html>"}}, false, true, 0, 0},
      {"no strategies", {{"effect.reply", "{\"other\":1}"}}, false, true, 0, 0},
      {"staged with its MD5", {}, true, true, 2, 0},
      {"staged, but the reply's MD5 in lower case", {{"effect.md5", lower}}, true, true, 4, 1},
      {"minimum 2.0.1.200 is below 2.0.1.1200", {{"effect.min", "2.0.1.200"}}, false, true, 4, 1},
      {"maximum 2.0.1.999 is below 2.0.1.1200", {{"effect.max", "2.0.1.999"}}, false, true, 3, 0},
      {"minimum above", {{"effect.min", "2.0.2.0"}}, false, true, 3, 0},
      {"no window plug-in listed", {{"effect.min", "9.0.0.0"}}, false, false, 4, 1},
      {"an empty MD5 never checks", {{"effect.md5", ""}}, false, true, -1, 1},
      {"a pack whose MD5 is wrong", {{"effect.md5", std::string(32, 'A')}}, false, true, -1, 1},
  };
  for (const auto& c : cases) {
    sim().reset();
    host_.clear();
    fs::remove_all(bo::utils::app_data_folder_utf8() + "/effect_temp");
    sim().set_value("effect.pack", pack_);
    for (const auto& [k, v] : c.values) sim().set_value(k, v);
    if (c.stage_first) write_file(staged(), pack_);
    if (c.gui_listed) {
      host_.set_modules(
          {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
    } else {
      host_.set_modules({{"Aro", "Aro", Version(2, 0, 1, 1200)}});
    }
    const int query = Effect_DL_Manager::instance().download_effect(false);
    EXPECT_EQ(query, c.status < 0 ? -1 : 0) << c.label;
    const auto [status, sent_md5] = result();
    EXPECT_EQ(status, c.status) << c.label;
    if (c.status > 0) {
      EXPECT_EQ(sent_md5, c.values.count("effect.md5") ? c.values.at("effect.md5") : md5)
          << c.label;
    }
    EXPECT_EQ(pack_downloads(), c.downloads) << c.label;
    if (c.status == 4) {
      EXPECT_EQ(read_file(staged()), pack_) << c.label;
    }
  }
}

TEST_F(Effects, TheSimulatorsStarterPackIsDownloadedCheckedAndUnpackedAndADamagedOneRefused) {
  host_.set_modules(
      {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
  // A damaged transfer never checks: no result, nothing to unpack.
  set_fault(sitesim::Peer::product, "/onlineconfig/effects.zip",
            {0, 0, sitesim::Fault_Kind::truncate_body, -1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(result().first, -1);
  sim().clear_faults();

  if (!sitesim::starter_effect_pack(sim().base(sitesim::Peer::product), sim().work_dir()))
    GTEST_SKIP() << "the build staged no starter pack";
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0);
  const auto [status, md5] = result();
  EXPECT_EQ(status, 4);
  const std::string pack = read_file(staged());
  EXPECT_EQ(md5, bo::utils::digest_hex(bo::utils::Digest_Kind::md5, pack.data(), pack.size()));
  EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(), 0);
  for (const char* type : {"theme", "music", "subtitle", "animation", "sound", "decoration",
                           "border", "color", "transitions"})
    EXPECT_TRUE(
        fs::exists(fs::path(Effect_DL_Manager::live_folder()) / (std::string(type) + ".cfg")))
        << type;
}

TEST_F(Effects, AFailedQueryTellsNobody) {
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {0, 500, sitesim::Fault_Kind::none, -1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  sim().clear_faults();
  sim().set_value("effect.reply", " ");
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {0, 0, sitesim::Fault_Kind::truncate_body, -1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(result().first, -1);
}

TEST_F(Effects, UnpackSwapsTheNewTreeIn) {
  write_file(fs::path(Effect_DL_Manager::live_folder()) / "theme" / "list.json", "old");
  write_file(fs::path(Effect_DL_Manager::live_folder()) / "stale.txt", "old");
  write_file(staged(), pack_);
  EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(), 0);
  EXPECT_EQ(result().first, 100);
  EXPECT_EQ(host_.messages("service-name.gui.download_effect_result").back().p4, 0);
  const fs::path live = Effect_DL_Manager::live_folder();
  EXPECT_EQ(read_file(live / "theme" / "list.json"), "{\"themes\":[\"new\"]}");
  EXPECT_FALSE(fs::exists(live / "stale.txt"));
  EXPECT_FALSE(fs::exists(live.string() + "_"));
  EXPECT_FALSE(fs::exists(live.string() + ".new"));
  EXPECT_FALSE(fs::exists(bo::utils::app_data_folder_utf8() + "/effect_temp/effects"));
  EXPECT_TRUE(fs::exists(staged())) << "the staged archive stays";
}

TEST_F(Effects, UnpacksAndQueriesAtOnceAreTakenOneAtATime) {
  // The window plug-in may ask for an unpack while the worker's query
  // downloads into the same staging folder; without the work lock they
  // would copy, remove and rename the same trees at once.
  sim().set_value("effect.pack", pack_);
  sim().set_value("effect.min", "2.0.1.200");
  host_.set_modules(
      {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
  write_file(staged(), pack_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(), 0);
    });
  }
  threads.emplace_back([] { Effect_DL_Manager::instance().download_effect(false); });
  for (auto& thread : threads) thread.join();
  const fs::path live = Effect_DL_Manager::live_folder();
  EXPECT_EQ(read_file(live / "theme" / "list.json"), "{\"themes\":[\"new\"]}");
  EXPECT_EQ(read_file(live / "sound" / "a.mp3"), std::string(3000, 's'));
  EXPECT_FALSE(fs::exists(live.string() + "_"));
  EXPECT_FALSE(fs::exists(live.string() + ".new"));
  EXPECT_FALSE(fs::exists(bo::utils::app_data_folder_utf8() + "/effect_temp/effects"));
  EXPECT_EQ(read_file(staged()), pack_);
  EXPECT_EQ(host_.messages("service-name.gui.download_effect_result").size(), 10u);
}

TEST_F(Effects, WhateverFailsTheLiveEffectsStay) {
  const struct {
    const char* label;
    std::string archive;
    bool copy_fails;
  } cases[] = {
      {"the copy fails half-way", pack_, true},
      {"an archive without entries", make_zip({}), false},
      {"an entry leaving the folder",
       make_zip({{"effects/a.json", "x"}, {"../../escape.txt", "x"}}), false},
      {"no archive at all", "", false},
  };
  for (const auto& c : cases) {
    host_.clear();
    const fs::path live = Effect_DL_Manager::live_folder();
    fs::remove_all(live);
    write_file(live / "theme" / "list.json", "old");
    fs::remove(staged());
    if (!c.archive.empty()) write_file(staged(), c.archive);
    Effect_DL_Manager::instance().set_tree_copier(
        [&c](const std::string& from, const std::string& to) {
          if (!c.copy_fails) return bo::utils::dir_copy_tree(from, to);
          write_file(fs::path(to) / "partial.json", "half");
          return -1;
        });
    EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(), 0) << c.label;
    EXPECT_EQ(result().first, 100) << c.label << ": the unpack step ran";
    EXPECT_EQ(read_file(live / "theme" / "list.json"), "old") << c.label;
    EXPECT_FALSE(fs::exists(live / "partial.json")) << c.label;
    EXPECT_FALSE(fs::exists(live.string() + ".new")) << c.label;
    EXPECT_FALSE(fs::exists(temp_dir() / "escape.txt")) << c.label;
  }
}

TEST_F(Effects, AnInterruptedSwapIsRecoveredFirst) {
  // A crash between the two renames left only "effects_".
  const fs::path live = Effect_DL_Manager::live_folder();
  write_file(fs::path(live.string() + "_") / "theme" / "list.json", "old");
  write_file(fs::path(live.string() + ".new") / "junk", "x");
  Effect_DL_Manager::instance().set_tree_copier(
      [](const std::string&, const std::string&) { return -1; });
  write_file(staged(), pack_);
  Effect_DL_Manager::instance().unzip_effect();
  EXPECT_EQ(read_file(live / "theme" / "list.json"), "old");
  EXPECT_FALSE(fs::exists(live.string() + "_"));
  EXPECT_FALSE(fs::exists(live.string() + ".new"));
}

}  // namespace
}  // namespace aro::test
