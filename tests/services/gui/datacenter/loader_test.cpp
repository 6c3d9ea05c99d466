// The effect loader and the data centre's catalogue: records, paths and
// flags read from each type's configuration file, the version scan, the
// lookups, and damaged files.

#include <gtest/gtest.h>

#include <json/writer.h>

#include "common/effects/effect_config_document.h"
#include "common/text/text_convert.h"
#include "tests/services/gui/datacenter/datacenter_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// One item with every key its type reads; file names are "<key>.bin".
Json::Value full_item(int type, const std::string& uuid) {
  // Numbers are written partly as text and partly as JSON numbers ("limit" is "1", "version" is
  // 3), so a loader that accepts only one of the two forms fails the tests.
  Json::Value item(Json::objectValue);
  item["uuid"] = uuid;
  item["limit"] = "1";
  item["version"] = 3;
  item["name"] = "name-" + uuid;
  const auto file = [&](const char* key) {
    item[key] =
        file_object(std::string(key) + "-" + uuid + ".bin", "http://x/" + std::string(key), "abc");
  };
  if (type != EffectMusic) file("logo");
  // A type without a case here gets the common keys only.
  switch (type) {
    case EffectTheme:
      item["color"] = "c-uuid";
      item["border"] = "b-uuid";
      item["music"] = "m";
      file("prevideo");
      file("postvideo");
      break;
    case EffectMusic:
      item["duration"] = "03:10";
      file("file");
      break;
    case EffectSubtitle:
      item["overlay_w"] = "0.5";
      item["text"] = "hello";
      item["font_size"] = 12.5;
      item["font_color"] = "0xFFFFFF";
      item["duration"] = 4;
      item["userinfo"] = "author";
      file("overlay");
      file("font");
      break;
    case EffectAnimation:
      item["overlay_w"] = 0.25;
      item["motion_x"] = "1.5";
      item["motion_y"] = "-2";
      item["duration"] = "7";
      item["motion_mode_x"] = 1;
      item["motion_mode_y"] = 2;
      item["motion"] = 1;
      item["userinfo"] = "author";
      file("overlay");
      break;
    case EffectSound:
      item["overlay_w"] = 0.5;
      item["duration"] = 9;
      item["userinfo"] = "author";
      file("overlay");
      file("sound");
      break;
    // No motion keys are written for decorations, although they are loaded into the same record
    // struct as animations; the tests expect those fields to stay 0.
    case EffectDecoration:
      item["overlay_w"] = 0.5;
      item["duration"] = 4000;
      file("overlay");
      break;
    case EffectBorder: file("file"); break;
    case EffectColor:
      item["filter_str"] = "hue=s=0";
      file("file");
      break;
    // Transitions name no material file of their own, only the engine's fade id. Their logo entry
    // serves as the material too.
    case EffectTransitions: item["id"] = "12"; break;
  }
  return item;
}

struct Type_Case {
  int type;
  // Material files (relative to the effects folder) that make it downloaded.
  std::vector<std::string> materials;
  // Whether loading must leave one logo job in the queue. Music items have no logo and so leave
  // none.
  bool logo_job;
};

}  // namespace

using EffectLoader = Datacenter_Test;

