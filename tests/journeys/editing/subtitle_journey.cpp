// A subtitle a person types on the embellish screen: the preview paused
// where the caption should begin, a style chosen from the starter pack,
// its words clicked once and typed over, finished and saved; the saved file
// carries the caption with the typed words from that place on.

#include <gtest/gtest.h>

#include "tests/journeys/editing/editing_journey.h"
#include "tests/support/media_fixture.h"

namespace aro::journey {
namespace {

// The starter pack's first subtitle style: white words on a dark bar.
bool ink(int r, int g, int b) { return r < 110 && g < 110 && b < 130 && b > r; }
bool white(int r, int g, int b) { return r > 215 && g > 215 && b > 215; }

double share(const Picture& p, bool (*test)(int, int, int)) {
  long hits = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Colour c = p.at(x, y);
      if (test(c.r, c.g, c.b)) ++hits;
    }
  return static_cast<double>(hits) / (static_cast<double>(p.width) * p.height);
}

// The pack comes a few seconds after the first show; a loaded machine may
// take longer.
constexpr milliseconds kPackWait{60000};
constexpr double kClipSeconds = 3.0;

class SubtitleJourney : public Editing_Journey {
 protected:
  // A grey clip: the caption's dark bar and white words stand out.
  fs::path grey_clip() {
    const fs::path clip = folder() / "grey.mp4";
    if (!aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x808080:s=640x360:d=3:r=25", "-f",
                                "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip.string()}))
      throw Journey_Error("no grey clip could be made");
    return clip;
  }
};

TEST_F(SubtitleJourney, OneClickOnTheWordsAndTheTypedWordsAreSaved) {
  app().click("QNavigationWnd_btnEmbelishVideo");
  app().click("embelishvide_add_Qinitialise");
  app().choose_files({grey_clip()});
  app().wait_until("the clip is on the strip",
                   [&] { return app().widget("btnSave_QContainer").enabled; });

  // The caption goes where the preview stands: paused a second in.
  constexpr double kAt = 1.0;
  app().pause_preview_at(kAt, kClipSeconds);
  app().click("class=QMainEffectTab/class=QCustomizePushButton&nth=2");  // 字幕
  app().wait_until(
      "the subtitle panel shows the pack's styles",
      [&] { return app().find_all("class=QEffectContainer/class=QEffectSubtitleWnd").size() >= 2; },
      kPackWait);
  app().click("class=QEffectContainer/class=QEffectSubtitleWnd&nth=0");
  app().wait_shown("class=QSubtitleOperationPanel");
  app().click("class=QPreviewEffectContainer/class=QBackground");
  app().wait_shown("class=QSubtitleTextEdit");
  app().type("ABC");
  EXPECT_EQ(app().text("class=QSubtitleTextEdit"), "ABC");
  app().click("class=QSubtitleOperationPanel/text=完成");
  app().wait_gone("class=QSubtitleOperationPanel");

  // The caption's dark bar with three letters on it: a few white pixels
  // (0.1 %), fewer than the style's own four characters leave (0.3 %).
  // Before the second it was placed at, the clip is bare.
  const fs::path saved = save_work();
  EXPECT_EQ(works_row(saved).at("table"), "embelish_video");
  const Picture before = frame_at(saved, kAt - 0.6);
  EXPECT_LT(share(before, ink), 0.001) << "a caption before " << kAt << " s";
  EXPECT_LT(share(before, white), 0.0001) << "words before " << kAt << " s";
  const Picture p = frame_at(saved, kAt + 0.6);
  EXPECT_GT(share(p, ink), 0.05) << "the caption's bar";
  EXPECT_GT(share(p, white), 0.0003) << "the typed words";
  EXPECT_LT(share(p, white), 0.0025) << "the style's own words";
}

}  // namespace
}  // namespace aro::journey
