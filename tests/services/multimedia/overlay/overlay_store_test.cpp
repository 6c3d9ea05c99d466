/*
 * Checks OverlayStore, which holds overlays and the border, colour, theme and music effects: what
 * it accepts and refuses, how it finds overlays by point and time, and how it moves, rescales and
 * leaves them out. The fixture gives each test an empty store and a folder with four tiny files to
 * refer to. Durations are seconds in the JSON but microseconds in the store, and places and sizes
 * are fractions of the window. Edits go through a copy of an overlay that is handed back with
 * set_overlay.
 */
#include "services/multimedia/overlay/overlay_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/text/text_convert.h"
#include "services/multimedia/decoder/filter_path.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

// The calls that read JSON take wide text while the paths are narrow strings, so a payload is put
// together narrow and widened once.
std::wstring wide(const std::string& text) {
  std::wstring out;
  bo::common::utf8_to_wide(text, out);
  return out;
}

// A JSON string value (the test paths hold no quotes or backslashes).
std::string q(const std::string& text) { return "\"" + text + "\""; }

// Gives each test its own store, folder and files. The picture and the GIF have the same content,
// so the store can tell them apart only by name.
class OverlayStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.clear();
    dir = aro::test::make_temp_subdir("overlay");
    picture = (dir / "sticker.png").string();
    gif = (dir / "moving.gif").string();
    sound = (dir / "ding.mp3").string();
    font = (dir / "font.ttf").string();
    // One byte is enough, because the store accepts these files without decoding them.
    for (const auto& f : {picture, gif, sound, font}) aro::test::write_file(f, "x");
  }
  void TearDown() override { store.clear(); }

  int add(const std::string& json) { return store.add_overlay(wide(json)); }

  mm::OverlayStore store;
  fs::path dir;
  std::string picture, gif, sound, font;
};

TEST_F(OverlayStoreTest, ReadersAcceptCompleteOverlaysAndRefuseTheRest) {
  const std::string missing = q((dir / "missing.png").string());
  // The kind is 1 for a still picture, 2 for a GIF and 3 for type 510, although that row names a
  // plain picture too. The refused rows have a missing sound or picture, the type 540, or JSON
  // that breaks off before a value; their kind is not looked at.
  struct Case {
    std::string json;
    bool stored;
    int kind;
  } cases[] = {
      {"{\"effect_type\":520,\"overlay_file_name\":" + q(picture) + ",\"duration\":3}", true, 1},
      {"{\"effect_type\":520,\"overlay_file_name\":" + q(gif) + ",\"duration\":3}", true, 2},
      {"{\"effect_type\":550,\"overlay_file_name\":" + q(gif) + "}", true, 2},
      {"{\"effect_type\":530,\"overlay_file_name\":" + q(picture) +
           ",\"sound_file_name\":" + q(sound) + "}",
       true, 1},
      {"{\"effect_type\":510,\"overlay_file_name\":" + q(picture) + ",\"font_name\":" + q(font) +
           ",\"text\":\"hi\"}",
       true, 3},
      {"{\"effect_type\":530,\"overlay_file_name\":" + q(picture) +
           ",\"sound_file_name\":" + missing + "}",
       false, 0},
      {"{\"effect_type\":550,\"overlay_file_name\":" + missing + "}", false, 0},
      {"{\"effect_type\":540,\"overlay_file_name\":" + q(picture) + "}", false, 0},
      {"{\"effect_type\":550,\"overlay_file_name\":", false, 0},
  };
  int last_id = 0;
  int first_id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const int id = add(c.json);
    if (!c.stored) {
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_GT(id, last_id);  // ids grow and are never reused
    last_id = id;
    if (first_id == 0) first_id = id;
    auto o = store.find_overlay(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, c.kind);
    EXPECT_EQ(o->id, id);
  }
  EXPECT_EQ(store.overlays().size(), 5u);
  // Of the five stored rows the one with the sound comes fourth and the subtitle last, with no
  // refused row in between, so the sound's overlay has the id just before last_id.
  auto sticker = store.find_overlay(last_id - 1);
  ASSERT_TRUE(sticker);
  EXPECT_EQ(sticker->sound_file, wide(sound));
  ASSERT_TRUE(store.find_overlay(first_id));
  // The first row's duration of 3 is in seconds, hence 3000000 microseconds.
  EXPECT_EQ(store.find_overlay(first_id)->duration_us, 3000000);
}