TEST_F(EffectLoader, EachTypeGivesItsRecordPathsFlagsAndLogoJob) {
  // The paths show where each type keeps its files. Theme clips go under "default", fonts directly
  // under "font", and the rest under the type's name and the category id. The number in a file
  // name is the type's value, so the border row, type 6, uses uuid "u6" and "file-u6.bin".
  const Type_Case cases[] = {
      {EffectTheme,
       {"prevideo/default/prevideo-u0.bin", "postvideo/default/postvideo-u0.bin"},
       true},
      {EffectMusic, {"music/c1/file-u1.bin"}, false},
      {EffectSubtitle, {"subtitle/c1/overlay-u2.bin", "font/font-u2.bin"}, true},
      {EffectAnimation, {"animation/c1/overlay-u3.bin"}, true},
      {EffectSound, {"sound/c1/overlay-u4.bin", "sound/c1/sound-u4.bin"}, true},
      {EffectDecoration, {"decoration/c1/overlay-u5.bin"}, true},
      {EffectBorder, {"border/c1/file-u6.bin"}, true},
      {EffectColor, {"color/c1/file-u7.bin"}, true},
      {EffectTransitions, {"transitions/c1/logo-u8.bin"}, true},
  };
  for (const Type_Case& c : cases) {
    SCOPED_TRACE(effectTypeNameUtf8(c.type));
    const std::string uuid = "u" + std::to_string(c.type);
    write_cfg(c.type, cfg_file(c.type, {category("c1", "Cat", {full_item(c.type, uuid)})}));
    // The flag is set while loading, so the files must exist before loadType(). Their content "x"
    // does not match the digest "abc": at this stage the presence of the files is enough, and the
    // digest matters only to a download job.
    for (const auto& m : c.materials) aro::test::write_file(at(m), "x");
    // A new data centre for each type starts with an empty logo queue, which makes the expected
    // length 1 or 0 and not a running total.
    DataCenterMgr& dc = rebuild();
    ASSERT_TRUE(dc.loadType(c.type));
    const auto* list = dc.effects(c.type, L"Cat");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EffectInfo* r = (*list)[0];
    EXPECT_EQ(dc.findByUuid(bo::common::to_wide(uuid)), r);
    EXPECT_EQ(r->effect_type, c.type);
    EXPECT_EQ(r->category_id, L"c1");
    EXPECT_EQ(r->category_name, L"Cat");
    EXPECT_EQ(r->limit, 1);
    EXPECT_EQ(r->version, 3);
    EXPECT_EQ(r->logo_tries, 2);
    EXPECT_FALSE(r->downloading);
    // The loader never marks music; every other type by its files.
    EXPECT_EQ(r->downloaded.load(), c.type != EffectMusic);
    // The threads are not started in this test, so a queued logo job stays where it can be
    // counted.
    EXPECT_EQ(dc.logoThread().queuedJobs(), c.logo_job ? 1u : 0u);
    const std::string type_name = effectTypeNameUtf8(c.type);
    if (c.type != EffectMusic) {
      EXPECT_EQ(utf8(r->logo.path),
                at("thumb/" + type_name + "/c1/logo-" + uuid + ".bin").string());
      EXPECT_TRUE(fs::is_directory(at("thumb/" + type_name + "/c1")));
    }
    // Themes have no folder under their own type name; their clips are kept under "prevideo" and
    // "postvideo".
    if (c.type != EffectTheme) {
      EXPECT_TRUE(fs::is_directory(at(type_name + "/c1")));
    }
    for (const auto& m : c.materials) fs::remove(at(m));
  }
}

TEST_F(EffectLoader, PerTypeFieldsAreReadAsTheFileWritesThem) {
  write_cfg(EffectSubtitle, cfg_file(EffectSubtitle, {category("c1", "Cat", {full_item(2, "s")})}));
  write_cfg(EffectAnimation,
            cfg_file(EffectAnimation, {category("c1", "Cat", {full_item(3, "a")})}));
  write_cfg(EffectDecoration,
            cfg_file(EffectDecoration, {category("c1", "C", {full_item(5, "d")})}));
  write_cfg(EffectTheme, cfg_file(EffectTheme, {category("t", "T", {full_item(0, "t")})}));
  write_cfg(EffectTransitions,
            cfg_file(EffectTransitions, {category("c1", "C", {full_item(8, "x")})}));
  DataCenterMgr& dc = center();
  // Five types are loaded into one data centre, so the lookups below also show that findByUuid()
  // works across types.
  for (int type : {0, 2, 3, 5, 8}) ASSERT_TRUE(dc.loadType(type)) << type;

  // findByUuid() returns the common base, and the cast is valid only because the loader creates
  // the struct that belongs to the type. Here "0.5" was written as text and 12.5 as a number, and
  // both end up as doubles.
  const auto& s = static_cast<SubtitleInfo&>(*dc.findByUuid(L"s"));
  EXPECT_DOUBLE_EQ(s.overlay_w, 0.5);
  EXPECT_DOUBLE_EQ(s.font_size, 12.5);
  EXPECT_EQ(s.text, L"hello");
  EXPECT_EQ(s.userinfo, L"author");
  EXPECT_TRUE(s.name.empty());  // subtitles have no name key
  EXPECT_EQ(utf8(s.font.path), at("font/font-s.bin").string());
  EXPECT_EQ(s.font.url, L"http://x/font");

  const auto& a = static_cast<AnimationInfo&>(*dc.findByUuid(L"a"));
  EXPECT_DOUBLE_EQ(a.motion_x, 1.5);
  EXPECT_DOUBLE_EQ(a.motion_y, -2);
  EXPECT_EQ(a.duration, 7);
  EXPECT_EQ(a.motion_mode_y, 2);

  // A decoration is an AnimationInfo that differs by its effect_type. Its file has no "motion"
  // key, so the field is 0.
  const auto& d = static_cast<AnimationInfo&>(*dc.findByUuid(L"d"));
  EXPECT_EQ(d.effect_type, EffectDecoration);
  EXPECT_EQ(d.duration, 4000);
  EXPECT_EQ(d.motion, 0);

  const auto& t = static_cast<ThemeInfo&>(*dc.findByUuid(L"t"));
  EXPECT_EQ(t.border, L"b-uuid");
  EXPECT_EQ(utf8(t.prevideo.path), at("prevideo/default/prevideo-t.bin").string());
  // The folders for category "t" are made as well, although the clip paths themselves lead to
  // "default".
  EXPECT_TRUE(fs::is_directory(at("prevideo/t")));
  EXPECT_TRUE(fs::is_directory(at("postvideo/t")));

  const auto& x = static_cast<TransitionInfo&>(*dc.findByUuid(L"x"));
  EXPECT_EQ(x.fade_id, 12);
  // The same picture has two places: the logo path lies under "thumb", while the material path
  // lies under "transitions". The shared address shows that both come from the logo entry.
  EXPECT_EQ(utf8(x.file.path), at("transitions/c1/logo-x.bin").string());
  EXPECT_EQ(x.file.url, x.logo.url);
}

