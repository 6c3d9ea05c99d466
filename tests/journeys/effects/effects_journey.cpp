// Effects as a person meets them on a fresh home: the starter effect pack
// arrives from the product's server by itself, every effect panel shows its
// tiles, and what is chosen there shows (and sounds) in the saved file,
// compared with the same project saved without effects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;

// The pack comes a few seconds after the first show (download, check,
// unpack, load); a loaded machine may take longer.
constexpr milliseconds kPackWait{60000};
constexpr milliseconds kSaveWait{120000};

// The starter pack's bell sticker ("叮咚") opens on this tone, and its
// first music track ("晨光") holds this one throughout
// (tools/effectpack/synth.h).
constexpr double kDingHz = 659.3;
constexpr double kMorningLightHz = 261.6;

// Share of a picture's pixels that pass test.
template <class Test>
double share(const Picture& p, Test test) {
  if (p.width == 0 || p.height == 0) return 0;
  std::size_t hits = 0;
  for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    hits += test(p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]) ? 1 : 0;
  return static_cast<double>(hits) / (static_cast<double>(p.width) * p.height);
}

int chroma(int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}); }

// The median colourfulness of a picture: 0 for a grey one.
int median_chroma(const Picture& p) {
  std::vector<int> values;
  for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    values.push_back(chroma(p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]));
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double mean_difference(const Picture& a, const Picture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / a.rgb.size();
}

