// Cutting and joining on the 剪辑 screen as a person does it: a clip cut at
// a point, one segment deleted with its own button and one with the Delete
// key, saved; and two clips joined and saved. The saved file lasts as long
// as the segments left.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

class CutJourney : public Editing_Journey {
 protected:
  static constexpr const char* kScreen = "clipconnectVideoWnd_QOperationContainer";

  std::string cell(int index) { return "class=QClipRenderWnd&nth=" + std::to_string(index); }
  int cells() { return static_cast<int>(app().find_all("class=QClipRenderWnd").size()); }
  void wait_cells(int n) {
    app().wait_until(std::to_string(n) + " segments in the strip", [&] { return cells() == n; });
  }
  // The play position the time under the marker shows ("00:00:03:800");
  // -1 while it shows none.
  double marker_seconds() {
    int h = 0, m = 0, s = 0, ms = 0;
    const std::string text = app().text("timer_panel");
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &ms) != 4) return -1;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
  }
  // The preview plays an added clip; the space key pauses it, so the
  // marker stays where the segments are clicked.
  void pause_preview() {
    app().wait_until("the preview plays", [&] {
      return app().text("class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=1") != "00:00";
    });
    app().key("Space", kScreen);
  }
  // Clicks a segment's picture at x (which puts the marker there) and cuts
  // there with 剪切; the time of the cut.
  double cut_segment(int index, int x) {
    const int before = cells();
    const double was = marker_seconds();
    Click at;
    at.x = x;
    at.y = 42;  // the middle of the picture (a point needs both)
    app().click(cell(index) + "/class=QClipRenderWidget&nth=1", at);
    double seconds = -1;
    app().wait_until("the marker moves to the click", [&] {
      seconds = marker_seconds();
      return app().widget("split_QClipConnectVideoContainer").enabled && seconds >= 0 &&
             seconds != was;
    });
    app().click("split_QClipConnectVideoContainer");
    wait_cells(before + 1);
    return seconds;
  }
};

TEST_F(CutJourney, SegmentsDeletedWithTheirButtonAndTheDeleteKeyAreNotSaved) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 6.0;
  const fs::path clip = media().clip("walk.mp4", spec);
  app().wait_shown(kScreen);
  app().drop(kScreen, {clip});
  wait_cells(1);
  pause_preview();

  // The second half goes with the delete button its segment shows.
  const double first_cut = cut_segment(0, 60);
  ASSERT_GT(first_cut, 1.0);
  ASSERT_LT(first_cut, 5.5);
  app().hover(cell(1));
  app().click(cell(1) + "/class=QCustomizePushButton");
  wait_cells(1);

  // Of what is left, the first part goes with the Delete key.
  const double second_cut = cut_segment(0, 20);
  ASSERT_GT(second_cut, 0.2);
  ASSERT_LT(second_cut, first_cut - 0.2);
  app().click(cell(0) + "/class=QClipRenderWidget&nth=1");
  app().wait_until("the first segment is chosen",
                   [&] { return app().widget("btndelete_QContainer").enabled; });
  app().key("Delete", kScreen);
  wait_cells(1);

  const fs::path saved = save_work();
  EXPECT_EQ(works_row(saved).at("table"), "clipconnect_video");
  const Media_Info info = probe(saved);
  EXPECT_EQ(info.count("video"), 1);
  EXPECT_EQ(info.count("audio"), 1);
  EXPECT_NEAR(info.duration_s, first_cut - second_cut, 0.1);
}

TEST_F(CutJourney, TwoClipsJoinedSaveAsOne) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 2.0;
  const fs::path first = media().clip("first.mp4", spec);
  // The second one sounds higher, so the file tells which clip plays.
  const fs::path second = folder() / "second.mp4";
  ASSERT_TRUE(
      aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
                             "-i", "sine=frequency=880:sample_rate=44100", "-t", "3", "-c:v",
                             "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", second.string()}));
  app().wait_shown(kScreen);
  app().drop(kScreen, {first});
  wait_cells(1);
  app().drop(kScreen, {second});
  wait_cells(2);

  const fs::path saved = save_work();
  EXPECT_EQ(works_row(saved).at("table"), "clipconnect_video");
  const Media_Info info = probe(saved);
  EXPECT_EQ(info.count("video"), 1);
  EXPECT_EQ(info.count("audio"), 1);
  EXPECT_NEAR(info.duration_s, 5.0, 0.15);
  EXPECT_NEAR(dominant_frequency(saved, 0.5, 1.0), 440, 10);
  EXPECT_NEAR(dominant_frequency(saved, 3.0, 1.5), 880, 10);
}

}  // namespace
}  // namespace aro::journey