// Surrounding blanks and a leading plus are accepted, but a text that is not a number as a whole
// gives 0 and not its leading digits, so "12abc" is 0 and not 12. An int is not rounded from a
// fraction or an exponent: "1e3" is 0 as an int and 1000 as a double. "0x10" and "nan" are
// refused, although strtod would take both. A value too large for an int gives 0 instead of
// wrapping round.
TEST_F(EffectLoader, NumbersConvertOnlyWhenTheWholeTextIsANumber) {
  const struct {
    const char* text;
    int as_int;
    double as_double;
  } cases[] = {
      {"1.5", 0, 1.5},
      {" 42 ", 42, 42},
      {"+7", 7, 7},
      {"x", 0, 0},
      {"", 0, 0},
      {"1e3", 0, 1000},
      {"-3", -3, -3},
      {"0x10", 0, 0},
      {"nan", 0, 0},
      {"12abc", 0, 0},
      {"99999999999", 0, 99999999999.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configInt(c.text), c.as_int) << c.text;
    EXPECT_DOUBLE_EQ(configDouble(c.text), c.as_double) << c.text;
  }
  // The same digits that are too large for configInt() fit into 64 bits.
  EXPECT_EQ(configInt64("99999999999"), 99999999999LL);

  // In a file: an int written 1.5 (number or text) is 0; a number-valued
  // overlay_w and a text one read alike.
  Json::Value one = full_item(EffectSound, "n1");
  // A JSON number gets no milder treatment than a text: 1.5 is not cut down to 1 but read as 0.
  one["limit"] = 1.5;
  one["overlay_w"] = "0.5";
  Json::Value two = full_item(EffectSound, "n2");
  two["limit"] = "1.5";
  two["overlay_w"] = 0.5;
  two["duration"] = "not a number";
  write_cfg(EffectSound, cfg_file(EffectSound, {category("c", "C", {one, two})}));
  ASSERT_TRUE(center().loadType(EffectSound));
  for (const wchar_t* uuid : {L"n1", L"n2"}) {
    const auto& r = static_cast<SoundInfo&>(*center().findByUuid(uuid));
    EXPECT_EQ(r.limit, 0);
    EXPECT_DOUBLE_EQ(r.overlay_w, 0.5);
  }
  EXPECT_EQ(static_cast<SoundInfo&>(*center().findByUuid(L"n2")).duration, 0);
}