TEST_F(OverlayStoreTest, SubtitleFallsBackToTheDefaultFontInTheFontFolder) {
  const std::string json = "{\"effect_type\":510,\"overlay_file_name\":" + q(picture) +
                           ",\"font_name\":" + q((dir / "gone.ttf").string()) + "}";
  const fs::path fallback = fs::path(mm::OverlayStore::font_folder()) / "cuheisong.ttf";
  // The font named in the JSON does not exist, so the result hangs on this file alone. Removing it
  // first makes the add fail; once it is written, the same JSON is accepted.
  fs::remove(fallback);
  EXPECT_EQ(add(json), -1);  // no usable font at all
  aro::test::write_file(fallback, "font");
  const int id = add(json);
  ASSERT_GT(id, 0);
  // The store keeps the font path already escaped for a filter graph, so the expected path is
  // escaped as well.
  EXPECT_EQ(store.find_overlay(id)->font_prepared_path, mm::escape_filter_path(fallback.string()));
  EXPECT_NE(fallback.string().find("/effects/font/"), std::string::npos);
  // The font folder is shared by the process's tests: nothing is left there.
  fs::remove(fallback);
}

TEST_F(OverlayStoreTest, EffectsAreReplacedRemovedAndRefused) {
  const std::string cube = (dir / "look, O'Brien [1].cube").string();
  aro::test::write_file(cube, "LUT_3D_SIZE 2\n");
  const std::string missing = q((dir / "none.cube").string());

  EXPECT_EQ(store.set_color(wide("{\"uuid\":\"c1\",\"file_name\":" + q(cube) +
                                 ",\"filter_str\":\"lut3d=##!!&&\"}")),
            0);
  ASSERT_TRUE(store.color());
  // The marker in filter_str gives way to the escaped path from file_name.
  EXPECT_EQ(store.color()->filter_text, "lut3d=" + mm::escape_filter_path(cube));
  EXPECT_TRUE(store.is_in_use(L"c1"));

  // A refused chain or a missing file leaves no colour filter behind.
  EXPECT_EQ(store.set_color(wide("{\"uuid\":\"c2\",\"filter_str\":\"movie=/etc/passwd\"}")), -1);
  EXPECT_FALSE(store.color());
  // A good filter is set again so that the refusal after it has something to remove. Without this
  // step the next check would pass simply because no colour was there.
  EXPECT_EQ(store.set_color(wide("{\"uuid\":\"c1\",\"file_name\":" + q(cube) +
                                 ",\"filter_str\":\"eq=contrast=1.2\"}")),
            0);
  EXPECT_EQ(store.set_color(wide("{\"uuid\":\"c3\",\"file_name\":" + missing + "}")), -1);
  EXPECT_FALSE(store.color());
  // Again a filter is set first, this time to show that the uuid "-1" removes it. That is a valid
  // request, so it returns 0, unlike the broken JSON after it.
  EXPECT_EQ(store.set_color(wide("{\"uuid\":\"c1\",\"filter_str\":\"eq\"}")), 0);
  EXPECT_EQ(store.set_color(wide("{\"uuid\":\"-1\"}")), 0);
  EXPECT_FALSE(store.color());
  EXPECT_EQ(store.set_color(L"{not json"), -1);

  EXPECT_EQ(store.set_border(wide("{\"uuid\":\"b1\",\"file_name\":" + q(picture) + "}")), 0);
  EXPECT_EQ(store.border()->second_file.prepared_path, mm::escape_filter_path(picture));
  // The border follows the same rule as the colour: a missing file is refused and the border set
  // before it is gone.
  EXPECT_EQ(store.set_border(wide("{\"uuid\":\"b2\",\"file_name\":" + missing + "}")), -1);
  EXPECT_FALSE(store.border());

  EXPECT_EQ(store.set_music(wide("{\"uuid\":\"m1\",\"file_path\":" + q(sound) + "}")), 0);
  ASSERT_TRUE(store.music());
  EXPECT_FALSE(store.is_in_use(L"m1"));  // the music is not compared
  // An empty path takes the music away and counts as success.
  EXPECT_EQ(store.set_music(L"{\"uuid\":\"m1\",\"file_path\":\"\"}"), 0);
  EXPECT_FALSE(store.music());

  // A theme names two files, and one that is missing refuses the whole call even though the other
  // exists.
  EXPECT_EQ(store.set_theme(L"t", L"t1", picture, (dir / "none.mp4").string()), -1);
  EXPECT_EQ(store.set_theme(L"t", L"t1", picture, sound), 0);
  EXPECT_TRUE(store.is_in_use(L"t1"));

  // After a mode change the saved effects come back, the chain checked again.
  mm::Effect colour;
  colour.uuid = L"c9";
  colour.second_file.path = wide(cube);
  colour.source_filter_text = "lut3d=file=##!!&&";
  mm::Effect border;
  border.uuid = L"b9";
  border.second_file.path = wide(picture);
  // The arguments are pointers, border first and colour second. A null border does not mean "leave
  // as it is": the second call below passes one and the border restored here is gone afterwards.
  store.restore_effects(&border, &colour, nullptr);
  ASSERT_TRUE(store.color());
  EXPECT_EQ(store.color()->filter_text, "lut3d=file=" + mm::escape_filter_path(cube));
  EXPECT_TRUE(store.is_in_use(L"b9"));
  // Only the chain is bad now, as the uuid and the file are unchanged. The labels and the
  // semicolon make the check refuse it, so restoring leaves no colour filter.
  colour.source_filter_text = "eq[x];[x]eq";
  store.restore_effects(nullptr, &colour, nullptr);
  EXPECT_FALSE(store.color());
  EXPECT_FALSE(store.border());

  store.clear();
  EXPECT_FALSE(store.theme());
}

