// A seek while the preview is paused shows the whole picture at that time,
// not the picture through a transition's mask: photos with transitions
// between them, the preview paused, the bar clicked inside each photo.

#include <gtest/gtest.h>

#include "tests/journeys/preview/preview_journey.h"

namespace aro::journey {
namespace {

class PausedJourney : public Preview_Journey {};

// The share in the middle of the picture, clear of any letterbox.
double middle_share(const Picture& p, bool (*test)(const Colour&)) {
  return share(p, test, p.width / 8, p.height / 8, p.width * 3 / 4, p.height * 3 / 4);
}

TEST_F(PausedJourney, ASeekWhilePausedShowsTheWholePicture) {
  make_photo_show({media().colour_image("red.png", "red"),
                   media().colour_image("green.png", "green"),
                   media().colour_image("red2.png", "red")});
  // Blinds into the second and the third photo.
  pick_transition(1, 2);
  pick_transition(2, 2);
  pause();

  const struct {
    double at;
    const char* bar;
    bool green;
  } seeks[] = {{5.0, "00:05", true}, {9.5, "00:09", false}, {6.5, "00:06", true}};
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.at);
    click_bar_at(s.at, 12.0);
    wait_position(s.bar);
    Picture shown;
    // The picture of the seek follows its time on the bar.
    app().wait_until("the preview shows one photo whole", [&] {
      shown = preview("paused");
      return middle_share(shown, s.green ? greenish : reddish) > 0.95;
    });
    EXPECT_LT(middle_share(shown, s.green ? reddish : greenish), 0.01);
  }
}

}  // namespace
}  // namespace aro::journey