// The first record in file order keeps the uuid, even when the second stands in another category.
// The later one can still be reached through its category's list.
TEST_F(EffectLoader, DuplicateUuidKeepsTheFirstAndBothAreListed) {
  Json::Value first = full_item(EffectBorder, "same");
  first["name"] = "first";
  Json::Value second = full_item(EffectBorder, "same");
  second["name"] = "second";
  // An item with an empty uuid is listed too, which makes category B two items long, but an empty
  // uuid finds nothing.
  Json::Value no_uuid = full_item(EffectBorder, "");
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("a", "A", {first}),
                                                  category("b", "B", {second, no_uuid})}));
  DataCenterMgr& dc = center();
  ASSERT_TRUE(dc.loadType(EffectBorder));
  EXPECT_EQ(dc.findByUuid(L"same")->name, L"first");
  ASSERT_TRUE(dc.effects(EffectBorder, L"B"));
  EXPECT_EQ(dc.effects(EffectBorder, L"B")->size(), 2u);
  EXPECT_EQ(dc.findByUuid(L""), nullptr);
}

TEST_F(EffectLoader, TheVersionScanAndTheLoadReadTheSameValueOfARepeatedKey) {
  // Found by fuzzing: a scan of its own took the first of two top-level
  // values, the loaded document the last.
  write_cfg_text(EffectBorder,
                 R"({"uuid":"1","uuid":"","Nid":"1.5","uuid":"3","borders":[{"category_id":"a",)"
                 R"("category_name":"A","list":[{"uuid":"b"}]}]})");
  // "uuid" stands three times at the top level, as "1", "" and "3". The last one counts, for the
  // scan as well as for the parsed document; if the two differed, the version reported would not
  // be that of the loaded data.
  EXPECT_EQ(center().loader().configVersion(EffectBorder), L"3");
  EffectConfigDocument doc;
  ASSERT_EQ(doc.parse(center().loader().readConfigText(EffectBorder)),
            EffectConfigDocument::Status::ok);
  EXPECT_EQ(doc.text(doc.root(), "uuid"), "3");
}

TEST_F(EffectLoader, CategoriesWithoutItemsAreListedButHaveNoRecords) {
  Json::Value empty_list = category("e", "Empty", {});
  Json::Value no_list(Json::objectValue);
  no_list["category_id"] = "n";
  no_list["category_name"] = "NoList";
  // The order of the tabs follows the file, which is why index 1 below is the category without a
  // list.
  write_cfg(EffectColor, cfg_file(EffectColor, {empty_list, no_list,
                                                category("e", "Second", {full_item(7, "c")})}));
  DataCenterMgr& dc = center();
  ASSERT_TRUE(dc.loadType(EffectColor));
  const auto* tabs = dc.subTabNames(EffectColor);
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->size(), 3u);
  EXPECT_EQ((*tabs)[1].category_id, L"n");
  // A category without records gives a null pointer and not an empty list, just as an unknown one
  // does. Callers have to test the pointer before they use it.
  EXPECT_EQ(dc.effects(EffectColor, L"Empty"), nullptr);
  EXPECT_EQ(dc.effects(EffectColor, L"NoList"), nullptr);
  // Two categories share the id "e": the first one's (empty) list decides.
  EXPECT_EQ(dc.effectsByCategoryId(EffectColor, L"e"), nullptr);
  EXPECT_EQ(dc.effectsByCategoryId(EffectColor, L"zzz"), nullptr);
}

// Nothing is loaded in this test, so every lookup must cope with an empty catalogue. The callers
// get a null pointer or an empty name, and the failed tab lookup leaves a log line with the type's
// number, 9 for EffectSize.
TEST_F(EffectLoader, LookupsOfTypesNotLoadedFailAndSayWhy) {
  aro::test::Log_Capture log;
  DataCenterMgr& dc = center();
  EXPECT_EQ(dc.subTabNames(EffectSize), nullptr);
  EXPECT_EQ(log.lines_with("data center: get sub tab names 9 failed!!!!!!!"), 1u);
  EXPECT_EQ(dc.effects(EffectTheme, L"x"), nullptr);
  EXPECT_EQ(dc.typeName(EffectTheme), L"");
  EXPECT_EQ(dc.findByUuid(L"-1"), nullptr);
  // Types outside the named range give an empty name on both sides, -1 as well as 9; 8 is the last
  // one with a name.
  EXPECT_EQ(effectTypeName(9), L"");
  EXPECT_EQ(effectTypeName(-1), L"");
  EXPECT_EQ(effectTypeName(8), L"transitions");
  EXPECT_EQ(effectTypeName(7), L"color");
  TransitionInfo fresh;
  // -2 marks a transition that no file has filled in. A loaded item without an "id" key gets 0
  // instead, so the two states can be told apart.
  EXPECT_EQ(fresh.fade_id, -2);
  EXPECT_EQ(fresh.logo_tries, 2);
}