TEST_F(OverlayStoreTest, HitTestPrefersTheNewestOverlayAndFollowsMotion) {
  const std::string json = "{\"effect_type\":550,\"overlay_file_name\":" + q(picture) +
                           ",\"duration\":4,\"overlay_w\":0.3}";
  const int first = add(json);
  const int second = add(json);
  // Both overlays last from 1 s to 5 s and cover y 0.1 to 0.4. The first covers x 0.1 to 0.4 and
  // the second x 0.2 to 0.5, so x 0.35 lies in both and x 0.15 only in the first.
  mm::Overlay o = *store.find_overlay(first);
  o.from_us = 1000000;
  o.x = 0.1;
  o.y = 0.1;
  o.width = 0.3;
  o.height = 0.3;
  ASSERT_EQ(store.set_overlay(o), 0);
  o.id = second;
  o.x = 0.2;
  ASSERT_EQ(store.set_overlay(o), 0);

  EXPECT_EQ(store.overlay_at(2000000, 0.35, 0.2)->id, second);  // both contain the point
  EXPECT_EQ(store.overlay_at(2000000, 0.15, 0.2)->id, first);
  EXPECT_EQ(store.overlay_at(5000000, 0.4, 0.4)->id, second);  // the end is included
  // One microsecond after the end, 1000000 + 4000000, the overlay is no longer found.
  EXPECT_FALSE(store.overlay_at(5000001, 0.35, 0.2));
  EXPECT_FALSE(store.overlay_at(2000000, 0.9, 0.9));
  // set_overlay changes stored overlays only; an id it does not know gives -1 and adds nothing.
  o.id = 999;
  EXPECT_EQ(store.set_overlay(o), -1);

  mm::Overlay moving;
  moving.motion = 1;
  moving.motion_x = 0.5;
  moving.from_us = 2000000;
  moving.duration_us = 4000000;
  moving.x = 0.1;
  double x = 0, y = 0;
  // At 4 s the overlay is 2 s into its 4 s, so half of motion_x is added: 0.1 + 0.5 / 2 = 0.35.
  // The height at which it stands does not change.
  mm::overlay_position_at(moving, 4000000, x, y);
  EXPECT_DOUBLE_EQ(x, 0.1 + 0.25);
  EXPECT_DOUBLE_EQ(y, moving.y);
}

TEST_F(OverlayStoreTest, SubtitleEditsKeepTheUsersTextAndStyle) {
  const int id = add("{\"effect_type\":510,\"overlay_file_name\":" + q(picture) +
                     ",\"font_name\":" + q(font) + ",\"font_color\":\"0x00FF00\",\"duration\":2}");
  ASSERT_GT(id, 0);
  // The JSON had no text, so there is no drawtext form yet; the edit below supplies a text and the
  // store derives the form from it.
  EXPECT_TRUE(store.find_overlay(id)->drawtext_form.empty());
  mm::Overlay edit = *store.find_overlay(id);
  edit.text = "a b:c's 100%";
  edit.duration_us = 0;  // zero keeps the stored duration
  // An empty colour works like the zero duration: the stored 0x00FF00 stays. The font size is
  // given, so it replaces the old one.
  edit.font_color.clear();
  edit.font_size = 0.05;
  ASSERT_EQ(store.set_overlay(edit), 0);
  auto o = store.find_overlay(id);
  EXPECT_EQ(o->text, "a b:c's 100%");
  EXPECT_FALSE(o->drawtext_form.empty());
  EXPECT_EQ(o->duration_us, 2000000);
  EXPECT_EQ(o->font_color, "0x00FF00");
  EXPECT_DOUBLE_EQ(o->font_size, 0.05);
}

