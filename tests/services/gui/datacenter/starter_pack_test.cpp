// The starter effect pack the build makes (tools/effectpack), unpacked as
// the basic service unpacks it and loaded by the data centre: every type
// loads, no text of it is refused, every item is whole on disk with the
// digest its catalogue names, inside the effects folder, and the pack
// offers the choice it promises.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "common/zip/zip_utils.h"
#include "services/gui/datacenter/effect_digest.h"
#include "services/gui/datacenter/effect_paths.h"
#include "tests/services/gui/datacenter/datacenter_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using StarterPackCatalogue = Datacenter_Test;

// The files of a record that must be on disk, by the record's kind.
std::vector<const EffectFile*> files_of(const EffectInfo& r) {
  std::vector<const EffectFile*> files;
  if (r.effect_type != EffectMusic) files.push_back(&r.logo);
  switch (r.effect_type) {
    case EffectTheme: {
      const auto& t = static_cast<const ThemeInfo&>(r);
      files.insert(files.end(), {&t.prevideo, &t.postvideo});
      break;
    }
    case EffectMusic: files.push_back(&static_cast<const MusicInfo&>(r).file); break;
    case EffectSubtitle: {
      const auto& s = static_cast<const SubtitleInfo&>(r);
      files.insert(files.end(), {&s.overlay, &s.font});
      break;
    }
    case EffectAnimation:
    case EffectDecoration: files.push_back(&static_cast<const AnimationInfo&>(r).overlay); break;
    case EffectSound: {
      const auto& s = static_cast<const SoundInfo&>(r);
      files.insert(files.end(), {&s.overlay, &s.sound});
      break;
    }
    case EffectBorder: files.push_back(&static_cast<const BorderInfo&>(r).file); break;
    case EffectColor: files.push_back(&static_cast<const FilterInfo&>(r).file); break;
    case EffectTransitions: files.push_back(&static_cast<const TransitionInfo&>(r).file); break;
    default: break;
  }
  return files;
}

TEST_F(StarterPackCatalogue, LoadsInTheDataCentreWithNoFailedTypeAndEveryItemWhole) {
  const fs::path pack = fs::path(ARO_EFFECT_PACK_DIR) / "effects.zip";
  // Every build makes the pack (scripts/setup installs what the builder
  // needs): a missing one is a fault of the build, not a reason to skip.
  ASSERT_TRUE(fs::exists(pack)) << "the build staged no starter pack at " << pack;
  std::vector<std::string> names;
  ASSERT_EQ(bo::utils::unzip_file(pack.string(), root().parent_path().string(), &names, ""), 0);

  aro::test::Log_Capture log;
  center().start();
  ASSERT_TRUE(wait_ui([&] { return effect_.count(1) == 9; }, 30000));
  for (const auto& e : effect_.events) EXPECT_TRUE(e.success) << "type " << e.type;
  EXPECT_EQ(log.lines_with("refused"), 0u);
  EXPECT_EQ(log.lines_with("failed!!!!!"), 0u);

  // The least the pack offers of each type, and its uuids are unique.
  const std::map<int, std::size_t> least = {
      {EffectTheme, 4},     {EffectMusic, 3}, {EffectSubtitle, 4},
      {EffectAnimation, 4}, {EffectSound, 4}, {EffectDecoration, 6},
      {EffectBorder, 6},    {EffectColor, 8}, {EffectTransitions, 45}};
  std::set<std::wstring> uuids;
  std::set<int> fade_ids;
  std::set<std::wstring> subtitle_words;
  const std::wstring effects_root = wide(root());
  for (const auto& [type, wanted] : least) {
    const auto* categories = center().subTabNames(type);
    ASSERT_NE(categories, nullptr) << type;
    std::size_t items = 0;
    for (const EffectCategory& c : *categories) {
      const auto* records = center().effectsByCategoryId(type, c.category_id);
      ASSERT_NE(records, nullptr) << type << " has an empty category";
      for (const EffectInfo* r : *records) {
        ++items;
        EXPECT_TRUE(uuids.insert(r->uuid).second) << utf8(r->uuid);
        EXPECT_EQ(r->limit, 0) << utf8(r->uuid);
        if (type != EffectSubtitle) {
          EXPECT_FALSE(r->name.empty()) << utf8(r->uuid);
        } else {
          // A subtitle's tile is called by its words: each style has words
          // of its own.
          const std::wstring& words = static_cast<const SubtitleInfo*>(r)->text;
          EXPECT_FALSE(words.empty()) << utf8(r->uuid);
          EXPECT_TRUE(subtitle_words.insert(words).second) << utf8(words);
        }
        if (type != EffectMusic) {
          EXPECT_TRUE(r->downloaded) << utf8(r->uuid);
        }
        for (const EffectFile* f : files_of(*r)) {
          EXPECT_TRUE(effect_paths::staysUnder(effects_root, f->path)) << utf8(f->path);
          EXPECT_TRUE(fileMd5Matches(f->path, f->md5)) << utf8(f->path);
          EXPECT_EQ(f->url.rfind(L"http://", 0), 0u) << utf8(f->url);
        }
        if (type == EffectTransitions)
          fade_ids.insert(static_cast<const TransitionInfo*>(r)->fade_id);
      }
    }
    EXPECT_GE(items, wanted) << "type " << type;
  }
  // The subtitles' font goes with its licence text.
  const auto* caption = static_cast<const SubtitleInfo*>((*center().effectsByCategoryId(
      EffectSubtitle, (*center().subTabNames(EffectSubtitle))[0].category_id))[0]);
  const fs::path licence = utf8(caption->font.path) + ".LICENSE.txt";
  EXPECT_NE(aro::test::read_file(licence).find("Apache License"), std::string::npos) << licence;
  // The music panel lists the category named "default".
  EXPECT_NE(center().effects(EffectMusic, L"default"), nullptr);
  EXPECT_EQ(fade_ids.size(), 45u);
  EXPECT_EQ(*fade_ids.begin(), 0);
  EXPECT_EQ(*fade_ids.rbegin(), 44);
  // Each theme names a filter and a border of the pack.
  for (const EffectCategory& c : *center().subTabNames(EffectTheme)) {
    for (const EffectInfo* r : *center().effectsByCategoryId(EffectTheme, c.category_id)) {
      const auto* t = static_cast<const ThemeInfo*>(r);
      ASSERT_NE(center().findByUuid(t->color), nullptr) << utf8(t->uuid);
      EXPECT_EQ(center().findByUuid(t->color)->effect_type, EffectColor);
      ASSERT_NE(center().findByUuid(t->border), nullptr) << utf8(t->uuid);
      EXPECT_EQ(center().findByUuid(t->border)->effect_type, EffectBorder);
      EXPECT_NE(center().findByUuid(t->music), nullptr) << utf8(t->uuid);
    }
  }
  // Every logo was in the pack: nothing was fetched.
  pump(100);
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/aro/material"), 0u);
}

}  // namespace