// "-1" is kept out of the uuid lookup even when a loaded file really contains such an item. The
// item itself still appears in its category's list.
TEST_F(EffectLoader, UuidMinusOneIsNeverFound) {
  write_cfg(EffectBorder, cfg_file(EffectBorder, {category("a", "A", {full_item(6, "-1")})}));
  ASSERT_TRUE(center().loadType(EffectBorder));
  EXPECT_EQ(center().findByUuid(L"-1"), nullptr);
}

TEST_F(EffectLoader, TransitionsTellTheEngineEveryFadeIdInFileOrder) {
  Json::Value a = full_item(EffectTransitions, "t1");
  a["id"] = 5;
  Json::Value b = full_item(EffectTransitions, "t2");
  // Without its "id" the second item must still be reported, as 0; leaving it out would make the
  // engine's list shorter than the catalogue.
  b.removeMember("id");
  Json::Value c = full_item(EffectTransitions, "t3");
  c["id"] = "9";
  write_cfg(EffectTransitions,
            cfg_file(EffectTransitions, {category("x", "X", {a, b}), category("y", "Y", {c})}));
  ASSERT_TRUE(center().loadType(EffectTransitions));
  EXPECT_EQ(static_cast<TransitionInfo&>(*center().findByUuid(L"t2")).fade_id, 0);
  std::vector<std::wstring> sent;
  for (const auto& call : host_->calls())
    if (call.target == "multimedia.set_available_transitions") sent.push_back(call.payload);
  // The ids of both categories travel in one call, not in one call for each category or item.
  ASSERT_EQ(sent.size(), 1u);
  const std::wstring& p = sent[0];
  // The quotes are part of the search because the ids are sent as texts, and they keep a digit
  // inside another value from matching.
  const auto five = p.find(L"\"5\"");
  const auto zero = p.find(L"\"0\"");
  const auto nine = p.find(L"\"9\"");
  ASSERT_NE(five, std::wstring::npos) << utf8(p);
  EXPECT_LT(five, zero);
  EXPECT_LT(zero, nine);
}

// The version is the top-level "uuid" of a configuration file. "-1" means that no version could be
// read, because the file is absent, does not parse or has no such key. An empty text means that
// the type has no configuration entry at all, as for 9 and 10.
TEST_F(EffectLoader, VersionScanReadsEveryFileButMusicOnce) {
  write_cfg(EffectTheme, cfg_file(EffectTheme, {category("a", "A", {full_item(0, "t")})}, "42"));
  write_cfg(EffectMusic, cfg_file(EffectMusic, {category("a", "A", {full_item(1, "m")})}, "43"));
  write_cfg_text(EffectBorder, "{\"uuid\": 12, \"borders\": [");
  Json::Value no_version = cfg_file(EffectColor, {});
  no_version.removeMember("uuid");
  write_cfg(EffectColor, no_version);
  // Set up before this test first calls center(), so the scan's log line cannot slip past it.
  aro::test::Log_Capture log;
  QEffectLoader& loader = center().loader();
  EXPECT_EQ(loader.configVersion(EffectTheme), L"42");
  // The music file does hold version "43", but the scan leaves music out and reports "-1" for it.
  EXPECT_EQ(loader.configVersion(EffectMusic), L"-1");
  EXPECT_EQ(loader.configVersion(EffectBorder), L"-1");  // does not parse
  EXPECT_EQ(loader.configVersion(EffectColor), L"-1");
  EXPECT_EQ(loader.configVersion(EffectSubtitle), L"-1");  // missing
  EXPECT_EQ(loader.configVersion(EffectSize), L"");
  EXPECT_EQ(loader.configVersion(10), L"");
  // Size 9 covers types 0 to 8, with music among them. A single line after seven queries shows
  // that the files are scanned once and the later answers come from memory.
  EXPECT_EQ(log.lines_with("data center: load confing version success, size = 9"), 1u);
}

