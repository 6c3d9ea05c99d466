/*
 * Drives Store_Engine_Overlays, which passes an engine's overlay requests on to an OverlayStore,
 * and checks the results on both sides. One overlay is followed through its life: added, changed,
 * found by point and time, moved with its clip, rescaled, left out once and removed. The steps
 * build on each other, so the numbers expected late in the test come from values set early on.
 */
#include "services/multimedia/overlay/engine_overlays.h"

#include <gtest/gtest.h>

#include "common/text/text_convert.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;

namespace {

std::wstring wide(const std::string& text) {
  std::wstring out;
  bo::common::utf8_to_wide(text, out);
  return out;
}

TEST(StoreEngineOverlays, RequestsReachTheStore) {
  mm::OverlayStore store;
  mm::Overlay_View view;
  // The lambda captures the view by reference, so the fields filled in further down reach rescale
  // without building this object again.
  mm::Store_Engine_Overlays overlays(store, [&] { return view; });
  const auto dir = aro::test::make_temp_subdir("engine_overlays");
  const std::string picture = (dir / "p.png").string();
  const std::string font = (dir / "f.ttf").string();
  aro::test::write_file(picture, "x");
  aro::test::write_file(font, "x");

  EXPECT_EQ(overlays.set_global_effect(L"border",
                                       wide("{\"uuid\":\"b\",\"file_name\":\"" + picture + "\"}")),
            0);
  EXPECT_EQ(overlays.set_global_effect(L"color", L"{\"uuid\":\"c\",\"filter_str\":\"eq\"}"), 0);
  // Border and color can be set by name, but "size" is refused although its JSON is well formed.
  EXPECT_EQ(overlays.set_global_effect(L"size", L"{}"), -1);
  EXPECT_EQ(overlays.effect_uuid(L"border"), L"b");
  EXPECT_EQ(overlays.effect_uuid(L"color"), L"c");
  EXPECT_EQ(overlays.effect_uuid(L"theme"), L"");

  const int id = overlays.add(wide("{\"effect_type\":510,\"uuid\":\"s\",\"overlay_file_name\":\"" +
                                   picture + "\",\"font_name\":\"" + font + "\",\"duration\":2}"));
  ASSERT_GT(id, 0);
  mm::Overlay_Place place;
  // The overlay starts at 5 s, which is 1 s into clip 9, so the clip must start at 5000000 -
  // 1000000 = 4000000, the clip_start_us expected below.
  place.position_us = 5000000;
  place.clip_id = 9;
  place.offset_us = 1000000;
  mm::Overlay_Change change;
  change.id = id;
  change.effect_type = 0;  // read as a subtitle
  change.duration_us = 3000000;
  change.text = L"Hello, \u00e9";
  change.font_color = L"0x00FF00";
  change.font_size = 0.04;
  change.overlay_w = 0.5;
  change.overlay_h = 0.2;
  change.overlay_x = 0.1;
  change.overlay_y = 0.3;
  ASSERT_EQ(overlays.change(change, place), 0);
  mm::Overlay_Place found;
  ASSERT_TRUE(overlays.find(id, found));
  EXPECT_EQ(found.position_us, 5000000);
  EXPECT_EQ(found.clip_id, 9);
  EXPECT_EQ(found.offset_us, 1000000);
  EXPECT_EQ(store.find_overlay(id)->clip_start_us, 4000000);
  EXPECT_EQ(store.find_overlay(id)->duration_us, 3000000);
  EXPECT_EQ(store.find_overlay(id)->text, "Hello, \xc3\xa9");

  mm::Overlay_Hit hit;
  // The overlay now lasts from 5 s to 8 s and covers x 0.1 to 0.6 and y 0.3 to 0.5. The point lies
  // inside at 6 s; at 9 s the same point finds nothing.
  ASSERT_TRUE(overlays.hit(6000000, 0.2, 0.35, hit));
  EXPECT_EQ(hit.id, id);
  // The type given at the add is kept, although the change carried 0.
  EXPECT_EQ(hit.effect_type, 510);
  EXPECT_EQ(hit.from_us, 5000000);
  EXPECT_EQ(hit.text, L"Hello, \u00e9");
  EXPECT_EQ(hit.font_color, L"0x00FF00");
  EXPECT_EQ(hit.font_file, wide(font));
  EXPECT_DOUBLE_EQ(hit.overlay_w, 0.5);
  EXPECT_FALSE(overlays.hit(9000000, 0.2, 0.35, hit));

  // Clip 9 moves to 7 s and the overlay keeps its offset of 1 s, so it starts at 8000000.
  overlays.follow_clips({{9, 7000000}});
  EXPECT_EQ(store.find_overlay(id)->from_us, 8000000);
  EXPECT_EQ(overlays.places().size(), 1u);
  EXPECT_TRUE(overlays.is_effect_in_use(L"s"));

  // The picture area shrinks from 100 to 50 across, so the overlay's width halves from 0.5 to
  // 0.25. The two ratio modes must differ, as equal ones leave overlays unchanged.
  view.prev_ratio_mode = 1;
  view.ratio_mode = 2;
  view.window_width = 100;
  view.prev_area_width = 100;
  view.prev_area_height = 56;
  view.area_width = 50;
  view.area_height = 28;
  overlays.rescale();
  EXPECT_DOUBLE_EQ(store.find_overlay(id)->width, 0.25);

  const mm::Effect_Usage usage = store.effect_usage();
  EXPECT_EQ(usage.border_uuid, std::optional<std::wstring>(L"b"));
  EXPECT_EQ(usage.color_uuid, std::optional<std::wstring>(L"c"));
  // No theme was set, so its uuid is absent rather than empty.
  EXPECT_FALSE(usage.theme_uuid);
  ASSERT_EQ(usage.overlays.size(), 1u);
  EXPECT_EQ(usage.overlays[0].uuid, L"s");
  EXPECT_EQ(usage.overlays[0].effect_type, 510);

  // Disabling hides the overlay from the next take but leaves it stored, which is why the first
  // remove succeeds.
  overlays.disable_once(id);
  EXPECT_TRUE(store.take_overlays_for_range(0, 20000000).empty());
  EXPECT_EQ(overlays.remove(id), 0);
  EXPECT_EQ(overlays.remove(id), -1);
  overlays.clear();
  EXPECT_EQ(overlays.effect_uuid(L"border"), L"");
}

}  // namespace