double luma(const Colour& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

class EffectsJourney : public Journey {
 protected:
  // The effect tab of that place in the side bar (only the tabs the
  // screen offers are shown).
  void open_tab(int place) {
    app().click("class=QMainEffectTab/class=QCustomizePushButton&nth=" + std::to_string(place));
  }

  // Waits until the open panel shows at least `least` tiles of that kind.
  void wait_tiles(const std::string& tile, std::size_t least = 2) {
    app().wait_until(
        "the panel shows " + std::to_string(least) + " tiles (" + tile + ")",
        [&] { return app().find_all("class=QEffectContainer/" + tile).size() >= least; },
        kPackWait);
  }

  // Saves the project under `name` with the save dialog and goes back to
  // editing; the saved file.
  fs::path save(const std::string& name) {
    app().click("btnSave_QContainer");
    app().type_into("class=QPhotoSaveWnd/class=CustomizeLineEdit&nth=0", name);
    app().click("btnOK_buttom");
    app().wait_shown("btnEditAgain_QMvSaveCompletedWnd", kSaveWait);
    app().click("btnEditAgain_QMvSaveCompletedWnd");
    app().wait_gone("class=QMvSaveCompletedWnd");
    for (const auto& entry : fs::recursive_directory_iterator(app().home() / "Documents"))
      if (entry.path().filename() == name + ".mp4") return entry.path();
    throw Journey_Error("no " + name + ".mp4 below " + (app().home() / "Documents").string());
  }

  // Places the overlay of the first tile of the open panel (at the box's
  // own place) and finishes it.
  void place_first_overlay() {
    app().click("class=QEffectContainer/class=QEffectSubtitleWnd&nth=0");
    app().click("class=QSubtitleOperationPanel/text=完成");
    app().wait_gone("class=QSubtitleOperationPanel");
  }
};

TEST_F(EffectsJourney, EveryEffectChosenForAClipShowsInItsSavedFile) {
  aro::test::Clip_Spec spec;
  spec.width = 640;
  spec.height = 360;
  spec.duration_s = 3;
  const fs::path clip = media().clip("clip.mp4", spec);
  app().click("QNavigationWnd_btnEmbelishVideo");
  app().click("embelishvide_add_Qinitialise");
  app().choose_files({clip});

  // The embellish screen's tabs: theme, music, subtitle, animation, sound,
  // decoration, border, filter (and the picture size, which needs no pack).
  const struct {
    int place;
    const char* tile;
  } panels[] = {{0, "class=QThemeWnd"},          {2, "class=QEffectSubtitleWnd"},
                {3, "class=QEffectSubtitleWnd"}, {4, "class=QEffectSubtitleWnd"},
                {5, "class=QEffectSubtitleWnd"}, {6, "class=QEffectBorder"},
                {7, "class=QEffectFilterWnd"}};
  for (const auto& p : panels) {
    SCOPED_TRACE(p.place);
    open_tab(p.place);
    wait_tiles(p.tile);
  }
  open_tab(1);
  app().wait_until("the music list shows its tracks",
                   [&] { return app().colours("class=QMusicList") > 8; });

  const fs::path plain = save("plain");

  open_tab(0);
  app().click("class=QEffectContainer/class=QThemeWnd&nth=0");  // 旅行日记
  open_tab(6);
  app().click("class=QEffectContainer/class=QEffectBorder&nth=0");  // 白色相框
  open_tab(7);
  app().click("class=QSubTab/text=风格");
  wait_tiles("class=QEffectFilterWnd");
  app().click("class=QEffectContainer/class=QEffectFilterWnd&nth=0");  // 黑白
  // Each choice reloads the preview where it stood, and the engine takes
  // them in turn: the pause comes once the theme's cards lengthen the
  // project and the preview shows the last choice, the grey of the filter.
  app().wait_until("the theme's cards lengthen the project", [&] {
    const std::string total = app().text("class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=2");
    int minutes = 0, seconds = 0;
    return std::sscanf(total.c_str(), " / %d:%d", &minutes, &seconds) == 2 &&
           minutes * 60 + seconds > spec.duration_s + 4;
  });
  app().wait_until("the preview shows the black-and-white filter", [&] {
    const Picture shown = read_picture(app().grab("class=CLiveWindow", "preview"));
    // Grey, and a picture (not the black of a preview between two).
    return !shown.rgb.empty() && median_chroma(shown) < 12 &&
           luma(shown.mean(0, 0, shown.width, shown.height)) > 40;
  });
  // The overlays go where the preview stands: paused at the start.
  app().pause_preview_at(0, spec.duration_s);
  open_tab(2);
  place_first_overlay();  // the dark caption bar
  open_tab(5);
  place_first_overlay();  // 爱心
  open_tab(4);
  place_first_overlay();  // 叮咚
  open_tab(1);
  Click first_track;
  first_track.x = 60;
  first_track.y = 15;
  app().click("class=QEffectContainer/class=QMusicList", first_track);  // 晨光
  const fs::path dressed = save("dressed");

  // The theme: an opening card before the clip and a closing card after.
  const Media_Info plain_info = probe(plain);
  const Media_Info dressed_info = probe(dressed);
  EXPECT_NEAR(plain_info.duration_s, 3.0, 0.3);
  EXPECT_GT(dressed_info.duration_s, plain_info.duration_s + 4.0);
  const double opening = 0.5;
  EXPECT_GT(mean_difference(frame_at(dressed, opening), frame_at(plain, opening)), 20.0)
      << "the opening card";
  const double closing = dressed_info.duration_s - 0.5;
  const Picture closing_card = frame_at(dressed, closing);
  EXPECT_GT(mean_difference(closing_card, frame_at(plain, plain_info.duration_s - 0.5)), 20.0)
      << "the closing card";

  // The black-and-white filter: the clip's colour bars turn grey; the
  // white frame lines the edges. The clip's middle lies before the closing
  // card (2.5 s).
  const double in_clip = dressed_info.duration_s - 2.5 - 1.5;
  const Picture plain_clip = frame_at(plain, 1.5);
  const Picture dressed_clip = frame_at(dressed, in_clip);
  EXPECT_GT(median_chroma(plain_clip), 60);
  EXPECT_LT(median_chroma(dressed_clip), 12);
  const int edge = std::max(2, dressed_clip.width / 100);
  EXPECT_GT(luma(dressed_clip.mean(0, 0, dressed_clip.width, edge)), 225) << "the top edge";
  EXPECT_GT(luma(dressed_clip.mean(0, 0, edge, dressed_clip.height)), 225) << "the left edge";
  EXPECT_LT(luma(plain_clip.mean(0, 0, edge, plain_clip.height)), 225);

  // The overlays, placed where the project starts, lie on the grey opening
  // card: the coral heart and the yellow bell in colour, the caption bar
  // dark; the closing card (after them) has none of that.
  const Picture start = frame_at(dressed, opening);
  const auto coral = [](int r, int g, int b) {
    return r > 200 && g > 90 && g < 160 && b > 90 && b < 160;
  };
  const auto yellow = [](int r, int g, int b) { return r > 200 && g > 170 && b < 150; };
  const auto ink = [](int r, int g, int b) { return r < 110 && g < 110 && b < 130 && b > r; };
  EXPECT_GT(share(start, coral), 0.002) << "the heart";
  EXPECT_GT(share(start, yellow), 0.002) << "the bell";
  EXPECT_GT(share(start, ink), 0.005) << "the caption bar";
  EXPECT_LT(share(closing_card, coral), 0.0005);
  EXPECT_LT(share(closing_card, yellow), 0.0005);
  EXPECT_LT(share(closing_card, ink), 0.001);

  // The bell's sound rings at the start, and the track's held tone sounds
  // under the clip; the clip alone has only its 440 Hz tone.
  EXPECT_GT(band_share(dressed, kDingHz - 15, kDingHz + 15, 0.0, 1.5), 0.05);
  EXPECT_LT(band_share(plain, kDingHz - 15, kDingHz + 15, 0.0, 1.5), 0.01);
  EXPECT_GT(band_share(dressed, kMorningLightHz - 10, kMorningLightHz + 10, in_clip - 1.0, 2.0),
            0.05);
  EXPECT_LT(band_share(plain, kMorningLightHz - 10, kMorningLightHz + 10, 0.5, 2.0), 0.01);
}

// A slide-show dressed as a person dresses one: the photos added, a theme
// and the black-and-white filter chosen from the pack.
TEST_F(EffectsJourney, AThemeAndAFilterOnASlideShowShowInItsSavedFile) {
  const fs::path photos[] = {media().colour_image("red.png", "red"),
                             media().colour_image("green.png", "green"),
                             media().colour_image("blue.png", "blue")};
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().click("mv_add_Qinitialise");
  app().choose_files({photos[0], photos[1], photos[2]});
  app().wait_until("the strip shows the three photos",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 3; });
  const fs::path plain = save("plain-show");

  // The slide-show's tabs: theme, music, border, filter, and two that need
  // no pack.
  open_tab(0);
  wait_tiles("class=QThemeWnd");
  app().click("class=QEffectContainer/class=QThemeWnd&nth=0");  // 旅行日记
  open_tab(3);
  app().click("class=QSubTab/text=风格");
  wait_tiles("class=QEffectFilterWnd");
  app().click("class=QEffectContainer/class=QEffectFilterWnd&nth=0");  // 黑白
  const fs::path dressed = save("dressed-show");

  // The theme's cards open and close the show; the photos between them
  // turn grey.
  const Media_Info plain_info = probe(plain);
  const Media_Info dressed_info = probe(dressed);
  EXPECT_GT(dressed_info.duration_s, plain_info.duration_s + 4.0);
  EXPECT_GT(mean_difference(frame_at(dressed, 0.5), frame_at(plain, 0.5)), 20.0)
      << "the opening card";
  const Picture plain_photo = frame_at(plain, plain_info.duration_s / 2);
  const Picture dressed_photo = frame_at(dressed, dressed_info.duration_s / 2);
  EXPECT_GT(median_chroma(plain_photo), 60);
  EXPECT_LT(median_chroma(dressed_photo), 12);
  EXPECT_GT(luma(dressed_photo.mean(0, 0, dressed_photo.width, dressed_photo.height)), 40)
      << "the grey photo is not black";
}

