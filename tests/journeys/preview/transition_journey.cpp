// A transition picked at a boundary of the photo slide-show: the preview
// plays it from the photo before the boundary, as the saved file shows it.
// The blinds leave stripes of both photos for a third of a second.

#include <gtest/gtest.h>

#include "tests/journeys/preview/preview_journey.h"

namespace aro::journey {
namespace {

class TransitionJourney : public Preview_Journey {
 protected:
  // Both photos in stripes across the picture's width.
  static bool blinds(const Picture& p) {
    const int y = p.height / 2;
    int changes = 0;
    bool was_red = reddish(p.at(0, y));
    for (int x = 1; x < p.width; ++x) {
      const Colour c = p.at(x, y);
      if (!reddish(c) && !greenish(c)) continue;
      if (reddish(c) != was_red) ++changes;
      was_red = reddish(c);
    }
    return share(p, reddish) > 0.1 && share(p, greenish) > 0.1 && changes >= 10;
  }
};

TEST_F(TransitionJourney, APickedTransitionPlaysInThePreviewAsInTheFile) {
  make_photo_show(
      {media().colour_image("red.png", "red"), media().colour_image("green.png", "green")});
  pause();
  bool seen = false;
  // Picking the tile plays the boundary's two seconds (3 s to 5 s) and no
  // more; the slide-show then plays from its start again, which is not the
  // preview of the pick and is not looked at. A loaded machine may show few
  // of the transition's nine pictures, so it is picked again until one of
  // them was on screen.
  for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
    pick_transition(1, 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    bool entered = false;
    int n = 0;
    while (!seen && std::chrono::steady_clock::now() < until) {
      const std::string at = app().text("class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=1");
      const bool inside = at == "00:03" || at == "00:04";
      if (entered && !inside) break;
      entered = entered || inside;
      if (inside)
        seen =
            blinds(preview("preview-" + std::to_string(attempt) + "-" + std::to_string(n++ % 4)));
    }
  }
  EXPECT_TRUE(seen) << "the preview never showed the blinds between the red and the green photo";

  // The file: the same stripes just after the boundary at 4 s.
  const fs::path saved = save_work();
  EXPECT_TRUE(blinds(frame_at(saved, 4.12))) << "the saved file has no blinds at the boundary";
  EXPECT_GT(share(frame_at(saved, 5.5), greenish), 0.95);
}

// The transitions tab says what each boundary gets: the engine's pick for
// every photo as they come, the marked boundary's own, the one picked for
// it, and all of them again once no boundary is marked.
TEST_F(TransitionJourney, TheTransitionsTabSaysWhatEachBoundaryGets) {
  constexpr const char* kLine = "boundaries_QTransitionsPanelWrapper";
  make_photo_show({media().colour_image("red.png", "red"),
                   media().colour_image("green.png", "green"),
                   media().colour_image("blue.png", "blue")});
  pause();
  pick_transition(1, 2);
  app().wait_text(kLine, "所选第2处转场：百叶窗");
  // A press on the strip beside the photos marks no boundary.
  Click beside;
  beside.x = app().widget("container_QImagePanel").width - 20;
  beside.y = 60;
  app().click("container_QImagePanel", beside);
  std::string all;
  app().wait_until("the tab names every boundary", [&] {
    all = app().text(kLine);
    return all.rfind("各处转场：1 ", 0) == 0;
  });
  EXPECT_NE(all.find("、2 百叶窗、3 "), std::string::npos) << all;
  // Whatever the engine picked for the first photo is named, tile or none.
  const std::string first = all.substr(std::string("各处转场：1 ").size(),
                                       all.find("、2 ") - std::string("各处转场：1 ").size());
  EXPECT_FALSE(first.empty()) << all;
  app().click("class=QPhotoLoadedWnd&nth=0/class=QImageWidget&nth=1");
  app().wait_text(kLine, "所选第1处转场：" + first);
}

}  // namespace
}  // namespace aro::journey
