// The window that says a work was saved, met a second time: its buttons
// look as at rest, not as the pointer left them the first time.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

class SaveCompletedJourney : public Editing_Journey {
 protected:
  Colour mean_of(const std::string& selector, const std::string& name) {
    const Picture p = read_picture(app().grab(selector, name));
    return p.mean(0, 0, p.width, p.height);
  }
};

TEST_F(SaveCompletedJourney, OpenedAgainItsCloseButtonIsAtRest) {
  app().click("QNavigationWnd_btnDynamicPhoto");
  app().drop("photoWnd_QOperationContainer", {media().colour_image("red.png", "red")});
  app().wait_until("the strip shows the photo",
                   [&] { return app().find_all("class=QPhotoLoadedWnd").size() == 1; });
  constexpr const char* kClose = "btnClose_QMvSaveCompletedWnd";

  save_work({}, "first");
  app().hover("btnSaveComplated_QMvSaveCompletedWnd");
  const Colour rest = mean_of(kClose, "close-at-rest");
  app().hover(kClose);
  const Colour hovered = mean_of(kClose, "close-hovered");
  ASSERT_GT(std::abs(hovered.r - rest.r) + std::abs(hovered.g - rest.g), 30)
      << "the close button shows the pointer over it";
  app().click(kClose);
  app().wait_gone("class=QMvSaveCompletedWnd");

  save_work({}, "second");
  const Colour again = mean_of(kClose, "close-again");
  EXPECT_LT(std::abs(again.r - rest.r) + std::abs(again.g - rest.g) + std::abs(again.b - rest.b), 6)
      << "the close button of the new window looks hovered";
}

}  // namespace
}  // namespace aro::journey