// Damaged files: each fails its own type (logged) and never the others.
TEST_F(EffectLoader, DamagedFilesFailTheirTypeOnly) {
  // A file that would load; several of the damaged texts below are made from it by one change
  // each, so that change alone is the reason for the failure.
  Json::Value good =
      cfg_file(EffectBorder, {category("a", "A", {full_item(6, "b1"), full_item(6, "b2")})});
  Json::StreamWriterBuilder builder;
  const std::string text = Json::writeString(builder, good);
  // The byte pairs go in at offset 20: 0xFF and 0xFE never occur in UTF-8, and 0xC0 0xAF is an
  // overlong form of a slash. The 100000 nested arrays would exhaust the stack of a parser that
  // recurses without a limit. The row with kMaxValues commas breaks the limit on values, and the
  // last one is valid JSON that only its trailing blanks make too large. A root key with an empty
  // list counts as a failure too.
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"not json", "hello"},
      {"array at the top", "[" + text + "]"},
      {"not UTF-8", text.substr(0, 20) + "\xff\xfe" + text.substr(20)},
      {"overlong UTF-8", text.substr(0, 20) + "\xc0\xaf" + text.substr(20)},
      {"deeply nested",
       "{\"borders\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"trailing garbage", text + " x"},
      {"more values than any catalogue",
       "{\"borders\":[" + std::string(EffectConfigDocument::kMaxValues, ',') + "]}"},
      {"root key an object", "{\"uuid\":\"1\",\"borders\":{\"a\":1}}"},
      {"root key empty", "{\"uuid\":\"1\",\"borders\":[]}"},
      {"over 10 MiB", text + std::string(EffectConfigDocument::kMaxFileBytes, ' ')},
  };
  // Any shorter piece of the text lacks the closing brace and cannot parse. The size check leaves
  // out cuts that would return the whole, valid text.
  for (std::size_t cut : {1u, 7u, 40u, 100u, 200u})
    if (cut < text.size())
      damaged.push_back({"cut at " + std::to_string(cut), text.substr(0, cut)});
  write_cfg(EffectColor, cfg_file(EffectColor, {category("c", "C", {full_item(7, "c1")})}));
  for (const auto& [label, bytes] : damaged) {
    SCOPED_TRACE(label);
    write_cfg_text(EffectBorder, bytes);
    // A new capture for each row, so exactly one failure line is expected every time and not a
    // growing number.
    aro::test::Log_Capture log;
    DataCenterMgr& dc = rebuild();
    EXPECT_FALSE(dc.loadType(EffectBorder));
    EXPECT_EQ(log.lines_with("data center: load 6 data failed!!!!!"), 1u);
    EXPECT_EQ(dc.subTabNames(EffectBorder), nullptr);
    // Loaded into the same data centre right after the failure, to show that the damaged type
    // leaves the others usable.
    EXPECT_TRUE(dc.loadType(EffectColor));
    EXPECT_TRUE(dc.findByUuid(L"c1"));
  }
}

// Mistyped values inside a good file: the record keeps the defaults.
TEST_F(EffectLoader, MistypedValuesGiveDefaultsAndTheItemStaysListed) {
  // Wrong types stand at three levels: a number in place of a category, a number in place of an
  // item, and fields whose values are arrays, objects, a boolean or null. The document is valid
  // JSON, so loadType() must succeed.
  const char* text = R"({"uuid":"1","sounds":[
      5,
      {"category_id":"c","category_name":"C","list":[
        7,
        {"uuid":["x"],"limit":{"a":1},"overlay_w":true,"name":null,"logo":"not an object",
         "overlay":{"name":5,"url":[],"md5":{}}},
        {"uuid":"ok","list":"not a list"}
      ]},
      {"category_id":{"x":1},"category_name":3,"list":"nope"}
  ]})";
  write_cfg_text(EffectSound, text);
  DataCenterMgr& dc = center();
  ASSERT_TRUE(dc.loadType(EffectSound));
  const auto* tabs = dc.subTabNames(EffectSound);
  ASSERT_TRUE(tabs);
  // The bare 5 and the category with an object for an id are counted as tabs too; entries are not
  // dropped, which keeps positions in line with the file.
  EXPECT_EQ(tabs->size(), 3u);
  const auto* list = dc.effects(EffectSound, L"C");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  // Index 1 because the bare 7 before it became a record with default values.
  const auto& odd = static_cast<SoundInfo&>(*(*list)[1]);
  EXPECT_TRUE(odd.uuid.empty());
  EXPECT_EQ(odd.limit, 0);
  EXPECT_DOUBLE_EQ(odd.overlay_w, 0);
  // A number is taken as text, so the overlay name 5 gives the file name "5". The logo is no
  // object and has an empty name, so its path ends at the folder.
  EXPECT_EQ(utf8(odd.overlay.path), at("sound/c/5").string());
  EXPECT_EQ(utf8(odd.logo.path), at("thumb/sound/c/").string());
  EXPECT_TRUE(dc.findByUuid(L"ok"));
}

