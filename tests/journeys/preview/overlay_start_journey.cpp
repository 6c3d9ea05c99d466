// An overlay picked on the embellish screen and left unfinished starts at
// the picture on screen: a seek before the save moves it there. The box
// and the bar say where it starts all along, and the saved file has it
// there (the bell's ding, a tone of its own).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/journeys/preview/preview_journey.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;

constexpr double kDingHz = 659.3;  // the starter pack's bell (叮咚) opens on it
constexpr double kLength = 6.0;

class OverlayStartJourney : public Preview_Journey {
 protected:
  // The start the box names ("从4.0秒开始"), -1 when it names none.
  double box_start() {
    const std::vector<Widget> labels = app().find_all("start_QPreviewEffectContainer");
    if (labels.size() != 1) return -1;
    double seconds = -1;
    return std::sscanf(labels[0].text.c_str(), "从%lf秒开始", &seconds) == 1 ? seconds : -1;
  }
  // Where on the bar (0..1) the orange mark of the unfinished overlay
  // stands, -1 when there is none.
  double bar_mark() {
    const Picture bar = read_picture(app().grab(kBar, "bar"));
    for (int x = 0; x < bar.width; ++x)
      for (int y = 0; y < bar.height; ++y) {
        const Colour c = bar.at(x, y);
        if (c.r > 220 && c.g > 110 && c.g < 170 && c.b < 60)
          return static_cast<double>(x) / std::max(1, bar.width - 1);
      }
    return -1;
  }
};

TEST_F(OverlayStartJourney, AnUnfinishedOverlayShowsWhereItStartsAndIsSavedThere) {
  aro::test::Clip_Spec spec;
  spec.duration_s = kLength;
  spec.width = 640;
  spec.height = 360;
  app().click("QNavigationWnd_btnEmbelishVideo");
  app().click("embelishvide_add_Qinitialise");
  app().choose_files({media().clip("walk.mp4", spec)});
  app().wait_until("the clip is on the strip",
                   [&] { return app().widget("btnSave_QContainer").enabled; });
  pause();
  click_bar_at(4.0, kLength);
  wait_position("00:04");

  // 音效 → 叮咚, placed where the box puts it, not finished.
  app().click("class=QMainEffectTab/class=QCustomizePushButton&nth=4");
  app().wait_until(
      "the sound effects show",
      [&] { return !app().find_all("class=QEffectContainer/class=QEffectSubtitleWnd").empty(); },
      60s);
  app().click("class=QEffectContainer/class=QEffectSubtitleWnd&nth=0");
  app().wait_shown("class=QSubtitleOperationPanel");
  app().wait_until("the box says it starts at 4 s",
                   [&] { return std::abs(box_start() - 4.0) < 0.2; });
  app().wait_until("the bar marks 4 s",
                   [&] { return std::abs(bar_mark() - 4.0 / kLength) < 0.03; });

  // A click on the bar at 2 s: the unfinished bell goes with the picture.
  click_bar_at(2.0, kLength);
  wait_position("00:02");
  app().wait_until("the box says it starts at 2 s",
                   [&] { return std::abs(box_start() - 2.0) < 0.2; });
  app().wait_until("the bar marks 2 s",
                   [&] { return std::abs(bar_mark() - 2.0 / kLength) < 0.03; });

  const fs::path saved = save_work();
  EXPECT_GT(band_share(saved, kDingHz - 15, kDingHz + 15, 2.0, 1.0), 0.05) << "no ding at 2 s";
  EXPECT_LT(band_share(saved, kDingHz - 15, kDingHz + 15, 0.2, 1.5), 0.01) << "a ding before 2 s";
}

}  // namespace
}  // namespace aro::journey