TEST_F(EffectsJourney, ATransitionBetweenPhotosShowsInItsSavedFile) {
  const fs::path red = media().colour_image("red.png", "red");
  const fs::path green = media().colour_image("green.png", "green");
  const fs::path blue = media().colour_image("blue.png", "blue");
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().click("mv_add_Qinitialise");
  app().choose_files({red, green, blue});
  app().wait_until("the strip shows the three photos",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 3; });

  // The mark between the first and the second photo opens the transitions.
  // Photos added once the pack is there get one drawn at random: the first
  // tile takes it away, whichever came first.
  app().click("class=QPhotoLoadedWnd&nth=1/class=QImageWidget&nth=1");
  wait_tiles("class=QEffectTransitonsWnd", 8);
  app().click("class=QSubTab/text=基础");
  app().click("class=QEffectContainer/class=QEffectTransitonsWnd&nth=0");
  const fs::path plain = save("photos");

  // The next tile is 黑场淡入.
  app().click("class=QPhotoLoadedWnd&nth=1/class=QImageWidget&nth=1");
  wait_tiles("class=QEffectTransitonsWnd", 8);
  app().click("class=QSubTab/text=基础");
  app().click("class=QEffectContainer/class=QEffectTransitonsWnd&nth=1");
  const fs::path faded = save("faded");

  // The second photo begins dark and brightens; without the transition it
  // begins at full green.
  const double length = probe(plain).duration_s;
  ASSERT_GT(length, 1.0);
  const double second = length / 3 + 0.06;
  const Picture plain_start = frame_at(plain, second);
  const Picture faded_start = frame_at(faded, second);
  EXPECT_GT(plain_start.mean(0, 0, plain_start.width, plain_start.height).g, 100);
  EXPECT_LT(luma(faded_start.mean(0, 0, faded_start.width, faded_start.height)),
            luma(plain_start.mean(0, 0, plain_start.width, plain_start.height)) - 30);
  // Later the two agree again.
  const Picture plain_later = frame_at(plain, second + 1.0);
  const Picture faded_later = frame_at(faded, second + 1.0);
  EXPECT_LT(mean_difference(plain_later, faded_later), 10.0);
}

}  // namespace
}  // namespace aro::journey
