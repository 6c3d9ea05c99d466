// The photo slide-show as a person makes one: photos dropped on the empty
// screen, local music chosen in the music panel and shown under the strip,
// saved: the file shows the pictures for as long as the strip says and
// plays the music from the first picture to the last, in the strip's order
// after deletions, drops and moves.

#include <gtest/gtest.h>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

class PhotoJourney : public Editing_Journey {};

// A picture stays 4 seconds unless its duration is changed.
constexpr double kPictureSeconds = 4.0;

TEST_F(PhotoJourney, PhotosWithLocalMusicSaveIntoAFileWithTheMusic) {
  const fs::path photos[] = {media().colour_image("red.png", "red"),
                             media().colour_image("green.jpg", "green"),
                             media().colour_image("blue.png", "blue")};
  // Shorter than the slide-show: it plays again until the last picture.
  const fs::path music = media().tone("曲子.mp3", 660, 5.0);

  app().click("QNavigationWnd_btnDynamicPhoto");
  app().wait_shown("photoWnd_QOperationContainer");
  app().drop("photoWnd_QOperationContainer", {photos[0], photos[1], photos[2]});
  app().wait_until("the strip shows the three photos",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 3; });

  app().click("localMusic_QMusicPanel");
  app().choose_files({music});
  // The music stands under the pictures; pointed at, it tells its name.
  app().wait_shown("class=QSoundPanel/class=QbaseSoundtrackWnd");
  app().hover("class=QSoundPanel/class=QbaseSoundtrackWnd");
  app().wait_text("musicname_panel", "曲子.mp3");

  const fs::path saved = save_work();
  EXPECT_EQ(works_row(saved).at("table"), "photos_mv");
  const Media_Info info = probe(saved);
  EXPECT_EQ(info.count("video"), 1);
  ASSERT_EQ(info.count("audio"), 1);
  const double length = 3 * kPictureSeconds;
  EXPECT_NEAR(info.duration_s, length, 0.2);
  EXPECT_NEAR(info.first("audio").duration_s, length, 0.2);
  EXPECT_GT(frame_at(saved, 1.0).mean(200, 100, 200, 100).r, 180);
  EXPECT_GT(frame_at(saved, length - 1.0).mean(200, 100, 200, 100).b, 180);
  for (const double at : {0.5, length / 2, length - 1.5}) {
    SCOPED_TRACE(at);
    EXPECT_NEAR(dominant_frequency(saved, at, 1.0), 660, 10);
  }
  EXPECT_EQ(files_in(saved.parent_path()), std::vector<fs::path>{saved});
}

// The saved file shows the pictures in the strip's order after pictures in
// the middle are deleted and others dropped (red, green, green, blue; the
// greens deleted; yellow and magenta dropped: red, blue, yellow, magenta),
// and again after the last one is dragged to the front.
TEST_F(PhotoJourney, TheSavedFileShowsThePicturesInTheStripsOrder) {
  const char* kCell = "class=QPhotoLoadedWnd";
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().wait_shown("photoWnd_QOperationContainer");
  app().drop("photoWnd_QOperationContainer",
             {media().colour_image("p1.png", "red"), media().colour_image("p2.png", "green"),
              media().colour_image("p3.png", "green"), media().colour_image("p4.png", "blue")});
  auto wait_cells = [&](size_t n) {
    app().wait_until(std::to_string(n) + " photos in the strip",
                     [&] { return app().find_all(kCell).size() == n; });
  };
  wait_cells(4);
  // The middle ones go with the delete button each shows under the pointer.
  for (size_t left = 4; left > 2; --left) {
    const std::string second = left_to_right(kCell)[1];
    app().hover(second);
    app().click(second + "/class=QPushButton");
    wait_cells(left - 1);
  }
  app().drop("photoWnd_QOperationContainer",
             {media().colour_image("p5.png", "yellow"), media().colour_image("p6.png", "magenta")});
  wait_cells(4);

  auto expect_order = [&](const fs::path& saved, const std::vector<std::string>& colours) {
    EXPECT_NEAR(probe(saved).duration_s, colours.size() * kPictureSeconds, 0.2);
    for (size_t i = 0; i < colours.size(); ++i) {
      const double at = (i + 0.5) * kPictureSeconds;
      SCOPED_TRACE(at);
      EXPECT_EQ(colour_name(frame_at(saved, at)), colours[i]);
    }
  };
  expect_order(save_work({}, "first"), {"red", "blue", "yellow", "magenta"});

  app().click("btnClose_QMvSaveCompletedWnd");
  app().wait_gone("class=QMvSaveCompletedWnd");
  // The last picture dragged onto the first lands before it.
  const std::vector<std::string> cells = left_to_right(kCell);
  app().drag(cells[3], cells[0]);
  app().wait_until("the dragged photo stands first",
                   [&] { return left_to_right(kCell)[0] == cells[3]; });
  expect_order(save_work({}, "moved"), {"magenta", "red", "blue", "yellow"});
}

// A transparent photo larger than the work is made smaller: the blurred
// copy of it beside the photo shows the photo as it looks laid on black,
// never the white its transparent pixels hide.
TEST_F(PhotoJourney, TheSidesOfATransparentPhotoShowNoHiddenColour) {
  const fs::path sticker = folder() / "sticker.png";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f", "lavfi", "-i",
       "color=c=white:size=150x300,format=rgba,geq=r='if(mod(X,2),255,0)':g='if(mod(X,2),255,0)':"
       "b='if(mod(X,2),255,160)':a='if(mod(X,2),0,255)',scale=1500:3000:flags=neighbor",
       "-frames:v", "1", "-update", "1", sticker.string()}));
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().wait_shown("photoWnd_QOperationContainer");
  app().drop("photoWnd_QOperationContainer", {sticker});
  app().wait_until("the strip shows the photo",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 1; });
  const fs::path saved = save_work();
  const Picture p = frame_at(saved, kPictureSeconds - 1.0);
  // The tall photo stands in the middle; a tenth of the width on each side
  // is its blurred copy: dark blue, as the lines laid on black are.
  for (const int x : {0, p.width * 9 / 10}) {
    SCOPED_TRACE(x);
    const Colour side = p.mean(x, 0, p.width / 10, p.height);
    EXPECT_GT(side.b, 20);
    EXPECT_LT(side.r, 4);
    EXPECT_LT(side.g, 4);
  }
}

}  // namespace
}  // namespace aro::journey
