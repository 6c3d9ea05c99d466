// Cutting and joining on the 剪辑 screen as a person does it: a clip cut at
// a point, one segment deleted with its own button and one with the Delete
// key, saved; the pictures the segments show; two clips joined and saved;
// the segments of a cut saved one file each; and the order of the saved
// file after cuts, a deletion, a drop and a move. A saved file lasts as
// long as the segments it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
  // The clip dropped on the cut screen, its one cell shown, the preview
  // paused.
  void open_clip(const fs::path& clip) {
    app().wait_shown(kScreen);
    app().drop(kScreen, {clip});
    wait_cells(1);
    pause_preview();
  }
  // A clip (320 x 240) of plain colours, `seconds` each, one after another,
  // with a tone; `extra`: output options of its own.
  fs::path colour_clip(const std::string& name, const std::vector<std::string>& colours,
                       int seconds, int tone_hz = 440, const std::vector<std::string>& extra = {}) {
    std::string graph;
    std::string inputs;
    for (size_t i = 0; i < colours.size(); ++i) {
      const std::string label = "[v" + std::to_string(i) + "]";
      graph +=
          "color=c=" + colours[i] + ":s=320x240:r=25:d=" + std::to_string(seconds) + label + ";";
      inputs += label;
    }
    graph += inputs + "concat=n=" + std::to_string(colours.size()) + ":v=1:a=0";
    const fs::path clip = folder() / name;
    std::vector<std::string> args = {
        "-f",   "lavfi",
        "-i",   graph,
        "-f",   "lavfi",
        "-i",   "sine=frequency=" + std::to_string(tone_hz) + ":sample_rate=44100",
        "-t",   std::to_string(seconds * colours.size()),
        "-c:v", "libx264"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* a : {"-pix_fmt", "yuv420p", "-c:a", "aac"}) args.push_back(a);
    args.push_back(clip.string());
    if (!aro::test::run_ffmpeg(args)) throw Journey_Error("ffmpeg could not make " + name);
    return clip;
  }
  // Every segment checked and 保存片段 pressed: the name fields of the
  // dialog it opens, one a segment.
  std::vector<Widget> save_every_segment() {
    app().click("btnSelectAll_QContainer");
    app().wait_until("the save-segments button can be pressed",
                     [&] { return app().widget("QContainer_btnSavedown").enabled; });
    app().click("QContainer_btnSavedown");
    app().wait_shown("btnsave_QMultipleSavedlg");
    return app().find_all("lineedittmp_QMultipleSavedlg");
  }
  // A walk of kWalkSeconds, opened so.
  static constexpr double kWalkSeconds = 6.0;
  void open_walk() {
    aro::test::Clip_Spec spec;
    spec.duration_s = kWalkSeconds;
    open_clip(media().clip("walk.mp4", spec));
  }
};

TEST_F(CutJourney, SegmentsDeletedWithTheirButtonAndTheDeleteKeyAreNotSaved) {
  open_walk();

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

// Each segment of a cut clip shows the picture at its own start, though
// the clip's only key picture is its first: red, then green, then blue,
// two seconds each.
TEST_F(CutJourney, EachSegmentShowsThePictureAtItsOwnStart) {
  open_clip(colour_clip("colours.mp4", {"red", "green", "blue"}, 2, 440, {"-g", "300"}));

  const double late = cut_segment(0, 60);
  const double early = cut_segment(0, 30);
  ASSERT_GT(late, 4.2);
  ASSERT_GT(early, 2.2);
  ASSERT_LT(early, 3.8);
  // The segments in the strip's order, left to right (cell() counts them
  // in the order they were made).
  const std::vector<Widget> made = app().find_all("class=QClipRenderWnd");
  ASSERT_EQ(made.size(), 3u);
  std::vector<int> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return made[a].x < made[b].x; });
  const double starts[] = {0.0, early, late};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    // The picture's upper part (its time is drawn over its lower part).
    const Picture part = read_picture(app().grab(cell(order[i]) + "/class=QClipRenderWidget&nth=1",
                                                 "segment" + std::to_string(i)));
    const Colour c = part.mean(10, 10, 60, 40);
    const int colour = static_cast<int>(starts[i] / 2);  // 0 red, 1 green, 2 blue
    EXPECT_GT(colour == 0   ? c.r
              : colour == 1 ? c.g
                            : c.b,
              100)
        << c.r << "," << c.g << "," << c.b << " for a start at " << starts[i] << " s";
    EXPECT_LT(colour == 0   ? c.g + c.b
              : colour == 1 ? c.r + c.b
                            : c.r + c.g,
              60)
        << c.r << "," << c.g << "," << c.b << " for a start at " << starts[i] << " s";
  }
}