// Texts of the pack that could lead out of the effects folder are refused:
// nothing is made, written or removed outside it.
TEST_F(EffectLoader, NamesAndIdsThatLeaveTheFolderAreRefused) {
  // A neighbour of the effects folder, so "../outside/victim" would lead straight to a real file
  // if a name were joined to a path unchecked.
  const fs::path outside = root().parent_path() / "outside";
  fs::create_directories(outside);
  aro::test::write_file(outside / "victim", "keep");
  // The length 3 has to be given for the name with a zero byte; built from the literal alone, the
  // string would end after "a".
  const std::string bad_names[] = {"../outside/victim",    "/etc/passwd", "a/b",
                                   std::string("a\0b", 3), "..",          "."};
  std::vector<Json::Value> items;
  int n = 0;
  for (const auto& name : bad_names) {
    Json::Value item = full_item(EffectBorder, "bad" + std::to_string(n++));
    // The file is really served and its digest is right, so a download that got past the path
    // check would succeed and show up in the journal and on the disk.
    item["file"] = file_object(name, serve("victim", "x"), md5_of("x"));
    item["logo"] = file_object(name, address("victim"), md5_of("x"));
    items.push_back(item);
  }
  std::vector<Json::Value> categories = {category("ok", "Ok", items)};
  for (const std::string& id : {std::string("../outside"), std::string("/tmp"), std::string("x/y"),
                                std::string("a\0b", 3), std::string("..")}) {
    // Each bad category holds an item that is fine in itself, so only the id can be the reason for
    // leaving the category out.
    categories.push_back(category(id, "Bad " + id, {full_item(EffectBorder, "in-" + id)}));
  }
  write_cfg(EffectBorder, cfg_file(EffectBorder, categories));
  aro::test::Log_Capture log;
  DataCenterMgr& dc = center();
  ASSERT_TRUE(dc.loadType(EffectBorder));
  // Five category ids are refused; the bad file names may add lines of their own, so the check
  // sets a lower limit.
  EXPECT_GE(log.lines_with("refused"), 5u);
  // Only the good category is listed; its items have no paths.
  ASSERT_EQ(dc.subTabNames(EffectBorder)->size(), 1u);
  // Unlike a category with a bad id, an item with a bad name stays in the catalogue. It has empty
  // paths, and an empty path must not be taken for a file that is present.
  for (int i = 0; i < n; ++i) {
    EffectInfo* r = dc.findByUuid(L"bad" + std::to_wstring(i));
    ASSERT_TRUE(r);
    EXPECT_TRUE(static_cast<BorderInfo*>(r)->file.path.empty());
    EXPECT_TRUE(r->logo.path.empty());
    EXPECT_FALSE(r->downloaded);
    // A download and a removal of such a record touch nothing.
    r->downloaded = true;
    dc.removeMaterial(EffectBorder, r->uuid);
    // Run directly on the test's thread, without the queue, so the job stays with the test and is
    // deleted here.
    auto* job = new EffectJob{EffectBorder, nullptr, r, L"ok"};
    EXPECT_FALSE(dc.loadingThread().runJob(*job));
    delete job;
  }
  // No logo job is queued for a record whose logo path is empty.
  EXPECT_EQ(dc.logoThread().queuedJobs(), 0u);
  // The simulator serves "x" under this name while the file holds "keep", so the content shows
  // both that it was not removed and that it was not overwritten.
  EXPECT_EQ(aro::test::read_file(outside / "victim"), "keep");
  EXPECT_FALSE(fs::exists(root().parent_path() / "outside" / "x"));
  EXPECT_EQ(gets("victim"), 0u);
  // Only folders inside were made.
  for (const auto& entry : fs::recursive_directory_iterator(root().parent_path())) {
    const std::string p = entry.path().string();
    // rfind() with position 0 matches only at the start, which makes this a prefix test: each
    // entry must lie in the effects folder or in the neighbour made above.
    EXPECT_TRUE(p.rfind(root().string(), 0) == 0 || p.rfind(outside.string(), 0) == 0) << p;
  }
}