TEST_F(OverlayStoreTest, DisabledOverlayIsLeftOutOnce) {
  const std::string json =
      "{\"effect_type\":550,\"overlay_file_name\":" + q(picture) + ",\"duration\":3}";
  const int a = add(json);
  const int b = add(json);
  store.disable_overlay(b);
  store.disable_overlay(0);  // ignored
  auto first = store.take_overlays_for_range(0, 10000000);
  // Taking the list uses up the mark on b. The first call returns a alone and the second returns
  // both, so an extra take in between would change the result.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, a);
  EXPECT_EQ(store.take_overlays_for_range(0, 10000000).size(), 2u);
  EXPECT_EQ(store.del_overlay(a), 0);
  EXPECT_EQ(store.del_overlay(a), -1);
}

TEST_F(OverlayStoreTest, ClipTimesRescalingAndStartTimes) {
  // The sticker will be tied to a clip and has a sound; the loose overlay has neither and shows
  // what must stay untouched.
  const int sticker = add("{\"effect_type\":530,\"overlay_file_name\":" + q(picture) +
                          ",\"sound_file_name\":" + q(sound) + ",\"duration\":1}");
  const int loose = add("{\"effect_type\":550,\"overlay_file_name\":" + q(picture) + "}");
  mm::Overlay o = *store.find_overlay(sticker);
  o.clip_id = 77;
  o.clip_offset_us = 500000;
  // This start does not fit the clip's start plus the offset, so the update has to replace it.
  o.from_us = 3000000;
  store.set_overlay(o);
  int placed_id = 0;
  int64_t placed_from = 0;
  // The first callback reports where a clip starts and whether it is known. The second is told the
  // overlay's new start together with its sound file, so the sound can move along. Clip 77 starts
  // at 4000000 and the offset is 500000, which gives 4500000.
  store.update_times_from_clips(
      [](int clip, int64_t& start) {
        start = 4000000;
        return clip == 77;
      },
      [&](int id, const std::wstring& file, int64_t from) {
        placed_id = id;
        placed_from = from;
        EXPECT_EQ(file, wide(sound));
      });
  EXPECT_EQ(store.find_overlay(sticker)->from_us, 4500000);
  EXPECT_EQ(store.find_overlay(sticker)->clip_start_us, 4000000);
  EXPECT_EQ(placed_id, sticker);
  EXPECT_EQ(placed_from, 4500000);
  // This overlay belongs to no clip, so its start stays at 0.
  EXPECT_EQ(store.find_overlay(loose)->from_us, 0);

  // The second argument is taken off the start and the first is added: 4500000 - 1000000 + 100 =
  // 3500100. The loose overlay, which starts at 0, is not in the list.
  EXPECT_EQ(store.overlays_from(100, 1000000), (std::vector<int64_t>{100 + 3500000}));
  // With both arguments 0 the start is written unchanged, as a quoted string.
  EXPECT_NE(store.overlays_from_text(0, 0).find(L"\"from\": \"4500000\""), std::wstring::npos);

  // 16:9 window 1600x900 switching from the full window to a centred 4:3 area.
  mm::Overlay_View view;
  view.window_width = 1600;
  view.window_height = 900;
  view.prev_area_width = 1600;
  view.prev_area_height = 900;
  view.prev_ratio_mode = 1;
  view.area_width = 1200;
  view.area_height = 675;
  view.area_x = 200;
  view.area_y = 112;
  view.ratio_mode = 2;
  o = *store.find_overlay(loose);
  o.x = 0.5;
  o.y = 0.25;
  o.width = 0.4;
  store.set_overlay(o);
  store.rescale_overlays(view);
  auto r = store.find_overlay(loose);
  // The width shrinks with the picture area, from 0.4 to 0.3.
  EXPECT_DOUBLE_EQ(r->width, 0.4 * 1200 / 1600);
  // In pixels the old place is 1600 * 0.5 = 800. Scaled by 1200 / 1600 it becomes 600, and the new
  // area's left edge at 200 brings it back to 800, so x stays 0.5.
  EXPECT_DOUBLE_EQ(r->x, ((1600 * 0.5 - 0) * 1200 + 1600 * 200) / (1600.0 * 1600));
  EXPECT_DOUBLE_EQ(r->y, ((1600 * 0.25 - 0) * 675 + 900 * 112) / (900.0 * 1600));
  view.prev_ratio_mode = 2;  // same mode: nothing changes
  store.rescale_overlays(view);
  EXPECT_DOUBLE_EQ(store.find_overlay(loose)->width, r->width);
}

}  // namespace