// 保存片段 with every segment checked: one file per segment, each with its
// works row, then the save-completed window.
TEST_F(CutJourney, CheckedSegmentsSaveOneFileEach) {
  open_walk();
  const double cut = cut_segment(0, 60);
  ASSERT_GT(cut, 1.0);
  ASSERT_LT(cut, 5.5);

  const std::vector<Widget> names = save_every_segment();
  ASSERT_EQ(names.size(), 2u);
  const fs::path target = fs::path(app().text("EidtPath_QMultipleSavedlg"));
  ASSERT_FALSE(target.empty());
  const fs::path saved[] = {target / (names[0].text + ".mp4"), target / (names[1].text + ".mp4")};
  app().click("btnsave_QMultipleSavedlg");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(90));
  app().wait_gone("class=QMultiSaveProgressDlg");

  const double lengths[] = {cut, kWalkSeconds - cut};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(saved[i].string());
    ASSERT_TRUE(fs::exists(saved[i]));
    const auto row = works_row(saved[i]);
    EXPECT_EQ(row.at("table"), "clipconnect_video");
    EXPECT_EQ(row.at("file_name"), names[i].text);
    EXPECT_EQ(row.at("file_size"), std::to_string(fs::file_size(saved[i])));
    EXPECT_NEAR(probe(saved[i]).duration_s, lengths[i], 0.15);
  }
}

// 保存片段 names each segment after the file it is cut from: the two parts
// of a cut MKV after the MKV, the camcorder file dropped after it after
// that one (never every segment after the last file dropped).
TEST_F(CutJourney, SavedSegmentsAreNamedAfterTheirOwnFiles) {
  aro::test::Clip_Spec spec;
  spec.duration_s = kWalkSeconds;
  const fs::path mkv = media().clip("holiday.mkv", spec);
  spec.duration_s = 3.0;
  const fs::path camcorder = media().clip("PLAIN_UP.MTS", spec);
  open_clip(mkv);
  cut_segment(0, 60);
  app().drop(kScreen, {camcorder});
  wait_cells(3);

  const std::vector<Widget> names = save_every_segment();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].text, "holiday.mkv_1");
  EXPECT_EQ(names[1].text, "holiday.mkv_2");
  EXPECT_EQ(names[2].text, "PLAIN_UP.MTS_3");
  const fs::path target = fs::path(app().text("EidtPath_QMultipleSavedlg"));
  app().click("btnsave_QMultipleSavedlg");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(90));
  for (const Widget& name : names)
    EXPECT_TRUE(fs::exists(target / (name.text + ".mp4"))) << name.text;
}

// The steps of a person who cuts a 12 s clip (red, then blue) twice,
// deletes its middle segment and drops a second clip (yellow): the saved file holds the first
// segment, the last one and the new clip, in the strip's order; dragged to the front, the new clip
// plays first.
TEST_F(CutJourney, TheSavedFileHoldsTheSegmentsInTheStripsOrder) {
  constexpr const char* kCell = "class=QClipRenderWnd";
  const fs::path clip = colour_clip("colours12.mp4", {"red", "blue"}, 6);
  const fs::path added = colour_clip("yellow.mp4", {"yellow"}, 3, 880);
  open_clip(clip);
  // The first cut in the red half, the second in the blue one.
  const double first = cut_segment(0, 15);
  ASSERT_GT(first, 1.0);
  ASSERT_LT(first, 5.7);
  const double second = cut_segment(1, 40);
  ASSERT_GT(second, 6.5);
  ASSERT_LT(second, 11.5);
  const std::string middle = left_to_right(kCell)[1];
  app().hover(middle);
  app().click(middle + "/class=QCustomizePushButton");
  wait_cells(2);
  app().drop(kScreen, {added});
  wait_cells(3);

  const double kept[] = {first, 12.0 - second, 3.0};
  auto expect_order = [&](const fs::path& saved, const std::vector<int>& order) {
    const char* colours[] = {"red", "blue", "yellow"};
    EXPECT_NEAR(probe(saved).duration_s, kept[0] + kept[1] + kept[2], 0.2);
    double start = 0;
    for (int part : order) {
      const double at = start + kept[part] / 2;
      SCOPED_TRACE(at);
      EXPECT_EQ(colour_name(frame_at(saved, at)), colours[part]);
      start += kept[part];
    }
  };
  expect_order(save_work({}, "first"), {0, 1, 2});

  app().click("btnClose_QMvSaveCompletedWnd");
  app().wait_gone("class=QMvSaveCompletedWnd");
  // The new clip dropped on the left of the first segment lands before it.
  const std::vector<std::string> cells = left_to_right(kCell);
  Click left;
  left.x = 4;
  left.y = 40;
  app().drag(cells[2], cells[0], left);
  app().wait_until("the dragged clip stands first",
                   [&] { return left_to_right(kCell)[0] == cells[2]; });
  const fs::path moved = save_work({}, "moved");
  expect_order(moved, {2, 0, 1});
  EXPECT_NEAR(dominant_frequency(moved, 0.5, 1.5), 880, 10);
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
